#include "entry/path_walk.hpp"

#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarv {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

struct WalkCase {
    const char* what;
    std::function<void(const fs::path&)> make; // in the case's folder
    std::string path;                           // from that folder
    std::vector<WalkStatus> stops;              // each resumed until the last
    const char* name;                           // the last name, when the walk ends Ok
    bool throughLink;
    bool swappable;
};

void MakeTree(const fs::path& at)
{
    fs::create_directories(at / "a" / "b");
    std::ofstream(at / "a" / "b" / "f") << "x";
}

// A folder that others may write, not sticky, holding the running user's link.
void MakeOpenFolder(const fs::path& at)
{
    MakeTree(at);
    fs::create_directory(at / "open");
    fs::permissions(at / "open", fs::perms::all);
    fs::create_directory_symlink(at / "a", at / "open" / "l");
    fs::create_directory(at / "open" / "sub");
}

TEST(PathWalk, StopsWhereARuleOrAFailureStopsItAndResumesFromThere)
{
    const WalkCase cases[] = {
        {"a file", MakeTree, "a/b/f", {WalkStatus::Ok}, "f", false, false},
        {"a missing last name", MakeTree, "a/b/new", {WalkStatus::Ok}, "new", false, false},
        {"a missing folder, told once", MakeTree, "a/x/f", {WalkStatus::MissingFolder, WalkStatus::Failed},
         nullptr, false, false},
        {"a file on the way", MakeTree, "a/b/f/g", {WalkStatus::Failed}, nullptr, false, false},
        {"a trailing '.'", MakeTree, "a/b/.", {WalkStatus::Ok}, ".", false, false},
        {"a link as the last name",
         [](const fs::path& at) {
             MakeTree(at);
             fs::create_symlink("a/b/f", at / "l");
         },
         "l", {WalkStatus::Ok}, "f", true, false},
        {"a link on the way",
         [](const fs::path& at) {
             MakeTree(at);
             fs::create_directory_symlink(at / "a", at / "l");
         },
         "l/b/f", {WalkStatus::Ok}, "f", false, false},
        {"a last link whose text ends in '/'",
         [](const fs::path& at) {
             MakeTree(at);
             fs::create_symlink("a/b/", at / "l");
         },
         "l", {WalkStatus::LinkToFolder, WalkStatus::Ok}, ".", true, false},
        {"a link in a folder others may write", MakeOpenFolder, "open/l/b/f",
         {WalkStatus::SwappableLink, WalkStatus::Ok}, "f", false, true},
        {"a folder others may write on the way", MakeOpenFolder, "open/sub/g", {WalkStatus::Ok}, "g", false, true},
        {"the last name's own folder, others may write", MakeOpenFolder, "open/g", {WalkStatus::Ok}, "g", false,
         false},
        {"links in a loop",
         [](const fs::path& at) {
             fs::create_symlink("m", at / "l");
             fs::create_symlink("l", at / "m");
         },
         "l", {WalkStatus::TooManyLinks}, nullptr, false, false},
        {"a name longer than the system takes", MakeTree, "a/" + std::string(NAME_MAX + 1, 'n'),
         {WalkStatus::PathTooLong}, nullptr, false, false},
    };
    for (const WalkCase& c : cases) {
        const TempFolder folder;
        c.make(folder.path());
        const std::string path = (folder.path() / c.path).string();
        std::vector<char> room(path.size() + 1 + PATH_MAX);
        PathWalk walk(room.data(), room.size());
        WalkStatus status = walk.Begin(path.c_str());
        for (std::size_t stop = 0; stop < c.stops.size(); ++stop) {
            ASSERT_EQ(status, c.stops[stop]) << c.what << ", stop " << stop;
            if (stop + 1 < c.stops.size())
                status = walk.Resume();
        }
        if (status != WalkStatus::Ok)
            continue;
        EXPECT_STREQ(walk.Name(), c.name) << c.what;
        EXPECT_EQ(walk.ThroughLink(), c.throughLink) << c.what;
        EXPECT_EQ(walk.PassedSwappableFolder(), c.swappable) << c.what;
    }
}

TEST(PathWalk, AFolderMadeAfterItWasToldMissingIsWalked)
{
    const TempFolder folder;
    MakeTree(folder.path());
    const std::string path = (folder.path() / "a/x/y/f").string();
    std::vector<char> room(path.size() + 1 + PATH_MAX);
    PathWalk walk(room.data(), room.size());
    WalkStatus status = walk.Begin(path.c_str());
    for (const char* missing : {"x", "y"}) {
        ASSERT_EQ(status, WalkStatus::MissingFolder);
        EXPECT_STREQ(walk.Name(), missing);
        ASSERT_EQ(::mkdirat(walk.Folder(), walk.Name(), 0700), 0);
        status = walk.Resume();
    }
    ASSERT_EQ(status, WalkStatus::Ok);
    EXPECT_STREQ(walk.Name(), "f");
    EXPECT_TRUE(fs::is_directory(folder.path() / "a/x/y"));
}

TEST(PathWalk, AnotherUsersLinkInAFolderOthersMayWriteIsNotFollowed)
{
    const TempFolder folder;
    MakeOpenFolder(folder.path());
    const fs::path link = folder.path() / "open" / "l";
    // Only root can give a link to another user.
    if (::lchown(link.c_str(), 65534, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    const std::string path = (link / "b" / "f").string();
    std::vector<char> room(path.size() + 1 + PATH_MAX);
    PathWalk walk(room.data(), room.size());
    EXPECT_EQ(walk.Begin(path.c_str()), WalkStatus::ForeignLink);
    EXPECT_STREQ(walk.Name(), "l");
    // Resuming takes the same link again, and stops there again.
    EXPECT_EQ(walk.Resume(), WalkStatus::ForeignLink);
}

} // namespace
} // namespace tarv
