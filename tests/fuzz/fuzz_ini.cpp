// Fuzz target: a settings file read as TIniFile::Load reads it (text only, any encoding made
// UTF-8 line by line); its written form must read back to the same written form.
#include "FuzzSupport.h"

#include "core/uIniFile.h"
#include "core/uUtf8.h"

#include <string>

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::Input(data, size);
    if (bytes.find('\0') != std::string_view::npos) return 0; // Load refuses such files
    TIniFile ini;
    ini.Parse(EnsureUtf8Lines(bytes));
    (void)ini.ReadInteger("Options", "NumRules", 0);
    (void)ini.ReadBool("Options", "Sound", false);
    (void)ini.ReadTime("Options", "Time", 0);
    (void)ini.ReadString("Account1", "Name", "");
    const std::string text = ini.Text();
    TIniFile again;
    again.Parse(text);
    fuzz::Check(again.Text() == text, "written form reads back unchanged");
    return 0;
}
