// The rules file "Rules.ini": loading (also from the older form kept in the options file),
// saving, and importing rules from another file.
#pragma once

#include "filtering/uFilterData.h"

#include <string>
#include <string_view>

namespace qm {

// At most this many rules are read from one file; a larger rule count is taken as damage.
constexpr int kMaxRules = 10000;

// "Rules.ini" in the data folder.
std::string RulesFilePath(const TFilterData& engine);

// Whether the rules live in the options file still (no "Rules.ini" yet): the next save then
// moves them, so the rule editor offers saving at once.
bool RulesInOlderForm(const TFilterData& engine);

// Replaces the rule collection with the rules of "Rules.ini", or of the options file when
// that does not exist. Damaged content loads what can be read. Throws std::runtime_error
// when the file exists but cannot be read; the collection is then left as it was.
void LoadRules(TFilterData& engine);

// The rules a rules file's bytes hold, read as LoadRules reads them; olderForm reads the
// booleans as the options file of older versions stores them ("Yes" and "No").
TRuleItems ParseRules(std::string_view bytes, bool olderForm);

// Writes every rule to "Rules.ini" (atomically, owner-only), keeping the file's other
// content. The first save also removes the older form from the options file. Throws
// std::runtime_error when a file cannot be written.
void SaveRules(TFilterData& engine);

// Appends the rules of another rules file. Throws std::runtime_error when it cannot be read.
void ImportRules(TFilterData& engine, const std::string& path);

} // namespace qm
