// A key file or TARV_DEFAULT_KEY_FILE that changes while the host runs: the
// path in force is read once, at the first "#DEFAULT" call, and the key is
// kept after the first successful read, whatever happens to the file or the
// variable later; a failed read is not kept, and the next call reads the same
// path again. A new host process, here a fresh load of the library, reads
// the variable afresh.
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

// What "#DEFAULT" enciphers Text to under the key in force in library; the
// result code when it fails.
std::string UnderDefault(const FreshLibrary& library)
{
    const Outcome outcome = library.Call(Text, "#ENCRYPT", "#DEFAULT");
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
    const FreshLibrary library(folder.path());
    ASSERT_EQ(UnderDefault(library), Under(First));
    Replace(folder, "default.key", Second);
    EXPECT_EQ(UnderDefault(library), Under(First)) << "after renaming a new key over it";
    folder.Write("default.key", "not a key");
    EXPECT_EQ(UnderDefault(library), Under(First)) << "after overwriting it with a bad one";
}

TEST(KeyReplacement, AVariableChangedAfterTheFirstCallIsNoticedOnlyByANewHostProcess)
{
    const TempFolder folder;
    const fs::path second = folder.Write("second.key", Second);
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("first.key", First));
    const FreshLibrary running(folder.path());
    ASSERT_EQ(UnderDefault(running), Under(First));
    SetVariable("TARV_DEFAULT_KEY_FILE", second);
    EXPECT_EQ(UnderDefault(running), Under(First)) << "after naming another key file";
    UnsetVariable("TARV_DEFAULT_KEY_FILE");
    EXPECT_EQ(UnderDefault(running), Under(First)) << "after unsetting the variable";

    SetVariable("TARV_DEFAULT_KEY_FILE", second);
    const TempFolder restartedFolder;
    const FreshLibrary restarted(restartedFolder.path());
    EXPECT_EQ(UnderDefault(restarted), Under(Second));
    EXPECT_EQ(UnderDefault(running), Under(First)) << "beside a host that reads the new one";
}

TEST(KeyReplacement, AFailedReadIsNotKeptAndTheNextCallReadsTheSamePathAgain)
{
    const TempFolder folder;
    const fs::path good = folder.Write("good.key", First);
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("bad.key", First + "\n\n"));
    const FreshLibrary library(folder.path());
    const std::string refused = "result " + std::to_string(TARV_NO_DEFAULT_KEY);
    EXPECT_EQ(UnderDefault(library), refused);
    SetVariable("TARV_DEFAULT_KEY_FILE", good);
    EXPECT_EQ(UnderDefault(library), refused) << "after naming a good key file";
    Replace(folder, "bad.key", Second);
    EXPECT_EQ(UnderDefault(library), Under(Second));
}

} // namespace
} // namespace tarv::test
