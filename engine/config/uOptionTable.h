// The one table of the options stored by key in sections Options and MouseButtons: each
// option's key, section, record field, default, allowed values, description and whether a user
// may change it by name. Loading and saving the options file, the record's defaults, the
// command line's "options" and the options screens all read it.
#pragma once

#include "config/uConfiguration.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm {

enum class TOptionType { Integer, Boolean, Text, Time };

struct TOptionInfo {
    const char* Key; // as the options file spells it
    const char* Section;
    const char* Description; // what it does, in a few words for a listing
    std::variant<int32_t TOptions::*, bool TOptions::*, std::string TOptions::*, double TOptions::*>
        Field;
    // What an empty options file gives, of the field's type (text as const char*). Sound's is
    // empty here: DefaultOptions finds the program's own sound file.
    std::variant<int32_t, bool, const char*, double> Default;
    int32_t Low = 0; // integers only: the allowed range
    int32_t High = 0;
    // False for the window lock's Password alone: it is stored as a hash and set through the
    // lock, never by name.
    bool UserMayChange = true;
    TOptionType Type() const;
};

// Every option of sections Options and MouseButtons, in file order, except NumAccounts (the
// account store's count, read and written with the accounts).
const std::vector<TOptionInfo>& StoredOptions();
// The options a user may change by name: StoredOptions without Password.
const std::vector<TOptionInfo>& OptionTable();

// Every option of the table set to its default (the record's constructor).
void SetDefaultOptions(TOptions& options);

// The option a user may change named key, compared without regard to letter case; nullptr when
// there is none.
const TOptionInfo* FindOption(std::string_view key);
// The option key closest to key (fewest letters changed), for "did you mean".
std::string NearestOptionKey(std::string_view key);

// The value as the options file writes it: integers in decimal, booleans 0 or 1, times of
// day as HH:MM:SS, text as it is.
std::string OptionText(const TOptions& options, const TOptionInfo& option);
// The allowed values, for messages and listings ("0..999", "0 or 1", "HH:MM", "text").
std::string OptionRangeText(const TOptionInfo& option);

// Sets the option from text: integers within the range, booleans 0, 1, true, false, yes or
// no, times as HH:MM or HH:MM:SS, text of one line. Throws std::invalid_argument, with the
// record unchanged, naming the option and what it allows.
void SetOptionText(TOptions& options, const TOptionInfo& option, const std::string& text);

} // namespace qm
