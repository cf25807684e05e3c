// A private temporary folder, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace qm::test {

class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    // The folder's path, ending with '/'.
    const std::string& Path() const { return Path_; }
    std::string File(const std::string& name) const { return Path_ + name; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    static std::string ReadPath(const std::string& path);

private:
    std::string Path_;
};

} // namespace qm::test
