// Refusing to open executable content by name and by magic number, and safe part file names.
#include "review/uPartSafety.h"

#include "core/uText.h"
#include "core/uUtf8.h"
#include "review/uMessageContent.h"

#include <algorithm>
#include <array>

namespace qm {
namespace {

const char* const kRefusal =
    "Because of the Security Risk, Quillmarsh doesn't allow the opening of Executable files.";

// Extensions the desktop or a shell would run, install or load, beyond the program and
// script kinds of the parts list.
constexpr std::array<std::string_view, 44> kExecutableExtensions = {
    ".sh",   ".bash",       ".zsh", ".csh", ".ksh", ".fish", ".desktop", ".appimage", ".jar",
    ".jnlp", ".class",      ".deb", ".rpm", ".run", ".bin",  ".msi",     ".msp",      ".py",
    ".pyw",  ".pl",         ".rb",  ".php", ".so",  ".ps1",  ".vbe",     ".jse",      ".wsf",
    ".wsh",  ".hta",        ".cpl", ".msc", ".reg", ".apk",  ".flatpak", ".snap",     ".command",
    ".dmg",  ".flatpakref", ".out", ".elf", ".xpi", ".crx",  ".tcl",     ".lua",
};

bool StartsWith(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

// The extension of name in lower case, after trailing blanks and dots, which some systems
// drop ("run.sh ." names run.sh).
std::string Extension(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '.' || name.back() == '\t'))
        name.remove_suffix(1);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : ToLowerAscii(name.substr(dot));
}

// What the first bytes show the content to be when it is something that runs, else empty.
std::string_view ExecutableContent(std::string_view bytes) {
    // A UTF-8 byte order mark does not hide a script or a desktop entry.
    std::string_view text = StartsWith(bytes, "\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
    if (StartsWith(bytes, "\x7F"
                          "ELF"))
        return "a program"; // also every AppImage
    if (StartsWith(bytes, "MZ")) return "a Windows program";
    if (StartsWith(text, "#!")) return "a script";
    if (StartsWith(bytes, "\xCA\xFE\xBA\xBE") || StartsWith(bytes, "\xFE\xED\xFA\xCE") ||
        StartsWith(bytes, "\xFE\xED\xFA\xCF") || StartsWith(bytes, "\xCE\xFA\xED\xFE") ||
        StartsWith(bytes, "\xCF\xFA\xED\xFE"))
        return "a program";
    if (StartsWith(bytes, "!<arch>\ndebian-binary")) return "an installer package";
    if (StartsWith(bytes, "\xED\xAB\xEE\xDB")) return "an installer package";
    if (StartsWith(bytes, std::string_view("L\0\0\0\x01\x14\x02\0", 8))) return "a shortcut";
    // A ZIP archive that carries a Java manifest or an Android manifest runs as a program.
    if (StartsWith(bytes, "PK\x03\x04") &&
        (bytes.find("META-INF/") != std::string_view::npos ||
         bytes.find("AndroidManifest.xml") != std::string_view::npos))
        return "a Java archive";
    // A desktop entry may start with comments and blank lines (freedesktop.org desktop entries).
    for (std::string_view rest = text; !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("[Desktop Entry]")) return "a desktop entry";
        break;
    }
    return {};
}

} // namespace

TPartVerdict MayOpenPart(std::string_view name, std::string_view firstBytes) {
    const std::string extension = Extension(name);
    const TPartKind kind = PartKind(std::string("x") + extension);
    if (kind == TPartKind::Program || kind == TPartKind::Script ||
        std::find(kExecutableExtensions.begin(), kExecutableExtensions.end(), extension) !=
            kExecutableExtensions.end())
        return {false, kRefusal, "a file the desktop would run, by its name"};
    if (const std::string_view content = ExecutableContent(firstBytes.substr(0, kPartSniffBytes));
        !content.empty())
        return {false, kRefusal, std::string(content)};
    return {true, {}, {}};
}

std::string SafePartFileName(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string safe;
    safe.reserve(name.size());
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) continue;
        safe += c;
    }
    // Bidirectional controls as marks, so that the name cannot hide its real extension.
    safe = MarkBidiControls(EnsureUtf8(safe));
    // No hidden files, no "." or "..".
    const size_t start = safe.find_first_not_of(". ");
    safe = start == std::string::npos ? std::string() : safe.substr(start);
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.'))
        safe.pop_back();
    constexpr size_t kMaxBytes = 200; // file systems allow 255 bytes; room for "-2" suffixes
    if (safe.size() > kMaxBytes) {
        const size_t dot = safe.rfind('.');
        std::string extension =
            dot != std::string::npos && safe.size() - dot <= 16 ? safe.substr(dot) : std::string();
        safe = CutUtf8Bytes(safe.substr(0, safe.size() - extension.size()),
                            kMaxBytes - extension.size()) +
               extension;
    }
    return safe.empty() ? std::string("attachment") : safe;
}

} // namespace qm
