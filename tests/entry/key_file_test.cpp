// Every form a key file can take, each at the level that judges it: its
// bytes by ParseKeyFile, the file itself (its kind, links, mode, owner and
// access list or DACL) by ReadKeyFile. What Sorvane does with each verdict is
// tested against the built library (tests/library/default_key_test.cpp).
#include "entry/default_key.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarv {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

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
        {"31 characters, no line end", GoodKey.substr(1), KeyFileStatus::WrongLength},
        {"33 characters", GoodKey + "1\n", KeyFileStatus::WrongLength},
        {"33 characters, no line end", GoodKey + "7", KeyFileStatus::WrongLength},
        {"a zero", "0" + GoodKey.substr(1), KeyFileStatus::BadCharacter},
        {"a zero inside", GoodKey.substr(0, 9) + "0" + GoodKey.substr(10), KeyFileStatus::BadCharacter},
        {"a letter", GoodKey.substr(0, 31) + "a", KeyFileStatus::BadCharacter},
        {"a capital letter", GoodKey.substr(0, 4) + "K" + GoodKey.substr(5), KeyFileStatus::BadCharacter},
        {"a NUL", GoodKey.substr(0, 16) + std::string(1, '\0') + GoodKey.substr(17), KeyFileStatus::BadCharacter},
        {"a trailing space", GoodKey + " ", KeyFileStatus::BadCharacter},
        {"a lone CR", GoodKey + "\r", KeyFileStatus::LoneCarriageReturn},
        {"a CR inside", GoodKey.substr(0, 16) + "\r" + GoodKey.substr(16), KeyFileStatus::LoneCarriageReturn},
        {"a leading line end", "\n" + GoodKey, KeyFileStatus::ExtraContent},
        {"two line ends", GoodKey + "\n\n", KeyFileStatus::ExtraContent},
        {"two CRLF line ends", GoodKey + "\r\n\r\n", KeyFileStatus::ExtraContent},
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

struct FileForm {
    const char* what;
    std::function<fs::path(const TempFolder&)> make;
    KeyFileStatus expected;
};

void ExpectVerdicts(const FileForm* begin, const FileForm* end)
{
    for (const FileForm* form = begin; form != end; ++form) {
        const TempFolder folder;
        const fs::path path = form->make(folder);
        DefaultKey key{};
        EXPECT_EQ(ReadKeyFile(path.c_str(), key), form->expected) << form->what;
        if (form->expected == KeyFileStatus::Ok) {
            EXPECT_EQ(std::string(key.begin(), key.end()), GoodKey) << form->what;
        }
    }
}

template <std::size_t N>
void ExpectVerdicts(const FileForm (&forms)[N])
{
    ExpectVerdicts(forms, forms + N);
}

fs::path Key(const TempFolder& folder, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    return folder.Write("default.key", GoodKey + "\n", perms);
}

TEST(KeyFile, EachKindOfFileGetsItsVerdict)
{
    const FileForm forms[] = {
        {"a good file", [](const TempFolder& f) { return Key(f); }, KeyFileStatus::Ok},
        {"missing", [](const TempFolder& f) { return f.path() / "absent.key"; }, KeyFileStatus::Missing},
        {"in a missing folder", [](const TempFolder& f) { return f.path() / "no-folder" / "absent.key"; },
         KeyFileStatus::Missing},
        {"a folder", [](const TempFolder& f) { return f.path(); }, KeyFileStatus::NotRegularFile},
        // Only the first bytes are read; a long file is still judged by them.
        {"4096 digits", [](const TempFolder& f) { return f.Write("long.key", std::string(4096, '5')); },
         KeyFileStatus::WrongLength},
        {"readable by others", [](const TempFolder& f) { return Key(f, fs::perms(0644)); },
         KeyFileStatus::Unprotected},
#ifndef _WIN32
        {"a FIFO",
         [](const TempFolder& f) {
             const fs::path fifo = f.path() / "default.key";
             if (mkfifo(fifo.c_str(), 0600) != 0)
                 throw fs::filesystem_error("mkfifo", fifo, std::error_code(errno, std::generic_category()));
             return fifo;
         },
         KeyFileStatus::NotRegularFile},
        {"a link to a protected file",
         [](const TempFolder& f) {
             fs::create_symlink(Key(f), f.path() / "link.key");
             return f.path() / "link.key";
         },
         KeyFileStatus::Ok},
        {"a link to an unprotected file",
         [](const TempFolder& f) {
             fs::create_symlink(Key(f, fs::perms(0604)), f.path() / "link.key");
             return f.path() / "link.key";
         },
         KeyFileStatus::Unprotected},
        {"a dangling link",
         [](const TempFolder& f) {
             fs::create_symlink(f.path() / "gone.key", f.path() / "link.key");
             return f.path() / "link.key";
         },
         KeyFileStatus::Missing},
        // A name longer than any the system takes is no unreadable file.
        {"a name too long", [](const TempFolder& f) { return f.path() / std::string(300, 'k'); },
         KeyFileStatus::PathTooLong},
#endif
    };
    ExpectVerdicts(forms);
}

#ifdef _WIN32
TEST(KeyFileProtection, NoGroupOfUsersMayReadOrWriteButNamedAccountsMay)
{
    const std::wstring own = L"D:P(A;;FA;;;" + test::CurrentUserSid() + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    const struct {
        const char* what;
        std::wstring sddl;
        const char* group;
    } cases[] = {
        {"the owner, SYSTEM and Administrators", own, nullptr},
        {"Everyone may read", own + L"(A;;FR;;;WD)", "Everyone"},
        {"Authenticated Users may read", own + L"(A;;FR;;;AU)", "Authenticated Users"},
        {"Users may write", own + L"(A;;FW;;;BU)", "Users"},
        {"Guests have every right", own + L"(A;;GA;;;BG)", "Guests"},
        {"Users may read the data only", own + L"(A;;0x1;;;BU)", "Users"},
        {"Everyone may change the DACL", own + L"(A;;WD;;;WD)", "Everyone"},
        {"Everyone may read the permissions only", own + L"(A;;RC;;;WD)", nullptr},
        {"Everyone is denied", own + L"(D;;FA;;;WD)", nullptr},
        {"an entry for Everyone that only files inside inherit", own + L"(A;OIIO;FR;;;WD)", nullptr},
        {"a service account may read", own + L"(A;;FR;;;LS)", nullptr},
        {"a named account may read", own + L"(A;;FR;;;S-1-5-21-1111-2222-3333-1001)", nullptr},
    };
    for (const auto& c : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1,
                                                                         &descriptor, nullptr))
            << c.what;
        const SharingGroup* group = nullptr;
        EXPECT_EQ(CheckKeyFileDacl(descriptor, &group), c.group ? KeyFileStatus::Unprotected : KeyFileStatus::Ok)
            << c.what;
        EXPECT_STREQ(group ? group->Name : nullptr, c.group) << c.what;
        LocalFree(descriptor);
    }

    // A descriptor without a DACL grants everyone everything.
    SECURITY_DESCRIPTOR open;
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    const SharingGroup* group = nullptr;
    EXPECT_EQ(CheckKeyFileDacl(&open, &group), KeyFileStatus::Unprotected);
    EXPECT_STREQ(group ? group->Name : nullptr, "Everyone (the file has no DACL)");
}
#else
TEST(KeyFileProtection, OthersNeitherReadNorWriteAndTheGroupOnlyReads)
{
    const struct {
        const char* what;
        unsigned mode;
        KeyFileStatus expected;
    } cases[] = {
        {"0600", 0600, KeyFileStatus::Ok},
        {"0400", 0400, KeyFileStatus::Ok},
        {"0640", 0640, KeyFileStatus::Ok},
        {"0620", 0620, KeyFileStatus::Unprotected},
        {"0604", 0604, KeyFileStatus::Unprotected},
        {"0602", 0602, KeyFileStatus::Unprotected},
        {"0644", 0644, KeyFileStatus::Unprotected},
        {"0000", 0000, KeyFileStatus::Unreadable},
        {"0200", 0200, KeyFileStatus::Unreadable},
    };
    for (const auto& c : cases) {
        const TempFolder folder;
        DefaultKey key{};
        EXPECT_EQ(ReadKeyFile(Key(folder, fs::perms(c.mode)).c_str(), key), c.expected) << c.what;
    }
}

// setfacl writes the access ACL as an administrator would; the library
// reads it back from the file's extended attribute.
bool SetAcl(const fs::path& file, const std::string& entries)
{
    const std::string command = "setfacl -m '" + entries + "' '" + file.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

TEST(KeyFileProtection, AnAccessAclMayShareTheKeyOnlyAsTheModeWould)
{
    {
        const TempFolder probe;
        if (!SetAcl(Key(probe), "u:65534:r"))
            GTEST_SKIP() << "no ACLs here: setfacl (package acl) is missing or the temporary folder's "
                            "filesystem does not take them";
    }
    const std::string owner = std::to_string(::geteuid());
    const std::string group = std::to_string(::getegid());
    const struct {
        const char* what;
        unsigned mode;
        std::string entries;
        KeyFileStatus expected;
    } cases[] = {
        {"another user may read", 0600, "u:65534:r", KeyFileStatus::SharedByAcl},
        {"another user may read and write, masked to reading", 0600, "u:65534:rw,m::r",
         KeyFileStatus::SharedByAcl},
        {"another group may read", 0600, "g:65534:r", KeyFileStatus::SharedByAcl},
        {"another group may write", 0600, "g:65534:w", KeyFileStatus::Unprotected},
        {"another user may read, masked off", 0600, "u:65534:r,m::-", KeyFileStatus::Ok},
        {"the owner named again", 0600, "u:" + owner + ":r", KeyFileStatus::Ok},
        {"the owning group named again", 0600, "g:" + group + ":r", KeyFileStatus::Ok},
        {"the owning group named again, with a mask that lets it write", 0640, "g:" + group + ":r,m::rw",
         KeyFileStatus::Unprotected},
    };
    for (const auto& c : cases) {
        const TempFolder folder;
        const fs::path file = Key(folder, fs::perms(c.mode));
        ASSERT_TRUE(SetAcl(file, c.entries)) << c.what;
        DefaultKey key{};
        EXPECT_EQ(ReadKeyFile(file.c_str(), key), c.expected) << c.what;
    }
}

constexpr uid_t Nobody = 65534;
constexpr uid_t AnotherUser = 65533;

// The verdict as seen by user Nobody (group Nobody), in a child process.
KeyFileStatus VerdictForNobody(const fs::path& file)
{
    const pid_t child = ::fork();
    if (child == 0) {
        DefaultKey key{};
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
        ::_exit(dropped ? static_cast<int>(ReadKeyFile(file.c_str(), key)) : 255);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        throw std::runtime_error("no verdict from a child running as user " + std::to_string(Nobody));
    return static_cast<KeyFileStatus>(WEXITSTATUS(status));
}

TEST(KeyFileProtection, OnlyTheReaderOrRootOwnsTheKey)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users needs root";
    const TempFolder folder;
    fs::permissions(folder.path(), fs::perms(0755));
    const auto owned = [&](const char* name, uid_t user, gid_t group, unsigned mode) {
        const fs::path file = folder.Write(name, GoodKey, fs::perms(mode));
        if (::chown(file.c_str(), user, group) != 0)
            throw std::runtime_error("chown " + file.string());
        return file;
    };
    DefaultKey key{};
    EXPECT_EQ(ReadKeyFile(owned("nobody.key", Nobody, 0, 0600).c_str(), key), KeyFileStatus::ForeignOwner)
        << "root reading a key of another user's";
    const KeyFileStatus own = VerdictForNobody(owned("own.key", Nobody, Nobody, 0600));
    if (own == KeyFileStatus::Missing || own == KeyFileStatus::Unreadable)
        GTEST_SKIP() << "user " << Nobody << " cannot reach the temporary folder " << folder.path();
    EXPECT_EQ(own, KeyFileStatus::Ok);
    EXPECT_EQ(VerdictForNobody(owned("root.key", 0, Nobody, 0640)), KeyFileStatus::Ok);
    EXPECT_EQ(VerdictForNobody(owned("other.key", AnotherUser, Nobody, 0640)), KeyFileStatus::ForeignOwner);
}

// A folder of these permissions under the test's folder (mode bits as
// given, the sticky bit included, whatever the umask).
fs::path Folder(const fs::path& path, unsigned mode)
{
    fs::create_directories(path);
    fs::permissions(path, fs::perms(mode));
    return path;
}

fs::path KeyIn(const fs::path& folder)
{
    const fs::path key = folder / "default.key";
    test::WriteWithPermissions(key, GoodKey + "\n", fs::perms(0600));
    return key;
}

fs::path LinkTo(const fs::path& target, const fs::path& link)
{
    fs::create_symlink(target, link);
    return link;
}

// A chain of links to the key, n of them.
fs::path Chain(const TempFolder& f, int n)
{
    fs::path next = Key(f);
    for (int i = 0; i < n; ++i)
        next = LinkTo(next.filename(), f.path() / ("link" + std::to_string(i)));
    return next;
}

TEST(KeyFilePlace, EveryFolderUpToTheRootIsOnlyTheOwnersOrRootsToChangeUnlessSticky)
{
    const FileForm forms[] = {
        {"in a folder its group may write", [](const TempFolder& f) { return KeyIn(Folder(f.path() / "d", 0770)); },
         KeyFileStatus::UnsafeFolder},
        {"in a folder others may write", [](const TempFolder& f) { return KeyIn(Folder(f.path() / "d", 0703)); },
         KeyFileStatus::UnsafeFolder},
        {"below a folder its group may write",
         [](const TempFolder& f) {
             Folder(f.path() / "d", 0770);
             return KeyIn(Folder(f.path() / "d" / "inner", 0700));
         },
         KeyFileStatus::UnsafeFolder},
        {"in a sticky folder anyone may write",
         [](const TempFolder& f) { return KeyIn(Folder(f.path() / "d", 01777)); }, KeyFileStatus::Ok},
        {"in a sticky folder its group may write",
         [](const TempFolder& f) { return KeyIn(Folder(f.path() / "d", 01770)); }, KeyFileStatus::Ok},
        // The folders checked are those of the path as resolved.
        {"through the reader's own link, in a folder its group may write",
         [](const TempFolder& f) { return LinkTo(KeyIn(Folder(f.path() / "d", 0770)), f.path() / "link.key"); },
         KeyFileStatus::UnsafeFolder},
        {"through the reader's own link in a folder others may write",
         [](const TempFolder& f) { return LinkTo(Key(f), Folder(f.path() / "d", 0777) / "link.key"); },
         KeyFileStatus::Ok},
        {"through a folder others may write and out of it by ..",
         [](const TempFolder& f) {
             Key(f);
             return Folder(f.path() / "d", 0777) / ".." / "default.key";
         },
         KeyFileStatus::Ok},
        {"through a link to a folder its group may write",
         [](const TempFolder& f) {
             KeyIn(Folder(f.path() / "d", 0770));
             return LinkTo("d", f.path() / "to-d") / "default.key";
         },
         KeyFileStatus::UnsafeFolder},
        {"40 links in a chain", [](const TempFolder& f) { return Chain(f, 40); }, KeyFileStatus::Ok},
        {"41 links in a chain", [](const TempFolder& f) { return Chain(f, 41); }, KeyFileStatus::Unreadable},
        {"a link to itself", [](const TempFolder& f) { return LinkTo("self.key", f.path() / "self.key"); },
         KeyFileStatus::Unreadable},
        {"a file named as a folder", [](const TempFolder& f) { return Key(f) / "default.key"; },
         KeyFileStatus::Missing},
        {"a file named with a slash after it", [](const TempFolder& f) { return fs::path(Key(f).string() + "/"); },
         KeyFileStatus::Missing},
        {"a relative path",
         [](const TempFolder& f) { return fs::relative(Key(f), fs::current_path()); }, KeyFileStatus::Ok},
    };
    ExpectVerdicts(forms);
}

// A folder's ACL is judged by its mask, which the mode's group bits show.
TEST(KeyFilePlace, AFolderWhoseAclLetsAnotherUserWriteIsRefused)
{
    const struct {
        const char* what;
        std::string entries;
        KeyFileStatus expected;
    } cases[] = {
        {"another user may write", "u:65534:rwx", KeyFileStatus::UnsafeFolder},
        {"another group may write", "g:65534:rwx", KeyFileStatus::UnsafeFolder},
        {"another user may write, masked to reading", "u:65534:rwx,m::rx", KeyFileStatus::Ok},
        {"another user may read", "u:65534:rx", KeyFileStatus::Ok},
    };
    for (const auto& c : cases) {
        const TempFolder folder;
        const fs::path key = KeyIn(Folder(folder.path() / "d", 0700));
        if (!SetAcl(key.parent_path(), c.entries))
            GTEST_SKIP() << "no ACLs here: setfacl (package acl) is missing or the temporary folder's "
                            "filesystem does not take them";
        DefaultKey read{};
        EXPECT_EQ(ReadKeyFile(key.c_str(), read), c.expected) << c.what;
    }
}

// Root plants nothing; user Nobody (or another) owns what a user other than
// the reader would own.
TEST(KeyFilePlace, AnotherUsersFolderOrLinkInAFolderOthersMayWriteIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users needs root";
    const TempFolder folder;
    fs::permissions(folder.path(), fs::perms(0755));
    const auto give = [](const fs::path& path, uid_t user) {
        if (::lchown(path.c_str(), user, user) != 0)
            throw std::runtime_error("lchown " + path.string());
        return path;
    };
    const fs::path rootKey = Key(folder);
    const fs::path shared = Folder(folder.path() / "shared", 01777);
    const fs::path open = Folder(folder.path() / "open", 0777);
    const fs::path nobodys = give(Folder(folder.path() / "nobody", 0755), Nobody);
    const struct {
        const char* what;
        fs::path path;
        KeyFileStatus expected;
    } cases[] = {
        {"another user's link in a sticky folder", give(LinkTo(rootKey, shared / "link.key"), Nobody),
         KeyFileStatus::ForeignLink},
        {"another user's link in a folder others may write", give(LinkTo(rootKey, open / "link.key"), Nobody),
         KeyFileStatus::ForeignLink},
        {"another user's link in a folder of root's that only root may write",
         give(LinkTo(rootKey, folder.path() / "link.key"), Nobody), KeyFileStatus::Ok},
        {"another user's link to a folder, in a sticky folder",
         give(LinkTo(folder.path(), shared / "up"), Nobody) / "default.key", KeyFileStatus::ForeignLink},
        {"in another user's folder", KeyIn(nobodys), KeyFileStatus::UnsafeFolder},
        {"another user's link in that user's folder", give(LinkTo(rootKey, nobodys / "link.key"), Nobody),
         KeyFileStatus::ForeignLink},
    };
    for (const auto& c : cases) {
        DefaultKey key{};
        EXPECT_EQ(ReadKeyFile(c.path.c_str(), key), c.expected) << c.what;
    }
    // A key in its owner's own folder, read by that owner.
    const fs::path own = give(KeyIn(Folder(folder.path() / "own", 0700)), Nobody);
    give(own.parent_path(), Nobody);
    const KeyFileStatus verdict = VerdictForNobody(own);
    if (verdict == KeyFileStatus::Missing || verdict == KeyFileStatus::Unreadable)
        GTEST_SKIP() << "user " << Nobody << " cannot reach the temporary folder " << folder.path();
    EXPECT_EQ(verdict, KeyFileStatus::Ok);
}
#endif

TEST(KeyFileStatus, EveryStatusHasADescription)
{
    for (const KeyFileStatus status :
         {KeyFileStatus::Ok, KeyFileStatus::Missing, KeyFileStatus::Unreadable, KeyFileStatus::NotRegularFile,
          KeyFileStatus::Unprotected, KeyFileStatus::ForeignOwner, KeyFileStatus::SharedByAcl,
          KeyFileStatus::WrongLength, KeyFileStatus::BadCharacter, KeyFileStatus::ExtraContent,
          KeyFileStatus::LoneCarriageReturn, KeyFileStatus::ForeignLink, KeyFileStatus::UnsafeFolder,
          KeyFileStatus::PathTooLong})
        EXPECT_STRNE(Describe(status), "cannot be used");
}

} // namespace
} // namespace tarv
