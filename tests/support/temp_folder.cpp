#include "support/temp_folder.hpp"

#include "support/files.hpp"

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>

namespace tarv::test {

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
                             ("tarv-test-" + std::to_string(stamp) + "-" + std::to_string(random()) + "-" +
                              std::to_string(counter++));
        if (fs::create_directory(candidate)) {
            // Key files are refused in a folder its group may write, which
            // a umask of 002 would make.
            fs::permissions(candidate, fs::perms::owner_all);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                        ignored);
    fs::remove_all(path_, ignored);
}

fs::path TempFolder::Write(std::string_view name, std::string_view bytes, fs::perms perms) const
{
    const fs::path file = path_ / fs::path(std::string(name));
    WriteWithPermissions(file, bytes, perms);
    return file;
}

} // namespace tarv::test
