// "#DEFAULT": the key file named by TARV_DEFAULT_KEY_FILE, in its good and
// bad forms, and how the library keeps it. Each test uses a fresh path,
// since the library keeps the key of the last good path it read.
#include "library/library.hpp"
#include "support/environment.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarv::test {
namespace {

namespace fs = std::filesystem;

const std::string DefaultDigits = "58213697452183697425813697425813";
const std::string Text = "Default keys never pass a symbol through: 0-9, A-Z and ' '.";

std::string UnderOwnKey(const std::string& digits, const char* mode = "#ENCRYPT")
{
    return CallSorvane(Text, mode, digits.c_str()).text;
}

TEST(DefaultKey, EachAcceptedFormEnciphersLikeTheSameKeyPassedDirectly)
{
    for (const std::string& content : {DefaultDigits, DefaultDigits + "\n", DefaultDigits + "\r\n"}) {
        const TempFolder folder;
        const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", content));
        const Outcome cipher = CallSorvane(Text, "#ENCRYPT", "#DEFAULT");
        EXPECT_EQ(cipher.result, TARV_OK);
        EXPECT_EQ(cipher.text, UnderOwnKey(DefaultDigits));
        const Outcome plain = CallSorvane(cipher.text, "#DECRYPT", "#DEFAULT");
        EXPECT_EQ(plain.result, TARV_OK);
        EXPECT_EQ(plain.text, "DEFAULT KEYS NEVER PASS A SYMBOL THROUGH: 0-9, A-Z AND ' '.");
    }
}

TEST(DefaultKey, AnUnusableSettingReturnsTwoAndLeavesTheBufferUntouched)
{
    const TempFolder folder;
    const fs::path unusable[] = {
        folder.path() / "absent.key",
        folder.Write("short.key", DefaultDigits.substr(1) + "\n"),
        folder.Write("letter.key", "x" + DefaultDigits.substr(1)),
        folder.Write("two-lines.key", DefaultDigits + "\n\n"),
        folder.path(),
#ifndef _WIN32
        folder.Write("world-readable.key", DefaultDigits,
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read),
#endif
    };
    for (const fs::path& path : unusable) {
        const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", path);
        for (const char* mode : {"#ENCRYPT", "#DECRYPT"}) {
            const Outcome outcome = CallSorvane(Text, mode, "#DEFAULT");
            EXPECT_EQ(outcome.result, TARV_NO_DEFAULT_KEY) << path;
            EXPECT_EQ(outcome.text, Text) << path;
        }
        char none[] = "";
        EXPECT_EQ(LoadedSorvane()(none, 0, "#ENCRYPT", "#DEFAULT"), TARV_NO_DEFAULT_KEY) << path;
    }
}

TEST(DefaultKey, AKeyProvisionedAfterAFailedCallIsFoundByTheNextCall)
{
    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.path() / "later.key");
    EXPECT_EQ(CallSorvane(Text, "#ENCRYPT", "#DEFAULT").result, TARV_NO_DEFAULT_KEY);
    folder.Write("later.key", DefaultDigits);
    const Outcome outcome = CallSorvane(Text, "#ENCRYPT", "#DEFAULT");
    EXPECT_EQ(outcome.result, TARV_OK);
    EXPECT_EQ(outcome.text, UnderOwnKey(DefaultDigits));
}

TEST(DefaultKey, IsKeptWhileThePathStaysTheSameAndReadAfreshWhenItChanges)
{
    const TempFolder folder;
    const fs::path first = folder.Write("first.key", DefaultDigits);
    const std::string otherDigits = "99999999999999999999999999999999";
    const fs::path second = folder.Write("second.key", otherDigits);
    {
        const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", first);
        ASSERT_EQ(CallSorvane(Text, "#ENCRYPT", "#DEFAULT").result, TARV_OK);
        fs::remove(first);
        const Outcome kept = CallSorvane(Text, "#ENCRYPT", "#DEFAULT");
        EXPECT_EQ(kept.result, TARV_OK);
        EXPECT_EQ(kept.text, UnderOwnKey(DefaultDigits));
    }
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", second);
    EXPECT_EQ(CallSorvane(Text, "#ENCRYPT", "#DEFAULT").text, UnderOwnKey(otherDigits));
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
