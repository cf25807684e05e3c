// Reading and writing the options record: the table's options, the hot keys, the languages
// and the plug-ins.
#include "config/uOptions.h"

#include "config/uConfiguration.h"
#include "config/uLockPassword.h"
#include "config/uOptionTable.h"
#include "config/uPasswordEncoding.h"
#include "core/uFiles.h"
#include "core/uIniFile.h"
#include "core/uOverloaded.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace qm {

namespace {

constexpr int kMaxListCount = 1000; // bounds hostile Count values

// The window lock's password is stored as a hash, and held as stored once hashed.
bool IsPassword(const TOptionInfo& option) {
    const auto* field = std::get_if<std::string TOptions::*>(&option.Field);
    return field && *field == &TOptions::Password;
}

void ReadOptions(const TIniFile& ini, TOptions& options) {
    for (const TOptionInfo& option : StoredOptions()) {
        const char* section = option.Section;
        const char* key = option.Key;
        std::visit(
            TOverloaded{
                [&](int32_t TOptions::*f) {
                    options.*f = ini.ReadInteger(section, key, options.*f);
                },
                [&](bool TOptions::*f) { options.*f = ini.ReadBool(section, key, options.*f); },
                [&](double TOptions::*f) { options.*f = ini.ReadTime(section, key, options.*f); },
                [&](std::string TOptions::*f) {
                    if (IsPassword(option)) {
                        // The lock's hash is held as it is stored; an older value
                        // is held in clear and hashed at the next save.
                        const std::string stored = ini.ReadString(section, key, "");
                        options.*f = IsLockPasswordHash(stored) ? stored : DecodePassword(stored);
                    } else
                        options.*f = ini.ReadString(section, key, options.*f);
                },
            },
            option.Field);
    }
}

void WriteOptions(TIniFile& ini, const TOptions& options, const TLockPasswordCost& cost) {
    for (const TOptionInfo& option : StoredOptions()) {
        const char* section = option.Section;
        const char* key = option.Key;
        std::visit(TOverloaded{
                       [&](int32_t TOptions::*f) { ini.WriteInteger(section, key, options.*f); },
                       [&](bool TOptions::*f) { ini.WriteBool(section, key, options.*f); },
                       [&](double TOptions::*f) { ini.WriteTime(section, key, options.*f); },
                       [&](std::string TOptions::*f) {
                           const std::string& value = options.*f;
                           ini.WriteString(section, key,
                                           !IsPassword(option) || IsLockPasswordHash(value)
                                               ? value
                                               : HashLockPassword(value, cost));
                       },
                   },
                   option.Field);
    }
}

std::string Numbered(const char* key, size_t i) {
    return key + std::to_string(i);
}

} // namespace

TOptions DefaultOptions(const TFolders& folders) {
    TOptions options;
    // Program stays empty by default: the desktop layer looks up the system's default e-mail
    // client when it is empty.
    options.Sound = folders.FindResource(kDefaultSoundFile);
    return options;
}

void LoadOptions(TConfiguration& engine) {
    TIniFile ini;
    ini.Load(engine.Env.Folders.OptionsFile()); // unreadable: every option takes its default

    TOptions options = DefaultOptions(engine.Env.Folders);
    ReadOptions(ini, options);
    for (size_t i = 0; i < 4; ++i) {
        options.HotKeyAction[i] =
            ini.ReadInteger("HotKeys", Numbered("HotKeyAction", i + 1), options.HotKeyAction[i]);
        options.HotKey[i] = ini.ReadInteger("HotKeys", Numbered("HotKey", i + 1), 0);
    }

    // With no stored languages the list stays "English" alone until the language folder is
    // scanned.
    const int languages = std::clamp(ini.ReadInteger("Languages", "Count", 0), 0, kMaxListCount);
    for (int i = 1; i <= languages; ++i)
        options.Languages.push_back(
            ini.ReadString("Languages", Numbered("Language", static_cast<size_t>(i)), ""));
    options.ActiveLanguage = ini.ReadInteger("Languages", "Active", 0);

    const int plugins = std::clamp(ini.ReadInteger("Plug-ins", "Count", 0), 0, kMaxListCount);
    for (size_t i = 1; i <= static_cast<size_t>(plugins); ++i) {
        TOptions::TPluginEntry& entry = options.Plugins.emplace_back();
        entry.PluginType = ini.ReadInteger("Plug-ins", Numbered("PluginType", i), 0);
        entry.PluginName = ini.ReadString("Plug-ins", Numbered("PluginName", i), "");
        entry.PluginDLLName = ini.ReadString("Plug-ins", Numbered("PluginDLLName", i), "");
        entry.PluginEnabled = ini.ReadBool("Plug-ins", Numbered("PluginEnabled", i), false);
    }

    // Once accounts are held (a reload after start-up), their number is what counts: an
    // account added and not yet saved must not be lost from the count.
    if (engine.AccountCount() > 0)
        options.NumAccounts = engine.AccountCount();
    else
        options.NumAccounts =
            std::clamp(ini.ReadInteger("Options", "NumAccounts", 0), 0, kMaxAccounts);
    engine.FirstRun = options.NumAccounts == 0;
    engine.Options = std::move(options);
}

void SaveOptions(TConfiguration& engine, const TLockPasswordCost& lockCost) {
    const std::string path = engine.Env.Folders.OptionsFile();
    TIniFile ini;
    // Never replace a file that could not be read: its account sections would be lost.
    if (!ini.Load(path)) throw std::runtime_error(ini.Error() + "; the options were not saved");

    const TOptions& options = engine.Options;
    WriteOptions(ini, options, lockCost);
    for (size_t i = 0; i < 4; ++i) {
        ini.WriteInteger("HotKeys", Numbered("HotKeyAction", i + 1), options.HotKeyAction[i]);
        ini.WriteInteger("HotKeys", Numbered("HotKey", i + 1), options.HotKey[i]);
    }

    ini.WriteInteger("Languages", "Active", options.ActiveLanguage);
    const size_t languages = options.Languages.empty() ? 0 : options.Languages.size() - 1;
    ini.WriteInteger("Languages", "Count", static_cast<int32_t>(languages));
    // Names are written as held; translated names are turned back by the language layer.
    for (size_t i = 1; i <= languages; ++i)
        ini.WriteString("Languages", Numbered("Language", i), options.Languages[i]);

    ini.WriteInteger("Plug-ins", "Count", static_cast<int32_t>(options.Plugins.size()));
    for (size_t i = 1; i <= options.Plugins.size(); ++i) {
        const TOptions::TPluginEntry& entry = options.Plugins[i - 1];
        ini.WriteString("Plug-ins", Numbered("PluginName", i), entry.PluginName);
        ini.WriteString("Plug-ins", Numbered("PluginDLLName", i), entry.PluginDLLName);
        ini.WriteBool("Plug-ins", Numbered("PluginEnabled", i), entry.PluginEnabled);
        ini.WriteInteger("Plug-ins", Numbered("PluginType", i), entry.PluginType);
    }

    if (!engine.Env.Folders.DataFolder.empty()) EnsurePrivateFolder(engine.Env.Folders.DataFolder);
    ini.Save(path);
}

std::string OptionsFileProblem(const std::string& path) {
    TIniFile ini;
    if (!ini.Load(path)) return ini.Error();
    // A count beyond the bound would be read as the bound: accounts that were never there.
    const std::string count = ini.ReadString("Options", "NumAccounts", "");
    if (count.empty()) return {};
    const int32_t value = ini.ReadInteger("Options", "NumAccounts", -1);
    if (value != ini.ReadInteger("Options", "NumAccounts", -2) || value < 0 || value > kMaxAccounts)
        return "NumAccounts=" + count + " in " + path + " is not a number of accounts from 0 to " +
               std::to_string(kMaxAccounts);
    return {};
}

} // namespace qm
