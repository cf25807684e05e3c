// A plain backtracking wildcard matcher that the real one is checked against: slow (its work
// grows exponentially with the stars) but simple enough to be right by reading.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace qm {

// The reference matcher, step by step:
// 1. While T and P are both non-empty:
//    - P starts with '*': remove it; then while T is non-empty and (T, P) do not match,
//      remove the first character of T. Back to 1.
//    - P starts with '?': remove the first character of T and of P.
//    - Otherwise compare the first characters (ASCII letters in upper case); differ: false.
//      Agree: remove the first character of T and of P.
// 2. Remove every '*' left in P; true exactly when T and P are both empty.
// A character is a whole UTF-8 sequence (lead byte and its continuation bytes), else one
// byte. Its work can be bounded by steps and by a deadline; once either is passed, Match
// gives false and GaveUp is set.
struct TReferenceWildcard {
    using TClock = std::chrono::steady_clock;

    long MaxSteps = -1; // no bound when negative
    TClock::time_point Deadline = TClock::time_point::max();
    long Steps = 0;
    bool GaveUp = false;

    static size_t FirstCharLength(std::string_view text) {
        const auto lead = static_cast<unsigned char>(text[0]);
        size_t length = 1;
        if (lead >= 0xC0 && lead < 0xE0) length = 2;
        if (lead >= 0xE0 && lead < 0xF0) length = 3;
        if (lead >= 0xF0 && lead < 0xF8) length = 4;
        if (length > text.size()) return 1;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 1;
        return length;
    }
    static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

    bool Match(std::string_view t, std::string_view p) {
        ++Steps;
        if (GaveUp || (MaxSteps >= 0 && Steps > MaxSteps) ||
            (Deadline != TClock::time_point::max() && Steps % 4096 == 0 &&
             TClock::now() > Deadline)) {
            GaveUp = true;
            return false;
        }
        while (!t.empty() && !p.empty()) {
            if (p[0] == '*') {
                p.remove_prefix(1);
                while (!t.empty() && !Match(t, p)) {
                    if (GaveUp) return false;
                    t.remove_prefix(FirstCharLength(t));
                }
            } else if (p[0] == '?') {
                t.remove_prefix(FirstCharLength(t));
                p.remove_prefix(1);
            } else {
                const size_t tl = FirstCharLength(t), pl = FirstCharLength(p);
                if (tl != pl) return false;
                for (size_t k = 0; k < tl; ++k)
                    if (UpperAscii(t[k]) != UpperAscii(p[k])) return false;
                t.remove_prefix(tl);
                p.remove_prefix(pl);
            }
        }
        for (char c : p)
            if (c != '*') return false;
        return t.empty() && !GaveUp;
    }
};

} // namespace qm
