// The filtering layer's state: the rules, the allow and block lists and the challenge
// settings. It is made over a configuration (and its environment), which it holds by
// reference: the filtering reads the accounts and options and writes to the folders.
#pragma once

#include "config/uConfiguration.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qm {

// The allow and block lists with their state.
struct TLists {
    std::vector<std::string> AllowList;
    std::vector<std::string> BlockList;
    bool AllowSorted = false;
    bool BlockSorted = false;
    std::vector<std::string> NewlyBlocked;
    bool ListsChanged = false;
};

// The challenge settings; the filtering reads the current texts, saved or not.
struct TAutorespond {
    std::string AutorespondSubject;
    std::string AutorespondMessage;
    std::string AutorespondID;
    bool Changed = false; // edits not yet saved
};

// The junk names in use, so that naming a new junk file costs no scan of every entry.
struct TJunkNames {
    bool Known = false;                               // filled from every junk list
    std::unordered_set<std::string> Taken;            // lower-case file names
    std::unordered_map<std::string, long> NextNumber; // lower-case base -> next suffix
};

class TFilterData {
public:
    explicit TFilterData(TConfiguration& config) : Env(config.Env), Config(config) {}
    TFilterData(const TFilterData&) = delete;
    TFilterData& operator=(const TFilterData&) = delete;

    TEnvironment& Env;
    TConfiguration& Config;

    TRuleItems Rules;
    TLists Lists;
    TAutorespond Autorespond;
    // The junk store's names in use; filled again by the first junking of each check.
    TJunkNames JunkNames;
};

} // namespace qm
