// Sorvane as a host sees it: arguments, result values, and the cipher's
// rules on whole buffers.
#include "library/library.hpp"
#include "support/reference.hpp"
#include "support/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace tarv::test {
namespace {

const char* const Key = "12345678912345678912345678912345";

TEST(Sorvane, NullArgumentsAreRefusedAndTouchNothing)
{
    char text[] = "SECRET";
    const SorvaneFunction sorvane = LoadedSorvane();
    EXPECT_EQ(sorvane(nullptr, 6, "#ENCRYPT", Key), TARV_NULL_ARGUMENT);
    EXPECT_EQ(sorvane(text, 6, nullptr, Key), TARV_NULL_ARGUMENT);
    EXPECT_EQ(sorvane(text, 6, "#ENCRYPT", nullptr), TARV_NULL_ARGUMENT);
    EXPECT_EQ(sorvane(text, 0, nullptr, nullptr), TARV_NULL_ARGUMENT);
    EXPECT_STREQ(text, "SECRET");
    EXPECT_EQ(sorvane(nullptr, 0, "#ENCRYPT", Key), TARV_OK);
    EXPECT_EQ(sorvane(nullptr, -5, "#DECRYPT", Key), TARV_OK);
}

TEST(Sorvane, UnknownModesReturnOneAndLeaveTheBufferUntouched)
{
    for (const char* mode : {"#encrypt", "#ENCRYPT ", "", "#DECRYPT\n", "ENCRYPT", "#DEFAULT", "#ENCRYPTX"}) {
        for (const char* key : {Key, "", "#DEFAULT"}) {
            const Outcome outcome = CallSorvane("Attack at dawn", mode, key);
            EXPECT_EQ(outcome.result, TARV_UNKNOWN_MODE) << "mode \"" << mode << "\" key \"" << key << "\"";
            EXPECT_EQ(outcome.text, "Attack at dawn");
        }
    }
}

TEST(Sorvane, NonPositiveLengthProcessesNothing)
{
    for (const int32_t length : {0, -1, INT32_MIN}) {
        char text[] = "ABC";
        EXPECT_EQ(LoadedSorvane()(text, length, "#ENCRYPT", Key), TARV_OK) << length;
        EXPECT_EQ(LoadedSorvane()(text, length, "#DECRYPT", Key), TARV_OK) << length;
        EXPECT_STREQ(text, "ABC");
    }
}

TEST(Sorvane, RoundTripGivesTheUpperCaseText)
{
    const Outcome cipher = CallSorvane("Hello, World 42", "#ENCRYPT", Key);
    ASSERT_EQ(cipher.result, TARV_OK);
    EXPECT_NE(cipher.text, "HELLO, WORLD 42");
    EXPECT_EQ(cipher.text[5], ',');
    const Outcome plain = CallSorvane(cipher.text, "#DECRYPT", Key);
    EXPECT_EQ(plain.result, TARV_OK);
    EXPECT_EQ(plain.text, "HELLO, WORLD 42");
}

TEST(Sorvane, OnlyTheFirst32KeyCharactersCount)
{
    const std::string text(200, 'Q');
    EXPECT_EQ(CallSorvane(text, "#ENCRYPT", "1234567891234567891234567891234567891234").text,
              CallSorvane(text, "#ENCRYPT", "12345678912345678912345678912345").text);
}

TEST(Sorvane, AShortKeySubstitutesOnlyItsOwnPositions)
{
    const std::string text(100, 'M');
    const std::string cipher = CallSorvane(text, "#ENCRYPT", "98765").text;
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(cipher[i] == 'M', i % 32 >= 5) << i;
}

TEST(Sorvane, KeysWithoutDigitsOneToNineChangeNothing)
{
    const std::string text = "Plain text 0123456789 stays as it is.";
    for (const char* key : {"", "00000000000000000000000000000000", "#default", "abcdefghijklmnopqrstuvwxyzABCDEF"}) {
        EXPECT_EQ(CallSorvane(text, "#ENCRYPT", key).text, text) << key;
        EXPECT_EQ(CallSorvane(text, "#DECRYPT", key).text, text) << key;
    }
}

TEST(Sorvane, ConsecutiveCallsDoNotInfluenceEachOther)
{
    const std::string text = "Same text, two keys, in either order.";
    const std::string first = CallSorvane(text, "#ENCRYPT", "11111111111111111111111111111111").text;
    const std::string second = CallSorvane(text, "#ENCRYPT", "2").text;
    EXPECT_EQ(CallSorvane(text, "#ENCRYPT", "2").text, second);
    EXPECT_EQ(CallSorvane(text, "#ENCRYPT", "11111111111111111111111111111111").text, first);
}

// The library's fast path against the plain pass on a large buffer of every
// kind of byte, with pass-through positions in the key.
TEST(Sorvane, LargeBuffersMatchThePlainPass)
{
    std::mt19937 random(11);
    const std::string text = MakeText(random, 1 << 20, TextKind::Mixed);
    const char* key = "3141592653589793238462643383279502884197";
    for (const char* mode : {"#ENCRYPT", "#DECRYPT"}) {
        const Direction direction = std::strcmp(mode, "#ENCRYPT") == 0 ? Direction::Encipher : Direction::Decipher;
        const std::string expected = Reference(direction, text, RowsOf(key));
        const Outcome outcome = CallSorvane(text, mode, key);
        EXPECT_EQ(outcome.result, TARV_OK);
        EXPECT_TRUE(outcome.text == expected) << mode;
    }
}

TEST(Sorvane, HeaderCarriesTheProjectVersionAndTheStringsSorvaneTakes)
{
    EXPECT_EQ(std::to_string(TARV_VERSION_MAJOR) + "." + std::to_string(TARV_VERSION_MINOR) + "." +
                  std::to_string(TARV_VERSION_PATCH),
              TARV_PROJECT_VERSION);
    EXPECT_STREQ(TARV_MODE_ENCRYPT, "#ENCRYPT");
    EXPECT_STREQ(TARV_MODE_DECRYPT, "#DECRYPT");
    EXPECT_STREQ(TARV_KEY_DEFAULT, "#DEFAULT");
}

} // namespace
} // namespace tarv::test
