// Rule applicability, the area texts of a message, the comparisons, and the wildcard matcher.
#include "filtering/uRules.h"

#include "core/uText.h"

#include <array>
#include <cstring>
#include <glib.h>
#include <memory>

namespace qm {

namespace {

constexpr std::array<const char*, 8> kAreaNames = {
    "Header", "From", "Subject", "To", "CC", "From (name)", "From (address)", "Body"};
constexpr std::array<const char*, 5> kFuncNames = {"Contains", "Equals", "Wildcard", "Empty",
                                                   "NOT Contains"};

size_t MultiByteLength(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    if (length == 1 || i + length > text.size()) return 1;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return length;
}

// Bytes of the character starting at text[i]: a whole UTF-8 sequence when one stands there,
// else the single byte, so that stray bytes of other encodings still count as characters.
inline size_t CharLength(std::string_view text, size_t i) {
    return static_cast<unsigned char>(text[i]) < 0xC0 ? 1 : MultiByteLength(text, i);
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// One character of the text against one of the pattern: bytes equal, ASCII letters folded.
bool SameChar(std::string_view text, size_t t, size_t textLength, std::string_view pattern,
              size_t p, size_t patternLength) {
    if (textLength != patternLength) return false;
    if (textLength == 1) return UpperAscii(text[t]) == UpperAscii(pattern[p]);
    return text.compare(t, textLength, pattern, p, patternLength) == 0;
}

// Scratch space for folded text, written through a raw pointer and reused: folding runs for
// every rule and message, and allocating or zero-filling each time would cost more than the
// folding itself.
class TFoldBuffer {
public:
    std::string_view View() const { return {Data_.get(), Size_}; }
    void Clear() { Size_ = 0; }
    // Where to write at least more bytes; Commit then says how many were written.
    char* Reserve(size_t more) {
        if (Size_ + more > Capacity_) {
            const size_t capacity = std::max(Capacity_ * 2, Size_ + more);
            auto data = std::make_unique_for_overwrite<char[]>(capacity);
            if (Size_ > 0) std::memcpy(data.get(), Data_.get(), Size_);
            Data_ = std::move(data);
            Capacity_ = capacity;
        }
        return Data_.get() + Size_;
    }
    void Commit(size_t count) { Size_ += count; }
    void Append(std::string_view text) {
        std::memcpy(Reserve(text.size()), text.data(), text.size());
        Size_ += text.size();
    }

private:
    std::unique_ptr<char[]> Data_;
    size_t Size_ = 0;
    size_t Capacity_ = 0;
};

// Two buffers per thread: the text and the operand.
TFoldBuffer& FoldBuffer(int which) {
    thread_local TFoldBuffer buffers[2];
    buffers[which].Clear();
    return buffers[which];
}

// Unicode case folding of a run of bytes at or above 0x80: valid UTF-8 goes through GLib,
// any byte that is not part of a valid sequence is kept as it is.
void AppendFoldedRun(TFoldBuffer& out, std::string_view run) {
    while (!run.empty()) {
        const gchar* validEnd = nullptr;
        g_utf8_validate(run.data(), static_cast<gssize>(run.size()), &validEnd);
        const auto valid = static_cast<size_t>(validEnd - run.data());
        if (valid > 0) {
            gchar* folded = g_utf8_casefold(run.data(), static_cast<gssize>(valid));
            out.Append(folded);
            g_free(folded);
        }
        if (valid < run.size()) out.Append(run.substr(valid, 1));
        run.remove_prefix(std::min(run.size(), valid + 1));
    }
}

// The folded forms of the two-byte characters (U+0080 to U+07FF: Latin, Greek, Cyrillic,
// Hebrew, Arabic ...), computed once, so that the letters of most European text need no
// call into GLib. No such folding is longer than six bytes.
class TTwoByteFolds {
public:
    TTwoByteFolds() {
        for (unsigned code = 0x80; code < 0x800; ++code) {
            const char utf8[2] = {static_cast<char>(0xC0 | (code >> 6)),
                                  static_cast<char>(0x80 | (code & 0x3F))};
            gchar* folded = g_utf8_casefold(utf8, 2);
            const std::string_view text(folded);
            TFold& fold = Folds_[code - 0x80];
            fold.Length = static_cast<uint8_t>(std::min(text.size(), sizeof fold.Bytes));
            text.copy(fold.Bytes, fold.Length);
            g_free(folded);
        }
    }
    // Writes the folding of the character lead, next at out; returns its length.
    size_t Fold(unsigned char lead, unsigned char next, char* out) const {
        const TFold& fold = Folds_[(((lead & 0x1Fu) << 6) | (next & 0x3Fu)) - 0x80];
        std::memcpy(out, fold.Bytes, sizeof fold.Bytes);
        return fold.Length;
    }

private:
    struct TFold {
        uint8_t Length = 0;
        char Bytes[7] = {};
    };
    std::array<TFold, 0x800 - 0x80> Folds_;
};

// Sixteen bytes handled at once (SSE2 or its like, through the compiler's vector types).
using TBytes16 = unsigned char __attribute__((vector_size(16)));

// Appends text with its letter case removed: ASCII letters lowered sixteen bytes at a time
// (the common case), every other character by Unicode full case folding, which covers
// accented and non-Latin letters.
void AppendFolded(TFoldBuffer& out, std::string_view text) {
    static const TTwoByteFolds twoByteFolds;
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const size_t n = text.size();
    // A two-byte character folds to at most six bytes (and one more is written), everything
    // else handled here to at most its own length.
    char* begin = out.Reserve(4 * n + 8);
    char* dst = begin;
    size_t i = 0;
    while (i < n) {
        for (; i + 16 <= n; i += 16, dst += 16) {
            uint64_t halves[2];
            std::memcpy(halves, text.data() + i, 16);
            if ((halves[0] | halves[1]) & kHighBits) break;
            TBytes16 bytes;
            std::memcpy(&bytes, text.data() + i, 16);
            bytes |= reinterpret_cast<TBytes16>((bytes >= 'A') & (bytes <= 'Z')) & 0x20;
            std::memcpy(dst, &bytes, 16);
        }
        if (i >= n) break;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            *dst++ = LowerAscii(text[i++]);
        } else if (lead >= 0xC2 && lead < 0xE0 && CharLength(text, i) == 2) {
            dst += twoByteFolds.Fold(lead, static_cast<unsigned char>(text[i + 1]), dst);
            i += 2;
        } else {
            size_t end = i + 1;
            while (end < n && static_cast<unsigned char>(text[end]) >= 0x80)
                ++end;
            out.Commit(static_cast<size_t>(dst - begin));
            AppendFoldedRun(out, text.substr(i, end - i));
            i = end;
            begin = dst = out.Reserve(4 * (n - i) + 8);
        }
    }
    out.Commit(static_cast<size_t>(dst - begin));
}

// Contains, NOT Contains and Equals on a text already folded; textEmpty tells whether the
// text was empty before folding.
bool MatchFolded(std::string_view folded, bool textEmpty, int func, const std::string& operand) {
    TFoldBuffer& foldedOperand = FoldBuffer(1);
    AppendFolded(foldedOperand, operand);
    const std::string_view needle = foldedOperand.View();
    if (func == TRuleFunc::Equals) return folded == needle;
    const bool contains = !textEmpty && !operand.empty() &&
                          ::memmem(folded.data(), folded.size(), needle.data(), needle.size());
    return func == TRuleFunc::Contains ? contains : !contains;
}

bool IsFoldedComparison(int func) {
    return func == TRuleFunc::Contains || func == TRuleFunc::NotContains ||
           func == TRuleFunc::Equals;
}

// The sender shown as one mailbox. A display name that only repeats the address is dropped.
std::string MailboxText(const TAddress& address) {
    if (SameTextAscii(address.Name, address.Address)) return address.Address;
    return address.Text();
}

std::string_view TrimWhite(std::string_view text) {
    constexpr std::string_view kWhite = " \t\r\n\f\v";
    const size_t begin = text.find_first_not_of(kWhite);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(kWhite) - begin + 1);
}

// The raw value of the first To header line with its continuation lines, each trimmed and
// joined by one space.
std::string RawToText(const std::vector<std::string>& headers) {
    for (size_t i = 0; i < headers.size(); ++i) {
        const std::string& line = headers[i];
        if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || !SameTextAscii(TrimWhite({line.data(), colon}), "To"))
            continue;
        std::string value(TrimWhite(std::string_view(line).substr(colon + 1)));
        for (++i; i < headers.size(); ++i) {
            const std::string& next = headers[i];
            if (next.empty() || (next[0] != ' ' && next[0] != '\t')) break;
            value += ' ';
            value += TrimWhite(next);
        }
        return value;
    }
    return {};
}

int CodeFromName(const std::string& name, const auto& names) {
    const std::string key = ToLowerAscii(name);
    for (size_t code = 0; code < names.size(); ++code)
        if (key == ToLowerAscii(names[code])) return static_cast<int>(code);
    return 0;
}

// Finds the next position of one byte, going forward only: each byte of the text is looked
// at once however often it is asked, so a scan stays linear.
class TByteScanner {
public:
    void Reset(char byte) {
        Byte_ = byte;
        Found_ = 0;
        Scanned_ = false;
    }
    // The first position at or after from holding the byte, or the text's size.
    size_t Next(std::string_view text, size_t from) {
        if (!Scanned_ || Found_ < from) {
            const void* hit = from < text.size()
                                  ? std::memchr(text.data() + from, Byte_, text.size() - from)
                                  : nullptr;
            Found_ = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data())
                         : text.size();
            Scanned_ = true;
        }
        return Found_;
    }

private:
    char Byte_ = 0;
    size_t Found_ = 0;
    bool Scanned_ = false;
};

} // namespace

std::string AreaText(const TCurrentMessage& message, int area) {
    switch (area) {
    case TRuleArea::From:
        return MailboxText(message.From);
    case TRuleArea::Subject:
        return message.Subject;
    case TRuleArea::To:
        return RawToText(message.Headers);
    case TRuleArea::CC: {
        std::string text;
        for (const TAddress& recipient : message.CCList) {
            if (!text.empty()) text += ", ";
            text += MailboxText(recipient);
        }
        return text;
    }
    case TRuleArea::FromName:
        return message.From.Name;
    case TRuleArea::FromAddress:
        return message.From.Address;
    case TRuleArea::Body:
        return JoinLines(message.Body);
    default:
        return JoinLines(message.Headers);
    }
}

bool MatchText(const std::string& text, int func, const std::string& operand) {
    if (IsFoldedComparison(func)) {
        TFoldBuffer& folded = FoldBuffer(0);
        AppendFolded(folded, text);
        return MatchFolded(folded.View(), text.empty(), func, operand);
    }
    if (func == TRuleFunc::Wildcard) return WildcardMatch(text, operand);
    if (func == TRuleFunc::Empty) return text.empty();
    return false;
}

// Greedy matching that returns to the last star only: a star that follows an earlier one
// can take over any text the earlier one would have taken, so older choices never need to
// be revisited. This gives the result of full backtracking in O(text x pattern) time.
bool WildcardMatch(std::string_view text, std::string_view pattern) {
    constexpr size_t kNoStar = std::string_view::npos;
    size_t t = 0, p = 0;
    size_t afterStar = kNoStar; // pattern position after the last star seen
    size_t starText = 0;        // text position that star's run currently ends at
    size_t scannedStar = kNoStar;
    // Where the pattern's text after its last star begins, when that text is plain ASCII.
    size_t plainTail = pattern.rfind('*');
    if (plainTail != std::string_view::npos) {
        ++plainTail;
        for (size_t k = plainTail; k < pattern.size(); ++k)
            if (pattern[k] == '?' || static_cast<unsigned char>(pattern[k]) >= 0x80)
                plainTail = kNoStar;
    }
    TByteScanner lower, upper;
    while (t < text.size()) {
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                while (p < pattern.size() && pattern[p] == '*')
                    ++p;
                if (p == pattern.size()) return true; // a final star takes the rest
                if (p == plainTail) {
                    // The last star, followed by ASCII characters only: they must be the end
                    // of the text (an ASCII byte is always a whole character).
                    const size_t length = pattern.size() - p;
                    if (text.size() - t < length) return false;
                    for (size_t k = 0, at = text.size() - length; k < length; ++k)
                        if (UpperAscii(text[at + k]) != UpperAscii(pattern[p + k])) return false;
                    return true;
                }
                afterStar = p;
                starText = t;
                continue;
            }
            const size_t textLength = CharLength(text, t);
            const size_t patternLength = CharLength(pattern, p);
            if (pattern[p] == '?' || SameChar(text, t, textLength, pattern, p, patternLength)) {
                t += textLength;
                p += patternLength;
                continue;
            }
        }
        if (afterStar == kNoStar) return false;
        starText += CharLength(text, starText); // the star takes one character more
        // When an ASCII character follows the star, the star's run can only end before that
        // character (in either letter case). ASCII bytes never occur inside a UTF-8 sequence,
        // so the jump lands on a character boundary.
        const auto next = static_cast<unsigned char>(pattern[afterStar]);
        if (next != '?' && next < 0x80) {
            if (scannedStar != afterStar) {
                scannedStar = afterStar;
                lower.Reset(LowerAscii(pattern[afterStar]));
                upper.Reset(UpperAscii(pattern[afterStar]));
            }
            starText = std::min(lower.Next(text, starText), upper.Next(text, starText));
        }
        t = starText;
        p = afterStar;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool RuleApplies(const TRuleItem& rule, int account, const TMailItem& item) {
    return rule.Enabled && (rule.Account == 0 || (rule.Account > 0 && rule.Account == account)) &&
           (!rule.New || item.New);
}

TMessageTexts::TMessageTexts(const TCurrentMessage& message) : Message_(message) {}

int TMessageTexts::Index(int area) {
    return area >= 0 && area < static_cast<int>(kAreaNames.size()) ? area : TRuleArea::Header;
}

const std::vector<std::string>* TMessageTexts::Lines(int index) const {
    if (index == TRuleArea::Header) return &Message_.Headers;
    if (index == TRuleArea::Body) return &Message_.Body;
    return nullptr;
}

const std::string& TMessageTexts::Text(int area) {
    const int index = Index(area);
    std::optional<std::string>& text = Texts_[static_cast<size_t>(index)];
    if (!text) text = AreaText(Message_, index);
    return *text;
}

bool TMessageTexts::Empty(int area) {
    const std::vector<std::string>* lines = Lines(Index(area));
    return lines ? lines->empty() : Text(area).empty();
}

const std::string& TMessageTexts::Folded(int area) {
    const int index = Index(area);
    std::optional<std::string>& folded = Folded_[static_cast<size_t>(index)];
    if (!folded) {
        TFoldBuffer& buffer = FoldBuffer(0);
        if (const std::vector<std::string>* lines = Lines(index)) {
            for (const std::string& line : *lines) { // no need to join the lines first
                AppendFolded(buffer, line);
                buffer.Append("\r\n");
            }
        } else {
            AppendFolded(buffer, Text(index));
        }
        folded = std::string(buffer.View());
    }
    return *folded;
}

bool RuleMatches(const TRuleItem& rule, TMessageTexts& texts) {
    if (IsFoldedComparison(rule.Func))
        return MatchFolded(texts.Folded(rule.Area), texts.Empty(rule.Area), rule.Func, rule.Text);
    if (rule.Func == TRuleFunc::Wildcard) return WildcardMatch(texts.Text(rule.Area), rule.Text);
    if (rule.Func == TRuleFunc::Empty) return texts.Empty(rule.Area);
    return false;
}

bool RuleMatches(const TRuleItem& rule, const TCurrentMessage& message) {
    TMessageTexts texts(message);
    return RuleMatches(rule, texts);
}

std::string AreaName(int area) {
    return area >= 0 && area < static_cast<int>(kAreaNames.size())
               ? kAreaNames[static_cast<size_t>(area)]
               : "";
}

std::string FuncName(int func) {
    return func >= 0 && func < static_cast<int>(kFuncNames.size())
               ? kFuncNames[static_cast<size_t>(func)]
               : "";
}

int AreaFromName(const std::string& name) {
    return CodeFromName(name, kAreaNames);
}

int FuncFromName(const std::string& name) {
    return CodeFromName(name, kFuncNames);
}

} // namespace qm
