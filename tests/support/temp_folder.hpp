// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarv::test {

class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }

    // Writes a file of exactly these bytes with these permissions (see
    // WriteWithPermissions) and returns its path.
    std::filesystem::path Write(std::string_view name, std::string_view bytes,
                                std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write) const;

private:
    std::filesystem::path path_;
};

} // namespace tarv::test
