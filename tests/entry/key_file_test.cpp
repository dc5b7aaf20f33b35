// Every form a key file can take, each at the level that judges it: its
// bytes by ParseKeyFile, the file itself (its kind, links, mode, owner and
// access list or DACL) by ReadKeyFile. What Sorvane does with each verdict is
// tested against the built library (tests/library/default_key_test.cpp).
#include "entry/default_key.hpp"
#include "support/environment.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
        EXPECT_EQ(IsFormStatus(c.expected), c.expected != KeyFileStatus::Ok) << c.what;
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
// An account of the running user's own machine or domain: relative ID 500
// is its built-in Administrator, a single account; 513 its group of all
// users (None, Domain Users).
std::wstring SiblingAccount(unsigned relativeId)
{
    const std::wstring user = test::CurrentUserSid();
    return user.substr(0, user.rfind(L'-') + 1) + std::to_wstring(relativeId);
}

KeyFileStatus VerdictOn(const std::wstring& sddl, SharingGroup& group)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        throw std::runtime_error("a security descriptor that does not parse");
    const KeyFileStatus status = CheckKeyFileDacl(descriptor, &group);
    LocalFree(descriptor);
    return status;
}

TEST(KeyFileProtection, OnlyTheOwnerSystemAdministratorsAndSingleAccountsMayHoldRights)
{
    const std::wstring user = test::CurrentUserSid();
    const std::wstring dacl = L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    const std::wstring own = L"O:" + user + dacl;
    const std::wstring admin = SiblingAccount(500);
    const struct {
        const char* what;
        std::wstring sddl;
        KeyFileStatus expected;
        const char* group; // the SID named; null when none is
    } cases[] = {
        {"the owner, SYSTEM and Administrators", own, KeyFileStatus::Ok, nullptr},
        {"Everyone may read", own + L"(A;;FR;;;WD)", KeyFileStatus::Unprotected, "S-1-1-0"},
        {"Authenticated Users may read", own + L"(A;;FR;;;AU)", KeyFileStatus::Unprotected, "S-1-5-11"},
        {"Users may write", own + L"(A;;FW;;;BU)", KeyFileStatus::Unprotected, "S-1-5-32-545"},
        {"Guests have every right", own + L"(A;;GA;;;BG)", KeyFileStatus::Unprotected, "S-1-5-32-546"},
        {"Users may read the data only", own + L"(A;;0x1;;;BU)", KeyFileStatus::Unprotected, "S-1-5-32-545"},
        {"Users may append only", own + L"(A;;0x4;;;BU)", KeyFileStatus::Unprotected, "S-1-5-32-545"},
        {"Users may execute only", own + L"(A;;0x20;;;BU)", KeyFileStatus::Unprotected, "S-1-5-32-545"},
        {"Everyone may delete", own + L"(A;;SD;;;WD)", KeyFileStatus::Unprotected, "S-1-1-0"},
        {"Everyone may change the DACL", own + L"(A;;WD;;;WD)", KeyFileStatus::Unprotected, "S-1-1-0"},
        {"Everyone may take ownership", own + L"(A;;WO;;;WD)", KeyFileStatus::Unprotected, "S-1-1-0"},
        {"Everyone may read generically", own + L"(A;;GR;;;WD)", KeyFileStatus::Unprotected, "S-1-1-0"},
        {"INTERACTIVE may read", own + L"(A;;FR;;;IU)", KeyFileStatus::Unprotected, "S-1-5-4"},
        {"LOCAL may read", own + L"(A;;FR;;;S-1-2-0)", KeyFileStatus::Unprotected, "S-1-2-0"},
        {"CONSOLE LOGON may read", own + L"(A;;FR;;;S-1-2-1)", KeyFileStatus::Unprotected, "S-1-2-1"},
        {"NETWORK may read", own + L"(A;;FR;;;NU)", KeyFileStatus::Unprotected, "S-1-5-2"},
        {"ANONYMOUS LOGON may read", own + L"(A;;FR;;;AN)", KeyFileStatus::Unprotected, "S-1-5-7"},
        {"ALL APPLICATION PACKAGES may read", own + L"(A;;FR;;;S-1-15-2-1)", KeyFileStatus::Unprotected,
         "S-1-15-2-1"},
        {"Power Users may read", own + L"(A;;FR;;;PU)", KeyFileStatus::Unprotected, "S-1-5-32-547"},
        {"WRITE RESTRICTED may read", own + L"(A;;FR;;;S-1-5-33)", KeyFileStatus::Unprotected, "S-1-5-33"},
        {"a builtin group may read", own + L"(A;;FR;;;S-1-5-32-555)", KeyFileStatus::Unprotected, "S-1-5-32-555"},
        {"a group of the domain may read", own + L"(A;;FR;;;" + SiblingAccount(513) + L")",
         KeyFileStatus::Unprotected, nullptr},
        {"an account that cannot be looked up may read", own + L"(A;;FR;;;S-1-5-21-1111-2222-3333-1001)",
         KeyFileStatus::Unprotected, "S-1-5-21-1111-2222-3333-1001"},
        {"a group after allowed entries", own + L"(A;;FR;;;LS)(A;;FR;;;" + admin + L")(A;;FR;;;BU)",
         KeyFileStatus::Unprotected, "S-1-5-32-545"},
        {"Everyone may read the permissions and attributes only", own + L"(A;;0x120080;;;WD)", KeyFileStatus::Ok,
         nullptr},
        {"Everyone is denied", own + L"(D;;FA;;;WD)", KeyFileStatus::Ok, nullptr},
        {"an entry for Everyone that only files inside inherit", own + L"(A;OIIO;FR;;;WD)", KeyFileStatus::Ok,
         nullptr},
        {"a service account may read", own + L"(A;;FR;;;LS)", KeyFileStatus::Ok, nullptr},
        {"a named account may read", own + L"(A;;FR;;;" + admin + L")", KeyFileStatus::Ok, nullptr},
        {"owned by SYSTEM", L"O:SY" + dacl, KeyFileStatus::Ok, nullptr},
        {"owned by Administrators", L"O:BA" + dacl, KeyFileStatus::Ok, nullptr},
        {"owned by another account", L"O:" + admin + dacl, KeyFileStatus::ForeignOwner, nullptr},
        {"owned by Users", L"O:BU" + dacl, KeyFileStatus::ForeignOwner, nullptr},
        {"owned by Everyone, who may read", L"O:WD" + dacl + L"(A;;FR;;;WD)", KeyFileStatus::ForeignOwner, nullptr},
        {"no owner", dacl, KeyFileStatus::ForeignOwner, nullptr},
    };
    for (const auto& c : cases) {
        SharingGroup group;
        EXPECT_EQ(VerdictOn(c.sddl, group), c.expected) << c.what;
        if (c.expected != KeyFileStatus::Unprotected) {
            EXPECT_STREQ(group.Sid, "") << c.what;
            continue;
        }
        EXPECT_STRNE(group.Name, "") << c.what;
        if (c.group != nullptr) {
            EXPECT_STREQ(group.Sid, c.group) << c.what;
        }
    }
}

TEST(KeyFileProtection, NamesTheGroupAsPeopleKnowIt)
{
    const std::wstring own = L"O:" + test::CurrentUserSid() + L"D:P(A;;FA;;;SY)";
    const struct {
        std::wstring sddl;
        const char* name;
    } cases[] = {
        {own + L"(A;;FR;;;WD)", "Everyone"},
        {own + L"(A;;FR;;;PU)", "Power Users"},
        {own + L"(A;;FR;;;S-1-5-21-1111-2222-3333-1001)", "an unknown account (taken for a group)"},
    };
    for (const auto& c : cases) {
        SharingGroup group;
        EXPECT_EQ(VerdictOn(c.sddl, group), KeyFileStatus::Unprotected) << c.name;
        EXPECT_STREQ(group.Name, c.name);
    }

    // A descriptor without a DACL grants everyone everything.
    SECURITY_DESCRIPTOR open;
    PSID user = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(test::CurrentUserSid().c_str(), &user));
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, user, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    SharingGroup group;
    EXPECT_EQ(CheckKeyFileDacl(&open, &group), KeyFileStatus::Unprotected);
    EXPECT_STREQ(group.Name, "Everyone (the file has no DACL)");
    EXPECT_STREQ(group.Sid, "S-1-1-0");
    LocalFree(user);
}

// An allowing object entry: header, mask, flags, the GUIDs that the flags
// announce, then the SID.
std::vector<unsigned char> ObjectEntry(ACCESS_MASK mask, int guids, PSID sid)
{
    constexpr DWORD present[] = {0, ACE_OBJECT_TYPE_PRESENT,
                                 ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT};
    const DWORD sidSize = GetLengthSid(sid);
    const std::size_t size = sizeof(ACE_HEADER) + 2 * sizeof(DWORD) + guids * sizeof(GUID) + sidSize;
    std::vector<unsigned char> entry(size, 0x5a);
    ACE_HEADER header{ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, static_cast<WORD>(size)};
    std::memcpy(entry.data(), &header, sizeof header);
    std::memcpy(entry.data() + sizeof header, &mask, sizeof mask);
    std::memcpy(entry.data() + sizeof header + sizeof mask, &present[guids], sizeof(DWORD));
    std::memcpy(entry.data() + size - sidSize, sid, sidSize);
    return entry;
}

// SDDL strings cannot give object entries under every system; each is
// judged by the SID after its GUIDs.
TEST(KeyFileProtection, ObjectEntriesAreJudgedByTheirSid)
{
    PSID user = nullptr;
    PSID everyone = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(test::CurrentUserSid().c_str(), &user));
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-1-0", &everyone));
    for (int guids = 0; guids <= 2; ++guids) {
        for (const auto& [sid, expected] :
             {std::pair{everyone, KeyFileStatus::Unprotected}, std::pair{user, KeyFileStatus::Ok}}) {
            alignas(8) unsigned char room[512];
            auto* dacl = reinterpret_cast<PACL>(room);
            std::vector<unsigned char> entry = ObjectEntry(FILE_GENERIC_READ, guids, sid);
            ASSERT_TRUE(InitializeAcl(dacl, sizeof room, ACL_REVISION_DS));
            ASSERT_TRUE(AddAccessAllowedAce(dacl, ACL_REVISION_DS, FILE_ALL_ACCESS, user));
            ASSERT_TRUE(AddAce(dacl, ACL_REVISION_DS, MAXDWORD, entry.data(), static_cast<DWORD>(entry.size())));
            SECURITY_DESCRIPTOR descriptor;
            ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
            ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, user, FALSE));
            ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE));
            SharingGroup group;
            EXPECT_EQ(CheckKeyFileDacl(&descriptor, &group), expected) << guids << " GUIDs";
            EXPECT_STREQ(group.Sid, expected == KeyFileStatus::Ok ? "" : "S-1-1-0") << guids << " GUIDs";
        }
    }
    LocalFree(everyone);
    LocalFree(user);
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
         KeyFileStatus::UnsafeWay},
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

// A folder the path passes before a link leads elsewhere: whoever may write
// it could swap the link, or the folder holding it, for one of their own,
// whoever owns the link that is there now.
TEST(KeyFilePlace, EveryFolderOnTheWayIsTheReadersOrRootsToChangeUnlessSticky)
{
    const FileForm forms[] = {
        {"the reader's own link in a folder its group may write",
         [](const TempFolder& f) { return LinkTo(Key(f), Folder(f.path() / "d", 0770) / "link.key"); },
         KeyFileStatus::UnsafeWay},
        {"the reader's own link in a sticky folder anyone may write",
         [](const TempFolder& f) { return LinkTo(Key(f), Folder(f.path() / "d", 01777) / "link.key"); },
         KeyFileStatus::Ok},
        {"the reader's own link to the key's folder, in a folder others may write",
         [](const TempFolder& f) {
             Key(f);
             return LinkTo(f.path(), Folder(f.path() / "d", 0777) / "up") / "default.key";
         },
         KeyFileStatus::UnsafeWay},
        {"the reader's own link in a safe folder below a folder others may write",
         [](const TempFolder& f) {
             Folder(f.path() / "d", 0777);
             return LinkTo(Key(f), Folder(f.path() / "d" / "inner", 0755) / "link.key");
         },
         KeyFileStatus::UnsafeWay},
        {"a safe link that leads to a link in a folder others may write",
         [](const TempFolder& f) {
             const fs::path swappable = LinkTo(Key(f), Folder(f.path() / "d", 0777) / "link.key");
             return LinkTo(swappable, f.path() / "first.key");
         },
         KeyFileStatus::UnsafeWay},
        {"the reader's own links in a safe folder",
         [](const TempFolder& f) { return LinkTo("link0", Chain(f, 1).parent_path() / "link1"); },
         KeyFileStatus::Ok},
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

// The path in force and what chose it, as "tarv key-check" tells it: the
// variable only when it is set and not empty.
TEST(DefaultKeyPath, TheVariableChoosesThePathOnlyWhenSetAndNotEmpty)
{
    KeyPath room;
    KeyPathChoice choice;
    {
        const test::ScopedVariable set("TARV_DEFAULT_KEY_FILE", "chosen.key");
        const NativePathChar* path = DefaultKeyPath(room, choice);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(fs::path(path), fs::path("chosen.key"));
        EXPECT_EQ(choice, KeyPathChoice::Variable);
    }
    for (const bool unset : {false, true}) {
        const test::ScopedVariable empty("TARV_DEFAULT_KEY_FILE", "");
        if (unset)
            test::UnsetVariable("TARV_DEFAULT_KEY_FILE");
        const NativePathChar* path = DefaultKeyPath(room, choice);
        ASSERT_NE(path, nullptr) << (unset ? "unset" : "empty");
        EXPECT_NE(fs::path(path), fs::path("chosen.key"));
        EXPECT_EQ(choice, KeyPathChoice::Installation) << (unset ? "unset" : "empty");
    }
}

TEST(KeyFileStatus, EveryStatusHasADescription)
{
    for (const KeyFileStatus status :
         {KeyFileStatus::Ok, KeyFileStatus::Missing, KeyFileStatus::Unreadable, KeyFileStatus::NotRegularFile,
          KeyFileStatus::Unprotected, KeyFileStatus::ForeignOwner, KeyFileStatus::SharedByAcl,
          KeyFileStatus::WrongLength, KeyFileStatus::BadCharacter, KeyFileStatus::ExtraContent,
          KeyFileStatus::LoneCarriageReturn, KeyFileStatus::ForeignLink, KeyFileStatus::UnsafeFolder,
          KeyFileStatus::UnsafeWay,
          KeyFileStatus::PathTooLong})
        EXPECT_STRNE(Describe(status), "cannot be used");
}

} // namespace
} // namespace tarv
