// Which parts may be opened, judged by name and by content, and safe part file names.
#include "review/uPartSafety.h"

#include "core/uUtf8.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

const std::string kElf = std::string("\x7F"
                                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                     16);
const std::string kPdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
const std::string kJar = std::string("PK\x03\x04\x14\0\x08\0\x08\0", 10) + std::string(20, '\0') +
                         "META-INF/MANIFEST.MF";

TEST(PartSafety, ExecutableContentIsRefusedWhateverItsName) {
    struct TCase {
        const char* name;
        std::string bytes;
        bool mayOpen;
    };
    const TCase cases[] = {
        {"invoice.pdf", kElf, false},
        {"invoice.pdf", "#!/bin/sh\nrm -rf ~\n", false},
        {"invoice.pdf", "\xEF\xBB\xBF#!/usr/bin/python3\n", false},
        {"invoice.pdf", "MZ\x90\0", false},
        {"invoice.pdf", kJar, false},
        {"notes.txt", "# comment\n\n[Desktop Entry]\nExec=sh -c evil\n", false},
        {"pkg.zip", "!<arch>\ndebian-binary   ", false},
        {"report.desktop", "[Desktop Entry]\n", false},
        {"run.sh", "echo hi\n", false},
        {"x.AppImage", kElf, false},
        {"a.jar", kJar, false},
        {"a.JAR", "", false},
        {"invoice.pdf.exe", kPdf, false},
        {"setup.exe ", "", false}, // trailing blank does not hide the extension
        {"tool.deb", "", false},
        {"tool.rpm", "", false},
        {"script.js", "", false},
        {"invoice.pdf", kPdf, true},
        {"photo.png", kPng, true},
        {"archive.zip", std::string("PK\x03\x04", 4) + "docs/readme.txt", true},
        {"notes.txt", "Meeting at #1 [Desktop Entry] later\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.bytes.substr(0, 8));
        const TPartVerdict verdict = MayOpenPart(c.name, c.bytes);
        EXPECT_EQ(verdict.MayOpen, c.mayOpen);
        if (!c.mayOpen) {
            EXPECT_EQ(verdict.Reason, "Because of the Security Risk, Quillmarsh doesn't allow the "
                                      "opening of Executable files.");
        }
    }
}

TEST(PartSafety, PartFileNamesAreSafeBaseNames) {
    struct TCase {
        std::string name;
        std::string safe;
    };
    const TCase cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"..\\..\\evil.pdf", "evil.pdf"},
        {"/etc/passwd", "passwd"},
        {"a\nb\x1B[31m\tc.pdf", "ab[31mc.pdf"},
        {"..", "attachment"},
        {"", "attachment"},
        {"caf\xE9.pdf", "café.pdf"},
        {"invoice\u202Efdp.sh", "invoice<U+202E>fdp.sh"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SafePartFileName(c.name), c.safe) << c.name;

    const std::string longName = SafePartFileName(std::string(10000, 'n') + ".pdf");
    EXPECT_LE(longName.size(), 200u);
    EXPECT_TRUE(longName.ends_with(".pdf"));
    const std::string longUtf8 = SafePartFileName(std::string(3000, 'x') + "\xC3\xA9\xC3\xA9.pdf");
    EXPECT_TRUE(IsValidUtf8(longUtf8));
}

} // namespace
} // namespace qm
