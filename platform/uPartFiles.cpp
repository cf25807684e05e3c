// The private part files (placeholder until they are built).
#include "platform/uPartFiles.h"

#include <stdexcept>

namespace qm {

// Only the base is kept here; nothing on disk is touched.
TPartFiles::TPartFiles(std::string base) : Base_(std::move(base)) {}
TPartFiles::~TPartFiles() = default;

std::string TPartFiles::Write(std::string_view, std::string_view) {
    throw std::runtime_error("not built yet");
}
void TPartFiles::RemoveAll() {}
void RemoveStalePartFolders(const std::string&) {}

// The verdict is exactly MayOpenPart's for the same name and first bytes; nothing is added or
// overridden here.
TPartVerdict JudgePartToOpen(std::string_view name, std::string_view firstBytes) {
    return MayOpenPart(name, firstBytes);
}

bool OpenWithDesktop(const std::string&, std::string& error) {
    error = "not built yet";
    return false;
}

} // namespace qm
