// The command actions: nineteen things the program can be told to do from outside its
// windows (tray clicks, hot keys, the command line, a second copy), their names, and the one
// dispatcher that performs them.
#pragma once

#include "checking/uEngine.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The codes are stored in the options file (mouse buttons, hot keys) and sent between
// copies of the program: their values never change.
enum class TAction : int {
    Nothing = 0,
    Show = 1,         // the review page in the main window
    Menu = 2,         // the tray menu
    CheckAll = 3,     //
    RunClient = 4,    // the user's e-mail program
    CheckShow = 5,    // check all; with mail, Show
    Info = 6,         // the mail summary
    CheckInfo = 7,    // check all; with mail, Info
    Window = 8,       // show the window, or hide it to the tray
    AutoCheck = 9,    // flip automatic checking
    NewMessage = 10,  // an empty message in the e-mail program
    Sound = 11,       // flip sound suspension
    DeleteSpam = 12,  // every account's spam, without asking
    MarkViewed = 13,  // every account's messages
    CheckFirst = 14,  // account 1, enabled or not
    AutoCheckOn = 15, // codes from here on: command line only
    AutoCheckOff = 16,
    SoundOn = 17,
    SoundOff = 18,
};
constexpr int kActionCount = 19;
// Codes below this one can be given to mouse buttons and hot keys.
constexpr int kAssignableActions = 15;

// The code of a command-line action name, compared in ASCII upper case ("CHECK" and
// "CHECKALL" both give CheckAll); 0 for any other text.
int ActionFromName(std::string_view name);
// The command-line name of a code ("CHECK" for CheckAll); empty for 0, 14 and out of range.
std::string_view ActionName(int code);
// The name the option screens list a code under (codes 0..14), "&&" kept as stored; empty
// for other codes.
std::string_view ActionDisplayName(int code);

// The action codes of the "/ACTION:NAME" (or "-ACTION:NAME") arguments, in command-line
// order; the switch's name is compared without regard to case, and an argument without a
// name gives 0.
std::vector<int> ActionArguments(const std::vector<std::string>& args);

// Performs the action; codes outside 0..18 do nothing. An action that checks runs the check
// to its end before it returns; what the engine refuses while a check or a deletion runs
// (a second check pass, a check or deletion while the connection is in use) it refuses
// with the usual notice. Errors of the checks and deletions propagate, as from a button.
void PerformAction(TEngine& engine, int code);

} // namespace qm
