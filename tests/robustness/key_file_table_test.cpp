// "#DEFAULT" against every form of key file that can stand at the path in
// force: one row per form, each with the result it must give. A refused
// file gives TARV_NO_DEFAULT_KEY with the buffer untouched, in both
// directions; an accepted one gives the same bytes as its digits passed as
// the key. Each row uses a fresh path, since the library keeps the key of
// the last path it read successfully.
#include "library/library.hpp"
#include "support/environment.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tarv::test {
namespace {

namespace fs = std::filesystem;
using fs::perms;

const std::string Digits = "82736451928374655647382919192837";
const std::string Text = "Every byte stays put when the key is refused: 0-9, A-Z, ' ', and abc.";

// Replaces one character and keeps the length at 32, so a refusal can only be due to that
// character: With(9, '0') turns the 2 at index 9 into a 0. A NUL is stored like any other
// character, because std::string carries its own length.
std::string With(std::size_t at, char c)
{
    std::string key = Digits;
    key[at] = c;
    return key;
}

// The default mode is 0600, which the Mode0600 row expects to be accepted, so rows that leave it
// out test the contents alone.
fs::path Written(const TempFolder& folder, const std::string& bytes, perms mode = perms::owner_read | perms::owner_write)
{
    return folder.Write("default.key", bytes, mode);
}

struct Row {
    const char* Name;
    // Runs inside the test, with that test's own folder, and returns the path to put in the
    // variable; building the table touches no disk.
    std::function<fs::path(const TempFolder&)> Make;
    std::int32_t Result;
};

// The rows up to ACrLf run on every platform; the rest need POSIX links, FIFOs and modes. Taken
// together, the contents rows allow 32 nonzero digits and at most one LF or CRLF after them. The
// mode rows let the group read but not write, and others do neither: 0640 gives TARV_OK, while
// 0620, 0604 and 0602 do not.
const Row Rows[] = {
    {"Missing", [](const TempFolder& f) { return f.path() / "default.key"; }, TARV_NO_DEFAULT_KEY},
    {"Empty", [](const TempFolder& f) { return Written(f, ""); }, TARV_NO_DEFAULT_KEY},
    {"ThirtyOneDigits", [](const TempFolder& f) { return Written(f, Digits.substr(1)); }, TARV_NO_DEFAULT_KEY},
    {"ThirtyThreeDigits", [](const TempFolder& f) { return Written(f, Digits + "7"); }, TARV_NO_DEFAULT_KEY},
    {"AZero", [](const TempFolder& f) { return Written(f, With(9, '0')); }, TARV_NO_DEFAULT_KEY},
    {"ALetter", [](const TempFolder& f) { return Written(f, With(4, 'K')); }, TARV_NO_DEFAULT_KEY},
    {"ANul", [](const TempFolder& f) { return Written(f, With(20, '\0')); }, TARV_NO_DEFAULT_KEY},
    {"ATrailingSpace", [](const TempFolder& f) { return Written(f, Digits + " "); }, TARV_NO_DEFAULT_KEY},
    {"ALeadingLineEnd", [](const TempFolder& f) { return Written(f, "\n" + Digits); }, TARV_NO_DEFAULT_KEY},
    {"TwoLineEnds", [](const TempFolder& f) { return Written(f, Digits + "\n\n"); }, TARV_NO_DEFAULT_KEY},
    {"TwoCrLfLineEnds", [](const TempFolder& f) { return Written(f, Digits + "\r\n\r\n"); }, TARV_NO_DEFAULT_KEY},
    {"ALoneCarriageReturn", [](const TempFolder& f) { return Written(f, Digits + "\r"); }, TARV_NO_DEFAULT_KEY},
    {"TwoKeys", [](const TempFolder& f) { return Written(f, Digits + "\n" + Digits + "\n"); }, TARV_NO_DEFAULT_KEY},
    {"ADirectory",
     [](const TempFolder& f) {
         // The path exists here, unlike in Missing, but it holds no file contents to read.
         fs::create_directory(f.path() / "default.key");
         return f.path() / "default.key";
     },
     TARV_NO_DEFAULT_KEY},
    {"APathTooLong", [](const TempFolder& f) { return f.path() / std::string(5000, 'k'); }, TARV_NO_DEFAULT_KEY},
    {"NoLineEnd", [](const TempFolder& f) { return Written(f, Digits); }, TARV_OK},
    {"ALineFeed", [](const TempFolder& f) { return Written(f, Digits + "\n"); }, TARV_OK},
    {"ACrLf", [](const TempFolder& f) { return Written(f, Digits + "\r\n"); }, TARV_OK},
#ifndef _WIN32
    {"ASymbolicLinkToAProtectedFile",
     [](const TempFolder& f) {
         const fs::path target = f.Write("target.key", Digits);
         fs::create_symlink(target, f.path() / "default.key");
         return f.path() / "default.key";
     },
     TARV_OK},
    {"ASymbolicLinkToAnUnprotectedFile",
     [](const TempFolder& f) {
         // Mode 0604 is on the target while the variable names the link, so this row passes only
         // if the file behind the link is what gets judged.
         const fs::path target = f.Write("target.key", Digits, perms::owner_read | perms::owner_write | perms::others_read);
         fs::create_symlink(target, f.path() / "default.key");
         return f.path() / "default.key";
     },
     TARV_NO_DEFAULT_KEY},
    {"ADanglingSymbolicLink",
     [](const TempFolder& f) {
         // create_symlink does not need its target to exist, and nowhere.key is never written.
         fs::create_symlink(f.path() / "nowhere.key", f.path() / "default.key");
         return f.path() / "default.key";
     },
     TARV_NO_DEFAULT_KEY},
    {"AFifo",
     [](const TempFolder& f) {
         const fs::path fifo = f.path() / "default.key";
         // With mode 0600 the permissions give no reason to refuse; only the file type does.
         // Nothing opens the FIFO for writing, so a plain blocking open for reading would hang the
         // test instead of failing it.
         if (mkfifo(fifo.c_str(), 0600) != 0)
             throw fs::filesystem_error("mkfifo", fifo, std::error_code(errno, std::generic_category()));
         return fifo;
     },
     TARV_NO_DEFAULT_KEY},
    {"Mode0604OthersMayRead", [](const TempFolder& f) { return Written(f, Digits, perms(0604)); }, TARV_NO_DEFAULT_KEY},
    {"Mode0644", [](const TempFolder& f) { return Written(f, Digits, perms(0644)); }, TARV_NO_DEFAULT_KEY},
    {"Mode0602OthersMayWrite", [](const TempFolder& f) { return Written(f, Digits, perms(0602)); }, TARV_NO_DEFAULT_KEY},
    {"Mode0620GroupMayWrite", [](const TempFolder& f) { return Written(f, Digits, perms(0620)); }, TARV_NO_DEFAULT_KEY},
    {"Mode0000ReadableByNobody", [](const TempFolder& f) { return Written(f, Digits, perms(0)); }, TARV_NO_DEFAULT_KEY},
    {"Mode0200WriteOnly", [](const TempFolder& f) { return Written(f, Digits, perms(0200)); }, TARV_NO_DEFAULT_KEY},
    {"Mode0600", [](const TempFolder& f) { return Written(f, Digits, perms(0600)); }, TARV_OK},
    {"Mode0640GroupMayRead", [](const TempFolder& f) { return Written(f, Digits, perms(0640)); }, TARV_OK},
    {"Mode0400ReadOnly", [](const TempFolder& f) { return Written(f, Digits, perms(0400)); }, TARV_OK},
#endif
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.Name;
}

class KeyFileForm : public testing::TestWithParam<Row> {};

TEST_P(KeyFileForm, GivesItsDefinedResult)
{
    const Row& row = GetParam();
    const TempFolder folder;
    // folder is declared first, so it is destroyed only after keyFile has put the variable back.
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", row.Make(folder));
    for (const char* mode : {"#ENCRYPT", "#DECRYPT"}) {
        const Outcome outcome = CallSorvane(Text, mode, "#DEFAULT");
        // An accepted file must give the same bytes as Digits passed directly in the same mode; a
        // refused one must leave Text as it was. EXPECT rather than ASSERT lets the second mode
        // run even when the first fails.
        EXPECT_EQ(outcome.result, row.Result) << mode;
        EXPECT_EQ(outcome.text, row.Result == TARV_OK ? CallSorvane(Text, mode, Digits.c_str()).text : Text) << mode;
    }
}

// GoogleTest wants these names unique and made of letters, digits and underscores, so a new row
// needs a distinct Name without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(KeyFiles, KeyFileForm, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace tarv::test
