#include "entry/default_key.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarv {
namespace {

namespace fs = std::filesystem;

const std::string GoodKey = "73918264519283746591827364519283";

struct ContentCase {
    const char* what;
    std::string bytes;
    KeyFileStatus expected;
};

TEST(KeyFileContent, AcceptsThirtyTwoDigitsAndOneLineEndOnly)
{
    const ContentCase cases[] = {
        {"bare", GoodKey, KeyFileStatus::Ok},
        {"LF", GoodKey + "\n", KeyFileStatus::Ok},
        {"CRLF", GoodKey + "\r\n", KeyFileStatus::Ok},
        {"empty", "", KeyFileStatus::WrongLength},
        {"only a line end", "\n", KeyFileStatus::WrongLength},
        {"31 characters", GoodKey.substr(0, 31) + "\n", KeyFileStatus::WrongLength},
        {"33 characters", GoodKey + "1\n", KeyFileStatus::WrongLength},
        {"a zero", "0" + GoodKey.substr(1), KeyFileStatus::BadCharacter},
        {"a letter", GoodKey.substr(0, 31) + "a", KeyFileStatus::BadCharacter},
        {"a NUL", GoodKey.substr(0, 16) + std::string(1, '\0') + GoodKey.substr(17), KeyFileStatus::BadCharacter},
        {"a trailing space", GoodKey + " ", KeyFileStatus::BadCharacter},
        {"a lone CR", GoodKey + "\r", KeyFileStatus::LoneCarriageReturn},
        {"a CR inside", GoodKey.substr(0, 16) + "\r" + GoodKey.substr(16), KeyFileStatus::LoneCarriageReturn},
        {"two line ends", GoodKey + "\n\n", KeyFileStatus::ExtraContent},
        {"a second line", GoodKey + "\n" + GoodKey + "\n", KeyFileStatus::ExtraContent},
        {"LF CR", GoodKey + "\n\r", KeyFileStatus::ExtraContent},
    };
    for (const ContentCase& c : cases) {
        DefaultKey key{};
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(ParseKeyFile(bytes, c.bytes.size(), key), c.expected) << c.what;
        if (c.expected == KeyFileStatus::Ok) {
            EXPECT_EQ(std::string(key.begin(), key.end()), GoodKey) << c.what;
        }
    }
}

TEST(KeyFile, ReadsAGoodFileAndNamesWhatIsWrongWithOthers)
{
    const test::TempFolder folder;
    DefaultKey key{};
    EXPECT_EQ(ReadKeyFile(folder.Write("good.key", GoodKey + "\n").c_str(), key), KeyFileStatus::Ok);
    EXPECT_EQ(std::string(key.begin(), key.end()), GoodKey);
    EXPECT_EQ(ReadKeyFile((folder.path() / "absent.key").c_str(), key), KeyFileStatus::Missing);
    EXPECT_EQ(ReadKeyFile((folder.path() / "no-folder" / "absent.key").c_str(), key), KeyFileStatus::Missing);
    EXPECT_EQ(ReadKeyFile(folder.path().c_str(), key), KeyFileStatus::NotRegularFile);
    EXPECT_EQ(ReadKeyFile(folder.Write("long.key", std::string(4096, '5')).c_str(), key),
              KeyFileStatus::WrongLength);
#ifndef _WIN32
    // A name longer than any the system takes is no unreadable file.
    EXPECT_EQ(ReadKeyFile((folder.path() / std::string(300, 'k')).c_str(), key), KeyFileStatus::PathTooLong);
#endif
}

#ifndef _WIN32
TEST(KeyFile, RefusesPermissionsThatExposeTheKey)
{
    using P = fs::perms;
    const struct {
        const char* what;
        fs::perms perms;
        KeyFileStatus expected;
    } cases[] = {
        {"0600", P::owner_read | P::owner_write, KeyFileStatus::Ok},
        {"0400", P::owner_read, KeyFileStatus::Ok},
        {"0640", P::owner_read | P::owner_write | P::group_read, KeyFileStatus::Ok},
        {"0620", P::owner_read | P::owner_write | P::group_write, KeyFileStatus::Unprotected},
        {"0604", P::owner_read | P::owner_write | P::others_read, KeyFileStatus::Unprotected},
        {"0602", P::owner_read | P::owner_write | P::others_write, KeyFileStatus::Unprotected},
        {"0644", P::owner_read | P::owner_write | P::group_read | P::others_read, KeyFileStatus::Unprotected},
        {"0000", P::none, KeyFileStatus::Unreadable},
        {"0200", P::owner_write, KeyFileStatus::Unreadable},
    };
    const test::TempFolder folder;
    for (const auto& c : cases) {
        DefaultKey key{};
        const fs::path file = folder.Write(std::string(c.what) + ".key", GoodKey, c.perms);
        EXPECT_EQ(ReadKeyFile(file.c_str(), key), c.expected) << c.what;
    }
}

TEST(KeyFile, FollowsSymbolicLinksToTheFileTheyName)
{
    const test::TempFolder folder;
    const fs::path target = folder.Write("target.key", GoodKey);
    fs::create_symlink(target, folder.path() / "link.key");
    fs::create_symlink(folder.path() / "gone.key", folder.path() / "dangling.key");
    DefaultKey key{};
    EXPECT_EQ(ReadKeyFile((folder.path() / "link.key").c_str(), key), KeyFileStatus::Ok);
    EXPECT_EQ(ReadKeyFile((folder.path() / "dangling.key").c_str(), key), KeyFileStatus::Missing);
}
#endif

TEST(KeyFileStatus, EveryStatusHasADescription)
{
    for (const KeyFileStatus status :
         {KeyFileStatus::Ok, KeyFileStatus::Missing, KeyFileStatus::Unreadable, KeyFileStatus::NotRegularFile,
          KeyFileStatus::Unprotected, KeyFileStatus::WrongLength, KeyFileStatus::BadCharacter,
          KeyFileStatus::ExtraContent, KeyFileStatus::LoneCarriageReturn, KeyFileStatus::PathTooLong})
        EXPECT_STRNE(Describe(status), "cannot be used");
}

} // namespace
} // namespace tarv
