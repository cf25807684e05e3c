// Temporary folders for tests.
#include "TTempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qm::test {

// Creates the folder from a pattern that mkdtemp fills in place; a failed mkdtemp throws, so a
// constructed object always owns a real folder.
TTempFolder::TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    Path_ = pattern + "/";
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // Errors are dropped, so a file left open or a folder already removed does not make the
    // destructor throw.
    std::filesystem::remove_all(Path_, ignored);
}

void TTempFolder::Write(const std::string& name, const std::string& content) const {
    // Creating the parent folders lets name hold subfolders, as in "a/b/c.txt".
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    std::ofstream out(File(name), std::ios::binary);
    out << content;
}

std::string TTempFolder::Read(const std::string& name) const {
    return ReadPath(File(name));
}

// A file that cannot be opened reads as an empty string.
std::string TTempFolder::ReadPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TTempFolder::Exists(const std::string& name) const {
    return std::filesystem::exists(File(name));
}

} // namespace qm::test
