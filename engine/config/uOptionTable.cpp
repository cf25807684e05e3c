// The table of the stored options, their defaults, and their text forms.
#include "config/uOptionTable.h"

#include "core/uDateTime.h"
#include "core/uIniFile.h"
#include "core/uOverloaded.h"
#include "core/uText.h"

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

// The upper limit for line counts and sizes that no options screen bounds.
constexpr int32_t kLarge = 1000000;

// Each entry: key, section, description, field, default, and for integers the lowest and
// highest value allowed. The ranges are those of the options screens' number boxes where they
// have one, else what makes sense for the unit: a day's seconds for waits, a million for line
// and size limits.
std::vector<TOptionInfo> BuildTable() {
    // Short names for the two sections, used by every entry below.
    const char* o = "Options";
    const char* m = "MouseButtons";
    // Each entry names its field through a pointer to a TOptions member. The pointer's type gives
    // the option its type, and the default must be of the matching kind, since SetDefaultOptions
    // takes it with std::get. For Password, the trailing 0, 0, false give Low, High and
    // UserMayChange. False keeps it out of OptionTable, so only the lock sets it. DontCheckStart
    // and DontCheckEnd hold fractions of a day: 20.0 / 24 is 20:00 and 8.0 / 24 is 08:00.
    return {
        {"Interval", o, "minutes between automatic checks of all accounts; 0 never",
         &TOptions::Interval, 2, 0, 999},
        {"TimerAccount", o, "each account is checked at its own interval instead",
         &TOptions::TimerAccount, false},
        {"Program", o, "the e-mail program's command line", &TOptions::Program, ""},
        {"Sound", o, "the sound file played on new mail", &TOptions::Sound, ""},
        {"ShowSplash", o, "show the start-up picture (kept for the options screen only)",
         &TOptions::ShowSplash, true},
        {"CheckStartup", o, "check for new mail right after start", &TOptions::CheckStartup, false},
        {"AutoUpdate", o, "update the block list from the shared feed, and post to it",
         &TOptions::AutoUpdate, false},
        {"Minimized", o, "start hidden in the tray", &TOptions::Minimized, false},
        {"AnimatedTray", o, "flash the tray icon when new mail arrives", &TOptions::AnimatedTray,
         false},
        {"ResetTray", o, "reset the tray's mail count when the window is viewed",
         &TOptions::ResetTray, false},
        {"RotateIcon", o, "cycle the tray icon through the accounts that have mail",
         &TOptions::RotateIcon, false},
        {"ShowForm", o, "show the main window when new mail arrives", &TOptions::ShowForm, false},
        {"Balloon", o, "show a notification on new mail", &TOptions::Balloon, false},
        {"FirstWait", o, "seconds to wait before the start-up check", &TOptions::FirstWait, 0, 0,
         86400},
        {"TimeOut", o, "seconds a server gets to answer", &TOptions::TimeOut, 120, 1, 86400},
        {"QuickCheck", o, "use unique identifiers to see quickly whether the mail changed",
         &TOptions::QuickCheck, true},
        {"CheckWhileMinimized", o, "check automatically only while the window is hidden",
         &TOptions::CheckWhileMinimized, false},
        {"IgnoreRetrieveErrors", o, "go on when a message's headers cannot be read",
         &TOptions::IgnoreRetrieveErrors, false},
        {"CheckOnline", o, "check only when a network connection is up", &TOptions::CheckOnline,
         false},
        {"TopLines", o, "lines of a message the preview fetches; 0 the whole message",
         &TOptions::TopLines, 0, 0, kLarge},
        {"GetBody", o, "fetch message bodies while checking (for Body rules)", &TOptions::GetBody,
         false},
        {"GetBodyLines", o, "at most this many body lines while checking; 0 no limit",
         &TOptions::GetBodyLines, 0, 0, kLarge},
        {"GetBodySize", o, "fetch the body only of messages under this many KB; 0 no limit",
         &TOptions::GetBodySize, 0, 0, kLarge},
        {"CheckingIcon", o, "tray icon while checking: 0 none, 1 bolt, 2 star, 3 animated star",
         &TOptions::CheckingIcon, 3, 0, 3},
        {"ShowViewed", o, "show unviewed messages in bold", &TOptions::ShowViewed, false},
        {"CloseMinimize", o, "the window's close button hides it instead of quitting",
         &TOptions::CloseMinimize, true},
        {"MinimizeTray", o, "minimizing hides the window to the tray", &TOptions::MinimizeTray,
         true},
        {"NoError", o, "connection errors go to the status bar only, not a message box",
         &TOptions::NoError, false},
        {"MultilineAccounts", o, "account tabs wrap onto several lines",
         &TOptions::MultilineAccounts, false},
        {"DeleteConfirm", o, "ask before deleting", &TOptions::DeleteConfirm, false},
        {"OnTop", o, "keep the main window above other windows", &TOptions::OnTop, false},
        {"AdvInfo", o, "the new-mail notification lists the messages", &TOptions::AdvInfo, true},
        {"AdvInfoDelay", o, "seconds the new-mail window stays open", &TOptions::AdvInfoDelay, 20,
         0, 86400},
        {"HideViewed", o, "do not list messages already viewed", &TOptions::HideViewed, false},
        {"DoubleClickDelay", o, "a tray click waits to see whether a double click follows",
         &TOptions::DoubleClickDelay, true},
        {"UseMAPI", o, "send new mail through the mail program instead of a mailto: link",
         &TOptions::UseMAPI, false},
        {"LogRules", o, "write rule actions to the rules log (Rules.log)", &TOptions::LogRules,
         false},
        {"SafeDelete", o, "compare unique identifiers before deleting", &TOptions::SafeDelete,
         true},
        {"RememberViewed", o, "keep the viewed state across restarts", &TOptions::RememberViewed,
         false},
        {"BlackListSpam", o, "the block list marks messages as spam instead of deleting them",
         &TOptions::BlackListSpam, false},
        {"DontCheckTimes", o, "no automatic checks between DontCheckStart and DontCheckEnd",
         &TOptions::DontCheckTimes, false},
        {"DontCheckStart", o, "start of the quiet period", &TOptions::DontCheckStart, 20.0 / 24},
        {"DontCheckEnd", o, "end of the quiet period", &TOptions::DontCheckEnd, 8.0 / 24},
        {"PasswordProtect", o, "ask for the password before showing the window from the tray",
         &TOptions::PasswordProtect, false},
        {"Password", o, "the window lock's password, stored as a hash (set through the lock)",
         &TOptions::Password, "", 0, 0, false},
        {"Pipelining", o, "send POP3 commands together when the server offers it",
         &TOptions::Pipelining, 1, 0, 1},
        {"AutoUpdateFeedURL", o, "the address of the shared block-list feed; empty never",
         &TOptions::AutoUpdateFeedURL, ""},
        {"AutoUpdatePostURL", o, "the address block-list entries are posted to; empty never",
         &TOptions::AutoUpdatePostURL, ""},
        {"Transcript", o, "append the POP3 and SMTP conversation to Transcript.log",
         &TOptions::Transcript, false},
        {"SMTPConnections", o, "parallel connections the challenges of a check go out over",
         &TOptions::SMTPConnections, 4, 1, 10},
        {"ChallengeInterval", o, "hours within which an address is not challenged again; 0 always",
         &TOptions::ChallengeInterval, 24, 0, 8760},
        // The tray's click actions: action codes 0..14.
        {"Left", m, "tray action for a left click (action code)", &TOptions::Left, 1, 0, 14},
        {"Right", m, "tray action for a right click (action code)", &TOptions::Right, 2, 0, 14},
        {"Middle", m, "tray action for a middle click (action code)", &TOptions::Middle, 3, 0, 14},
        {"Double", m, "tray action for a double click (action code)", &TOptions::Double, 1, 0, 14},
        {"ShiftLeft", m, "tray action for Shift and a left click (action code)",
         &TOptions::ShiftLeft, 0, 0, 14},
        {"ShiftRight", m, "tray action for Shift and a right click (action code)",
         &TOptions::ShiftRight, 0, 0, 14},
        {"ShiftMiddle", m, "tray action for Shift and a middle click (action code)",
         &TOptions::ShiftMiddle, 0, 0, 14},
    };
}

// Letters changed, added or removed to turn a into b, letter case ignored.
size_t Distance(std::string_view a, std::string_view b) {
    // Both words are lowered first, so "timeout" and "TimeOut" are 0 apart.
    const std::string x = ToLowerAscii(a), y = ToLowerAscii(b);
    // Uses one row of the edit-distance table. Before row i is built, row[j] holds the distance
    // between the first i-1 letters of x and the first j letters of y.
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        // diagonal keeps the previous row's value at j-1, which is needed after row[j-1] has been
        // overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            const size_t above = row[j];
            // The three choices are removing a letter of x (above + 1), adding a letter of y (left
            // + 1), and keeping or changing a letter (diagonal + 0 or 1). "Intervl" and "Interval"
            // are 1 apart.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] != y[j - 1])});
            diagonal = above;
        }
    }
    // The last cell holds the distance between the whole words; an empty word is as far from
    // another as that word has letters.
    return row[y.size()];
}

// The message gives the key, the allowed range and the refused text, such as "TimeOut takes
// 1..86400, not 'abc'".
[[noreturn]] void Refuse(const TOptionInfo& option, const std::string& text) {
    throw std::invalid_argument(std::string(option.Key) + " takes " + OptionRangeText(option) +
                                ", not '" + text + "'");
}

} // namespace

// The type follows from which member-pointer kind Field holds, so it cannot disagree with the
// field itself.
TOptionType TOptionInfo::Type() const {
    return std::visit(TOverloaded{
                          [](int32_t TOptions::*) { return TOptionType::Integer; },
                          [](bool TOptions::*) { return TOptionType::Boolean; },
                          [](std::string TOptions::*) { return TOptionType::Text; },
                          [](double TOptions::*) { return TOptionType::Time; },
                      },
                      Field);
}

const std::vector<TOptionInfo>& StoredOptions() {
    // A function-local static is built on the first call, once even with several threads, and kept
    // for the run. Pointers into it, such as FindOption's results, stay valid.
    static const std::vector<TOptionInfo> table = BuildTable();
    return table;
}

const std::vector<TOptionInfo>& OptionTable() {
    // Only entries the user may change are copied. FindOption and NearestOptionKey search this
    // copy, so Password can be neither found nor suggested by its key.
    static const std::vector<TOptionInfo> changeable = [] {
        std::vector<TOptionInfo> options;
        for (const TOptionInfo& option : StoredOptions())
            if (option.UserMayChange) options.push_back(option);
        return options;
    }();
    return changeable;
}

// Sets every field the table names. Fields outside it, such as NumAccounts, HotKeys, Languages and
// Plugins, keep their own initialisers.
void SetDefaultOptions(TOptions& options) {
    for (const TOptionInfo& option : StoredOptions())
        std::visit(
            TOverloaded{
                [&](int32_t TOptions::*f) { options.*f = std::get<int32_t>(option.Default); },
                [&](bool TOptions::*f) { options.*f = std::get<bool>(option.Default); },
                [&](std::string TOptions::*f) {
                    // Assigning the char pointer to the std::string copies the text.
                    options.*f = std::get<const char*>(option.Default);
                },
                [&](double TOptions::*f) { options.*f = std::get<double>(option.Default); },
            },
            option.Field);
}

TOptions::TOptions() {
    // The table is reached through a function-local static, so it is built before this runs, even
    // when a TOptions is made during static initialisation.
    SetDefaultOptions(*this);
}

// Keys match regardless of letter case, and the first match wins: "timeout" finds TimeOut. Nullptr
// when nothing matches, after which a caller can ask NearestOptionKey.
const TOptionInfo* FindOption(std::string_view key) {
    for (const TOptionInfo& option : OptionTable())
        if (SameTextAscii(option.Key, key)) return &option;
    return nullptr;
}

// Gives the changeable key with the fewest letter edits from key, for suggestions.
std::string NearestOptionKey(std::string_view key) {
    const TOptionInfo* best = nullptr;
    size_t bestDistance = 0;
    for (const TOptionInfo& option : OptionTable()) {
        const size_t distance = Distance(key, option.Key);
        // The first entry always sets best, and the table is not empty, so best is never null at
        // the return. Only a strictly smaller distance replaces it, so a tie goes to the earlier
        // key.
        if (!best || distance < bestDistance) {
            best = &option;
            bestDistance = distance;
        }
    }
    return best->Key;
}

// Booleans come out as "1" or "0", times through FormatTimeOfDay, and text as stored.
// SetOptionText accepts each of these forms back.
std::string OptionText(const TOptions& options, const TOptionInfo& option) {
    return std::visit(TOverloaded{
                          [&](int32_t TOptions::*f) { return std::to_string(options.*f); },
                          [&](bool TOptions::*f) { return std::string(options.*f ? "1" : "0"); },
                          [&](std::string TOptions::*f) { return options.*f; },
                          [&](double TOptions::*f) { return FormatTimeOfDay(options.*f); },
                      },
                      option.Field);
}

// Text falls through the switch to the shared return after it.
std::string OptionRangeText(const TOptionInfo& option) {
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

// Every branch checks the text before assigning, so refused text leaves the option unchanged, and
// Refuse throws std::invalid_argument.
void SetOptionText(TOptions& options, const TOptionInfo& option, const std::string& text) {
    std::visit(TOverloaded{
                   [&](int32_t TOptions::*f) {
                       int32_t value = 0;
                       // The range is inclusive: for SMTPConnections "10" is taken and "11" or "0"
                       // is refused.
                       if (!ParseIniInteger(text, value) || value < option.Low ||
                           value > option.High)
                           Refuse(option, text);
                       options.*f = value;
                   },
                   [&](bool TOptions::*f) {
                       // The word is lowered first, so "Yes" and "TRUE" count as true. Any other
                       // word, including an empty one, is refused.
                       const std::string word = ToLowerAscii(text);
                       if (word == "1" || word == "true" || word == "yes")
                           options.*f = true;
                       else if (word == "0" || word == "false" || word == "no")
                           options.*f = false;
                       else
                           Refuse(option, text);
                   },
                   [&](std::string TOptions::*f) {
                       // Control characters and DEL are refused, so the value stays on one line in
                       // the options file.
                       if (std::any_of(text.begin(), text.end(), [](char c) {
                               return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                           }))
                           Refuse(option, text);
                       options.*f = text;
                   },
                   [&](double TOptions::*f) {
                       double value = 0;
                       // A time must lie in [0, 1): 1 would be a whole day, and is refused like a
                       // negative value.
                       if (!ParseTimeOfDay(text, value) || value < 0 || value >= 1)
                           Refuse(option, text);
                       options.*f = value;
                   },
               },
               option.Field);
}

} // namespace qm
