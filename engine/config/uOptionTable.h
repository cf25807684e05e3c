// The options that can be read and changed one by one by name (the command line's "options"):
// each option's key, type, default and allowed values, over the options record.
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
    int32_t Low = 0; // integers only: the allowed range
    int32_t High = 0;
    TOptionType Type() const;
};

// Every option of sections Options and MouseButtons, in file order, except NumAccounts (the
// account store's) and Password (the window lock's, stored as a hash and set only through
// the lock).
const std::vector<TOptionInfo>& OptionTable();

// The option named key, compared without regard to letter case; nullptr when there is none.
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
