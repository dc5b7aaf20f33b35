// "#DEFAULT": the key file named by TARV_DEFAULT_KEY_FILE, in its good and
// bad forms, and how the library keeps it. The library reads the variable
// once, at its first "#DEFAULT" call, so every case here calls a fresh load
// of its own (FreshLibrary), as a new host process would.
#include "library/library.hpp"
#include "support/environment.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tarv::test {
namespace {

namespace fs = std::filesystem;

// 32 digits with no 0 among them: a 0 in a key would leave the bytes at its position as they are.
const std::string DefaultDigits = "58213697452183697425813697425813";
const std::string Text = "Default keys never pass a symbol through: 0-9, A-Z and ' '.";

// Gets the expected text by passing the digits themselves as the key, so that the tests compare
// two routes to one cipher and need no stored cipher text.
std::string UnderOwnKey(const std::string& digits, const char* mode = "#ENCRYPT")
{
    return CallSorvane(Text, mode, digits.c_str()).text;
}

TEST(DefaultKey, EnciphersLikeTheSameKeyPassedDirectly)
{
    const TempFolder folder;
    // The file ends in one newline, which is accepted; the two newlines of the "more than one
    // line" case below are not.
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", DefaultDigits + "\n"));
    const FreshLibrary library(folder.path());
    const Outcome cipher = library.Call(Text, "#ENCRYPT", "#DEFAULT");
    EXPECT_EQ(cipher.result, TARV_OK);
    EXPECT_EQ(cipher.text, UnderOwnKey(DefaultDigits));
    const Outcome plain = library.Call(cipher.text, "#DECRYPT", "#DEFAULT");
    EXPECT_EQ(plain.result, TARV_OK);
    // The round trip gives capitals, because enciphering turns small letters into capitals and
    // deciphering can't bring them back.
    EXPECT_EQ(plain.text, "DEFAULT KEYS NEVER PASS A SYMBOL THROUGH: 0-9, A-Z AND ' '.");
}

// One key file per reason for refusing it (every form of file and its
// verdict are tabled in tests/entry/key_file_test.cpp).
TEST(DefaultKey, EveryRefusalReturnsTwoAndLeavesTheBufferUntouched)
{
    const TempFolder folder;
    // Each entry spoils one thing. Without its first digit but with a newline, the short key still
    // fills 32 bytes yet holds only 31 digits; with "x" in place of that digit, the length stays
    // right and only the character is wrong.
    std::vector<std::pair<const char*, fs::path>> refused = {
        {"missing", folder.path() / "absent.key"},
        {"not a regular file", folder.path()},
        {"wrong length", folder.Write("short.key", DefaultDigits.substr(1) + "\n")},
        {"bad character", folder.Write("letter.key", "x" + DefaultDigits.substr(1))},
        {"more than one line", folder.Write("two-lines.key", DefaultDigits + "\n\n")},
        {"path too long", folder.path() / std::string(5000, 'k')},
        {"unprotected", folder.Write("world-readable.key", DefaultDigits, fs::perms(0604))},
#ifndef _WIN32
        {"unreadable", folder.Write("withdrawn.key", DefaultDigits, fs::perms(0))},
#endif
    };
#ifndef _WIN32
    const fs::path shared = folder.Write("shared.key", DefaultDigits, fs::perms(0600));
    const std::string share = "setfacl -m u:65534:r '" + shared.string() + "' 2>/dev/null";
    // The case joins the table only if setfacl succeeds, so a system without the tool, or a file
    // system without such lists, runs the other cases alone.
    if (std::system(share.c_str()) == 0)
        refused.emplace_back("shared by an ACL", shared);
    const fs::path foreign = folder.Write("foreign.key", DefaultDigits, fs::perms(0600));
    // Giving a file to another user takes root's rights, so other users run without this case.
    if (::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0)
        refused.emplace_back("owned by another user", foreign);
    const fs::path groupWritable = folder.path() / "group-writable";
    fs::create_directory(groupWritable);
    fs::permissions(groupWritable, fs::perms(0770));
    // The key file is like the good ones; only its folder differs, where a member of the group
    // could put another file in its place.
    refused.emplace_back("in a folder its group may write", folder.Write("group-writable/default.key", DefaultDigits));
    // Another user's link to a key of root's, in a folder anyone may add to.
    const fs::path sticky = folder.path() / "sticky";
    fs::create_directory(sticky);
    // Set after creation, because the mode of a new folder is cut by the umask.
    fs::permissions(sticky, fs::perms(01777));
    const fs::path planted = sticky / "planted.key";
    fs::create_symlink(folder.Write("root.key", DefaultDigits), planted);
    // lchown changes the owner of the link itself; chown would follow it and give away root.key
    // instead.
    if (::geteuid() == 0 && ::lchown(planted.c_str(), 65534, 65534) == 0)
        refused.emplace_back("through another user's link in a sticky folder", planted);
#endif
    for (const auto& [what, path] : refused) {
        const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", path);
        // Declared before the library, so that the folder is removed only after the library is
        // gone.
        const TempFolder own;
        const FreshLibrary library(own.path());
        // Both modes call the same load, so the second call shows that a refusal is repeated after
        // an earlier one.
        for (const char* mode : {"#ENCRYPT", "#DECRYPT"}) {
            const Outcome outcome = library.Call(Text, mode, "#DEFAULT");
            EXPECT_EQ(outcome.result, TARV_NO_DEFAULT_KEY) << what;
            EXPECT_EQ(outcome.text, Text) << what;
        }
        // An empty text is refused too: a call with nothing to encipher still reports the absent
        // key.
        EXPECT_EQ(library.Call("", "#ENCRYPT", "#DEFAULT").result, TARV_NO_DEFAULT_KEY) << what;
    }
}

#ifndef _WIN32
// Nobody else may rename a file out of a sticky folder such as /tmp, nor
// change a link of the reader's own there.
TEST(DefaultKey, IsUsedInASharedStickyFolderAndThroughTheReadersOwnLinkThere)
{
    const TempFolder folder;
    const fs::path sticky = folder.path() / "sticky";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms(01777));
    // Written by the user who runs the test, as is the link below, so the owner of file, link and
    // reader is the same; that sets this case apart from the planted link refused above.
    const fs::path key = folder.Write("sticky/default.key", DefaultDigits);
    fs::create_symlink(key, sticky / "link.key");
    for (const fs::path& path : {key, sticky / "link.key"}) {
        const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", path);
        const TempFolder own;
        const Outcome outcome = FreshLibrary(own.path()).Call(Text, "#ENCRYPT", "#DEFAULT");
        EXPECT_EQ(outcome.result, TARV_OK) << path;
        EXPECT_EQ(outcome.text, UnderOwnKey(DefaultDigits)) << path;
    }
}
#endif

// The variable stays the same and only the file appears between the calls, so the second call
// succeeds only if the library has not kept the first failure.
TEST(DefaultKey, AKeyProvisionedAfterAFailedCallIsFoundByTheNextCall)
{
    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.path() / "later.key");
    const FreshLibrary library(folder.path());
    EXPECT_EQ(library.Call(Text, "#ENCRYPT", "#DEFAULT").result, TARV_NO_DEFAULT_KEY);
    folder.Write("later.key", DefaultDigits);
    const Outcome outcome = library.Call(Text, "#ENCRYPT", "#DEFAULT");
    EXPECT_EQ(outcome.result, TARV_OK);
    EXPECT_EQ(outcome.text, UnderOwnKey(DefaultDigits));
}

TEST(DefaultKey, IsReadOnceAndKeptWhenItsFileGoesOrTheVariableChanges)
{
    const TempFolder folder;
    const fs::path first = folder.Write("first.key", DefaultDigits);
    // A valid key unlike the first, so that a second reading would show as a different cipher
    // text.
    const std::string otherDigits = "99999999999999999999999999999999";
    const fs::path second = folder.Write("second.key", otherDigits);
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", first);
    const FreshLibrary library(folder.path());
    ASSERT_EQ(library.Call(Text, "#ENCRYPT", "#DEFAULT").result, TARV_OK);
    // With the file gone, a library that read it again would return TARV_NO_DEFAULT_KEY here.
    fs::remove(first);
    const Outcome kept = library.Call(Text, "#ENCRYPT", "#DEFAULT");
    EXPECT_EQ(kept.result, TARV_OK);
    EXPECT_EQ(kept.text, UnderOwnKey(DefaultDigits));
    // Now the variable names a good file again, so a new reading would succeed, but with the
    // nines; the text under the first digits shows that the kept key is still in use.
    SetVariable("TARV_DEFAULT_KEY_FILE", second);
    EXPECT_EQ(library.Call(Text, "#ENCRYPT", "#DEFAULT").text, UnderOwnKey(DefaultDigits));
}

TEST(DefaultKey, OnlyTheExactLiteralSelectsIt)
{
    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", DefaultDigits));
    for (const char* key : {"#default", "#DEFAULT ", " #DEFAULT", "#DEFAULTS"})
        EXPECT_EQ(CallSorvane(Text, "#ENCRYPT", key).text, UnderOwnKey(key)) << key;
}

} // namespace
} // namespace tarv::test
