// Loading and saving the options record: sections Options, MouseButtons, HotKeys, Languages
// and Plug-ins of the options file.
#pragma once

#include "config/uLockPassword.h"

#include <string>

namespace qm {

class TConfiguration;
struct TFolders;
struct TOptions;

constexpr const char* kDefaultSoundFile = "Quillmarsh_newmail_lo.wav";
// NumAccounts is read no higher than this, so a damaged file cannot ask for millions.
constexpr int kMaxAccounts = 1000;

// The options record of an empty options file: the record's defaults and the default sound
// file when the program has one.
TOptions DefaultOptions(const TFolders& folders);

// Reads every key of the five sections into engine.Options (missing or malformed values take
// their defaults; a missing or unreadable file gives every default) and sets engine.FirstRun
// when NumAccounts is 0. It only fills the record: loading the enabled plug-in libraries,
// scanning the language folder and applying timers, hot keys and window effects are left to
// the callers that own them.
void LoadOptions(TConfiguration& engine);

// Writes every key of the five sections from engine.Options, except NumAccounts, leaving
// every other section of the file as it is; the file is replaced atomically. Throws
// std::runtime_error when the file exists but cannot be read (it is then not overwritten) or
// cannot be written, and std::invalid_argument for a password of 256 bytes or more. A lock
// password held in clear is stored as its hash at lockCost (tests lower it).
void SaveOptions(TConfiguration& engine, const TLockPasswordCost& lockCost = {});

// Empty when the options file at path is missing or readable text with an account count
// (NumAccounts) from 0 to kMaxAccounts; else a message saying what is wrong with it.
std::string OptionsFileProblem(const std::string& path);

} // namespace qm
