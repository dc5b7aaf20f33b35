// A key file that changes while the host runs: the key is kept after the
// first successful read while the path in force stays the same, whatever
// happens to the file; a changed path is read afresh, including a path that
// was in force before; a failed read is not kept, and never falls back to a
// key read from another path.
#include "library/library.hpp"
#include "support/environment.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarv::test {
namespace {

namespace fs = std::filesystem;

const std::string First = "12345678912345678912345678912345";
const std::string Second = "98765432198765432198765432198765";
const std::string Third = "55555555554444444444333333333322";
const std::string Text = "Keys in force: kept, read afresh, never mixed up 0123456789.";

// What "#DEFAULT" enciphers Text to under the key file now in force; the
// result code when it fails.
std::string UnderDefault()
{
    const Outcome outcome = CallSorvane(Text, "#ENCRYPT", "#DEFAULT");
    return outcome.result == TARV_OK ? outcome.text : "result " + std::to_string(outcome.result);
}

std::string Under(const std::string& digits)
{
    return CallSorvane(Text, "#ENCRYPT", digits.c_str()).text;
}

// Writes the new contents beside the file and renames them over it, as a
// careful administrator replaces a key.
void Replace(const TempFolder& folder, const char* name, const std::string& bytes)
{
    const fs::path replacement = folder.Write(std::string(name) + ".new", bytes);
    fs::rename(replacement, folder.path() / name);
}

TEST(KeyReplacement, AReplacedOrSpoiledFileAtThePathInForceDoesNotChangeTheKeptKey)
{
    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", First));
    ASSERT_EQ(UnderDefault(), Under(First));
    Replace(folder, "default.key", Second);
    EXPECT_EQ(UnderDefault(), Under(First)) << "after renaming a new key over it";
    folder.Write("default.key", "not a key");
    EXPECT_EQ(UnderDefault(), Under(First)) << "after overwriting it with a bad one";
}

TEST(KeyReplacement, AChangedPathIsReadAfreshAndSoIsAPathThatComesBack)
{
    const TempFolder folder;
    const fs::path first = folder.Write("first.key", First);
    const fs::path second = folder.Write("second.key", Second);
    {
        const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", first);
        ASSERT_EQ(UnderDefault(), Under(First));
    }
    {
        const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", second);
        EXPECT_EQ(UnderDefault(), Under(Second));
    }
    Replace(folder, "first.key", Third);
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", first);
    EXPECT_EQ(UnderDefault(), Under(Third));
}

TEST(KeyReplacement, AFailedReadIsNotKeptAndDoesNotFallBackToAnotherPathsKey)
{
    const TempFolder folder;
    {
        const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("good.key", First));
        ASSERT_EQ(UnderDefault(), Under(First));
    }
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("bad.key", First + "\n\n"));
    EXPECT_EQ(UnderDefault(), "result " + std::to_string(TARV_NO_DEFAULT_KEY));
    Replace(folder, "bad.key", Second);
    EXPECT_EQ(UnderDefault(), Under(Second));
}

} // namespace
} // namespace tarv::test
