// The table of options changeable by name, and their text forms.
#include "config/uOptionTable.h"

#include "core/uDateTime.h"
#include "core/uHelpers.h"
#include "core/uIniFile.h"

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

// Merges several lambdas into one callable, so std::visit can pick the overload that fits the
// alternative held in TOptionInfo::Field.
template <class... F> struct TOverloaded : F... { using F::operator()...; };
// Deduction guide, so TOverloaded{...} can be written without naming the lambda types.
template <class... F> TOverloaded(F...) -> TOverloaded<F...>;

// The upper bound for line counts and sizes, where no options screen box sets one.
constexpr int32_t kLarge = 1000000;

// The ranges are those of the options screens' number boxes where they have one, else what
// makes sense for the unit: a day's seconds for waits, a million for line and size limits.
std::vector<TOptionInfo> BuildTable() {
    // Each table entry names the section of the options file its key is in; these two spell them
    // once.
    const char* o = "Options";
    const char* m = "MouseButtons";
    return {
        {"Interval", o, &TOptions::Interval, 0, 999},
        {"TimerAccount", o, &TOptions::TimerAccount},
        {"Program", o, &TOptions::Program},
        {"Sound", o, &TOptions::Sound},
        {"ShowSplash", o, &TOptions::ShowSplash},
        {"CheckStartup", o, &TOptions::CheckStartup},
        {"AutoUpdate", o, &TOptions::AutoUpdate},
        {"Minimized", o, &TOptions::Minimized},
        {"AnimatedTray", o, &TOptions::AnimatedTray},
        {"ResetTray", o, &TOptions::ResetTray},
        {"RotateIcon", o, &TOptions::RotateIcon},
        {"ShowForm", o, &TOptions::ShowForm},
        {"Balloon", o, &TOptions::Balloon},
        {"FirstWait", o, &TOptions::FirstWait, 0, 86400},
        {"TimeOut", o, &TOptions::TimeOut, 1, 86400},
        {"QuickCheck", o, &TOptions::QuickCheck},
        {"CheckWhileMinimized", o, &TOptions::CheckWhileMinimized},
        {"IgnoreRetrieveErrors", o, &TOptions::IgnoreRetrieveErrors},
        {"CheckOnline", o, &TOptions::CheckOnline},
        {"TopLines", o, &TOptions::TopLines, 0, kLarge},
        {"GetBody", o, &TOptions::GetBody},
        {"GetBodyLines", o, &TOptions::GetBodyLines, 0, kLarge},
        {"GetBodySize", o, &TOptions::GetBodySize, 0, kLarge},
        {"CheckingIcon", o, &TOptions::CheckingIcon, 0, 3},
        {"ShowViewed", o, &TOptions::ShowViewed},
        {"CloseMinimize", o, &TOptions::CloseMinimize},
        {"MinimizeTray", o, &TOptions::MinimizeTray},
        {"NoError", o, &TOptions::NoError},
        {"MultilineAccounts", o, &TOptions::MultilineAccounts},
        {"DeleteConfirm", o, &TOptions::DeleteConfirm},
        {"OnTop", o, &TOptions::OnTop},
        {"AdvInfo", o, &TOptions::AdvInfo},
        {"AdvInfoDelay", o, &TOptions::AdvInfoDelay, 0, 86400},
        {"HideViewed", o, &TOptions::HideViewed},
        {"DoubleClickDelay", o, &TOptions::DoubleClickDelay},
        {"UseMAPI", o, &TOptions::UseMAPI},
        {"LogRules", o, &TOptions::LogRules},
        {"SafeDelete", o, &TOptions::SafeDelete},
        {"RememberViewed", o, &TOptions::RememberViewed},
        {"BlackListSpam", o, &TOptions::BlackListSpam},
        {"DontCheckTimes", o, &TOptions::DontCheckTimes},
        {"DontCheckStart", o, &TOptions::DontCheckStart},
        {"DontCheckEnd", o, &TOptions::DontCheckEnd},
        {"PasswordProtect", o, &TOptions::PasswordProtect},
        {"Pipelining", o, &TOptions::Pipelining, 0, 1},
        {"AutoUpdateFeedURL", o, &TOptions::AutoUpdateFeedURL},
        {"AutoUpdatePostURL", o, &TOptions::AutoUpdatePostURL},
        {"Transcript", o, &TOptions::Transcript},
        {"SMTPConnections", o, &TOptions::SMTPConnections, 1, 10},
        {"ChallengeInterval", o, &TOptions::ChallengeInterval, 0, 8760},
        // The tray's click actions: action codes 0..14.
        {"Left", m, &TOptions::Left, 0, 14},
        {"Right", m, &TOptions::Right, 0, 14},
        {"Middle", m, &TOptions::Middle, 0, 14},
        {"Double", m, &TOptions::Double, 0, 14},
        {"ShiftLeft", m, &TOptions::ShiftLeft, 0, 14},
        {"ShiftRight", m, &TOptions::ShiftRight, 0, 14},
        {"ShiftMiddle", m, &TOptions::ShiftMiddle, 0, 14},
    };
}

// Letters changed, added or removed to turn a into b, letter case ignored.
size_t Distance(std::string_view a, std::string_view b) {
    // Both words are lowered once, so the comparison below ignores case: "timeout" against
    // "TimeOut" gives 0.
    const std::string x = ToLowerAscii(a), y = ToLowerAscii(b);
    // One row of the edit-distance table is enough. row[j] holds the distance from the first i
    // letters of x to the first j letters of y, and it starts at j, the cost of j insertions.
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        // diagonal holds the previous row's value at j-1 before it is overwritten: the cost of
        // turning the first i-1 letters of x into the first j-1 letters of y.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            const size_t above = row[j];
            // The three choices are deletion, insertion and substitution, and substitution is free
            // when the letters match. Example: "Intervl" against "Interval" gives 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] != y[j - 1])});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// The message says what the option takes, for example "Interval takes 0..999, not '1000'".
[[noreturn]] void Refuse(const TOptionInfo& option, const std::string& text) {
    throw std::invalid_argument(std::string(option.Key) + " takes " + OptionRangeText(option) +
                                ", not '" + text + "'");
}

} // namespace

TOptionType TOptionInfo::Type() const {
    // The alternative held in Field alone decides the type. A double field always holds a time of
    // day as a fraction of a day.
    return std::visit(TOverloaded{
                          [](int32_t TOptions::*) { return TOptionType::Integer; },
                          [](bool TOptions::*) { return TOptionType::Boolean; },
                          [](std::string TOptions::*) { return TOptionType::Text; },
                          [](double TOptions::*) { return TOptionType::Time; },
                      },
                      Field);
}

const std::vector<TOptionInfo>& OptionTable() {
    // The table is built on the first call only, so the pointers FindOption hands out and the keys
    // NearestOptionKey returns stay valid for the rest of the run.
    static const std::vector<TOptionInfo> table = BuildTable();
    return table;
}

const TOptionInfo* FindOption(std::string_view key) {
    // Keys match regardless of letter case, and the first table entry that matches wins.
    for (const TOptionInfo& option : OptionTable())
        if (SameTextAscii(option.Key, key)) return &option;
    return nullptr;
}

std::string NearestOptionKey(std::string_view key) {
    const TOptionInfo* best = nullptr;
    size_t bestDistance = 0;
    for (const TOptionInfo& option : OptionTable()) {
        const size_t distance = Distance(key, option.Key);
        // Strict less-than keeps the earlier table entry on a tie. Some key is always returned,
        // however far it is from the word.
        if (!best || distance < bestDistance) {
            best = &option;
            bestDistance = distance;
        }
    }
    return best->Key;
}

std::string OptionText(const TOptions& options, const TOptionInfo& option) {
    // Booleans come out as "1" or "0", and times go through FormatTimeOfDay: DontCheckStart at
    // 20.0/24 gives "20:00:00".
    return std::visit(TOverloaded{
                          [&](int32_t TOptions::*f) { return std::to_string(options.*f); },
                          [&](bool TOptions::*f) { return std::string(options.*f ? "1" : "0"); },
                          [&](std::string TOptions::*f) { return options.*f; },
                          [&](double TOptions::*f) { return FormatTimeOfDay(options.*f); },
                      },
                      option.Field);
}

std::string OptionRangeText(const TOptionInfo& option) {
    // Low and High are shown only for integer options. Every other type has a fixed description.
    switch (option.Type()) {
    case TOptionType::Integer:
        return std::to_string(option.Low) + ".." + std::to_string(option.High);
    case TOptionType::Boolean:
        return "0 or 1";
    case TOptionType::Time:
        return "a time of day HH:MM";
    case TOptionType::Text:
        break;
    }
    return "one line of text";
}

void SetOptionText(TOptions& options, const TOptionInfo& option, const std::string& text) {
    std::visit(TOverloaded{
                   [&](int32_t TOptions::*f) {
                       int32_t value = 0;
                       // Unreadable or out-of-range text throws through Refuse and leaves the
                       // option unchanged. For example, SMTPConnections "0" is refused because it
                       // is below 1.
                       if (!ParseIniInteger(text, value) || value < option.Low ||
                           value > option.High)
                           Refuse(option, text);
                       options.*f = value;
                   },
                   [&](bool TOptions::*f) {
                       // The word is lowered first, so "YES" and "False" are accepted too.
                       const std::string word = ToLowerAscii(text);
                       if (word == "1" || word == "true" || word == "yes")
                           options.*f = true;
                       else if (word == "0" || word == "false" || word == "no")
                           options.*f = false;
                       else
                           Refuse(option, text);
                   },
                   [&](std::string TOptions::*f) {
                       // Any control character, tab included, is refused, so the value stays one
                       // line of text.
                       if (std::any_of(text.begin(), text.end(), [](char c) {
                               return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                           }))
                           Refuse(option, text);
                       options.*f = text;
                   },
                   [&](double TOptions::*f) {
                       double value = 0;
                       // Anything outside one day is refused here as well. For example, "20:00"
                       // stores 72000 / 86400 = 0.8333.
                       if (!ParseTimeOfDay(text, value) || value < 0 || value >= 1)
                           Refuse(option, text);
                       options.*f = value;
                   },
               },
               option.Field);
}

} // namespace qm
