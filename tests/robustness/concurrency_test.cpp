// Many threads calling the loaded library at once, each on buffers of its
// own, with keys of its own and with "#DEFAULT", both directions; every
// result must equal the same call made alone afterwards. Each test calls a
// fresh load of the library with a fresh key file path, so the threads'
// first calls also race its first kernel choice and the default key's first
// read. Run under ThreadSanitizer in CI.
#include "library/library.hpp"
#include "support/environment.hpp"
#include "support/temp_folder.hpp"
#include "support/texts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tarv::test {
namespace {

namespace fs = std::filesystem;

constexpr int ThreadCount = 16;
constexpr int CallsPerThread = 250;
constexpr std::size_t LongestText = 700;

const std::string DefaultDigits = "31415926535897932384626433832795";

struct Call {
    std::string Text;
    std::string Key;
    const char* Mode;
};

using Outcomes = std::vector<Outcome>; // one thread's, in call order

std::string RandomKey(std::mt19937& random)
{
    // Mostly digits 1 to 9, with pass-through characters and sometimes short.
    std::string key(1 + random() % 40, '\0');
    for (char& c : key)
        c = "123456789123456789x0 "[random() % 21];
    return key;
}

// Thread t's calls; its first is always "#DEFAULT", so that every thread's
// first call asks for the default key at once.
std::vector<Call> CallsOf(int thread)
{
    std::mt19937 random(static_cast<unsigned>(thread) + 1);
    const std::string ownKey = RandomKey(random);
    std::vector<Call> calls;
    for (int i = 0; i < CallsPerThread; ++i) {
        const bool useDefault = i == 0 || random() % 3 == 0;
        const std::size_t length = random() % (LongestText + 1);
        calls.push_back({MakeText(random, length, TextKind::Mixed),
                         useDefault ? "#DEFAULT" : (random() % 4 == 0 ? RandomKey(random) : ownKey),
                         random() % 2 == 0 ? "#ENCRYPT" : "#DECRYPT"});
    }
    return calls;
}

// Every thread's calls, all threads starting together.
std::vector<Outcomes> RunTogether(const FreshLibrary& library, const std::vector<std::vector<Call>>& calls)
{
    std::vector<Outcomes> outcomes(calls.size());
    std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < calls.size(); ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (const Call& call : calls[t])
                outcomes[t].push_back(library.Call(call.Text, call.Mode, call.Key.c_str()));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return outcomes;
}

void ExpectSameAsAlone(const FreshLibrary& library, const std::vector<std::vector<Call>>& calls,
                       const std::vector<Outcomes>& together)
{
    int checked = 0;
    for (std::size_t t = 0; t < calls.size(); ++t) {
        for (std::size_t i = 0; i < calls[t].size(); ++i) {
            const Call& call = calls[t][i];
            const Outcome alone = library.Call(call.Text, call.Mode, call.Key.c_str());
            ASSERT_EQ(together[t][i].result, alone.result) << "thread " << t << ", call " << i;
            ASSERT_EQ(together[t][i].text, alone.text) << "thread " << t << ", call " << i;
            ++checked;
        }
    }
    EXPECT_EQ(checked, ThreadCount * CallsPerThread);
}

std::vector<std::vector<Call>> EveryThreadsCalls()
{
    std::vector<std::vector<Call>> calls;
    for (int t = 0; t < ThreadCount; ++t)
        calls.push_back(CallsOf(t));
    return calls;
}

TEST(Concurrency, ThreadsCallingAtOnceGetWhatEachCallGetsAlone)
{
    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", DefaultDigits + "\n"));
    const FreshLibrary library(folder.path());
    const auto calls = EveryThreadsCalls();
    const auto together = RunTogether(library, calls);
    ExpectSameAsAlone(library, calls, together);
    // The default key was used: its calls did not fail.
    EXPECT_EQ(together[0][0].result, TARV_OK);
}

TEST(Concurrency, ThreadsRacingAMissingDefaultKeyAllFailAndAKeyProvisionedLaterIsFound)
{
    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.path() / "later.key");
    const FreshLibrary library(folder.path());
    const auto calls = EveryThreadsCalls();
    const auto missing = RunTogether(library, calls);
    for (std::size_t t = 0; t < calls.size(); ++t) {
        for (std::size_t i = 0; i < calls[t].size(); ++i) {
            if (calls[t][i].Key == "#DEFAULT") {
                ASSERT_EQ(missing[t][i].result, TARV_NO_DEFAULT_KEY) << "thread " << t << ", call " << i;
                ASSERT_EQ(missing[t][i].text, calls[t][i].Text) << "thread " << t << ", call " << i;
            }
        }
    }
    folder.Write("later.key", DefaultDigits);
    const auto together = RunTogether(library, calls);
    ExpectSameAsAlone(library, calls, together);
    EXPECT_EQ(together[0][0].result, TARV_OK);
}

#ifdef _WIN32
// Windows can refuse to open a file while another is being renamed over it:
// such a read fails (result 2, buffer untouched) and is not kept.
constexpr bool AReadMayMeetTheRename = true;
#else
constexpr bool AReadMayMeetTheRename = false; // a rename is atomic
#endif

// While the threads' first calls race to read the default key, another
// thread keeps renaming one good key file or another over the path. The key
// the first successful read finds is kept: every call that succeeds gets the
// same bytes, and once a thread's call has succeeded all its later calls do.
TEST(Concurrency, AKeyFileReplacedDuringTheFirstReadsGivesEveryCallTheSameKey)
{
    constexpr int CallsEach = 40;
    const std::string otherDigits = "99887766554433221199887766554433";
    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", DefaultDigits));
    const FreshLibrary library(folder.path());
    const std::string text = "Replaced while read: one key for every call, 0-9 A-Z.";

    std::atomic<bool> reading{true};
    std::thread replacer([&] {
        for (int i = 0; reading.load(); ++i) {
            const fs::path next = folder.Write("next.key", i % 2 == 0 ? otherDigits : DefaultDigits);
            // Windows refuses the rename while a reader has the file open;
            // the next round tries again.
            std::error_code refused;
            fs::rename(next, folder.path() / "default.key", refused);
        }
    });
    std::vector<Outcomes> outcomes(ThreadCount);
    {
        std::latch start(ThreadCount);
        std::vector<std::thread> threads;
        for (int t = 0; t < ThreadCount; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < CallsEach; ++i)
                    outcomes[t].push_back(library.Call(text, "#ENCRYPT", "#DEFAULT"));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    reading.store(false);
    replacer.join();

    const std::string underDefault = CallSorvane(text, "#ENCRYPT", DefaultDigits.c_str()).text;
    const std::string underOther = CallSorvane(text, "#ENCRYPT", otherDigits.c_str()).text;
    std::string kept;
    for (int t = 0; t < ThreadCount; ++t) {
        bool succeeded = false;
        for (int i = 0; i < CallsEach; ++i) {
            const Outcome& outcome = outcomes[t][i];
            if (outcome.result != TARV_OK) {
                ASSERT_TRUE(AReadMayMeetTheRename && !succeeded) << "thread " << t << ", call " << i;
                ASSERT_EQ(outcome.result, TARV_NO_DEFAULT_KEY) << "thread " << t << ", call " << i;
                ASSERT_EQ(outcome.text, text) << "thread " << t << ", call " << i;
                continue;
            }
            succeeded = true;
            if (kept.empty())
                kept = outcome.text;
            ASSERT_EQ(outcome.text, kept) << "thread " << t << ", call " << i;
        }
        EXPECT_TRUE(succeeded) << "thread " << t;
    }
    EXPECT_TRUE(kept == underDefault || kept == underOther);
}

} // namespace
} // namespace tarv::test
