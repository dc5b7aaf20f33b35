// Properties of the plain passes, which every other pass is measured by.
#include "cipher/reference.hpp"
#include "support/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tarv {
namespace {

bool IsSymbol(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || b == ' ';
}

// Keys with and without pass-through positions: "0", letters, NUL filling.
const char* const Keys[] = {
    "12345678912345678912345678912345",
    "9",
    "1a2b3c0d4e5f6g7h8i9j",
    "",
};

TEST(PlainPass, EveryByteObeysTheSubstitutionRules)
{
    for (const char* key : Keys) {
        std::mt19937 random(7);
        const auto plain = test::MakeText<std::vector<unsigned char>>(random, 1000, test::TextKind::Random);
        auto cipher = plain;
        ReferencePass(Direction::Encipher, cipher.data(), cipher.size(), key);
        auto back = cipher;
        ReferencePass(Direction::Decipher, back.data(), back.size(), key);
        const std::size_t keyLength = std::strlen(key);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const std::size_t position = i % KeyLength;
            const bool substitutes = position < keyLength && SelectRow(key[position]) != 0;
            const unsigned char folded = FoldUpper(plain[i]);
            SCOPED_TRACE(testing::Message() << "key \"" << key << "\" index " << i);
            if (!substitutes || !IsSymbol(folded)) {
                EXPECT_EQ(cipher[i], plain[i]);
                continue;
            }
            EXPECT_TRUE(IsSymbol(cipher[i]));
            EXPECT_NE(cipher[i], folded);
            EXPECT_EQ(back[i], folded);
        }
    }
}

TEST(PlainPass, ByteAtIndexIIsGovernedByKeyPositionIModulo32)
{
    std::vector<unsigned char> text(96, 'A');
    ReferencePass(Direction::Encipher, text.data(), text.size(), "12345678912345678912345678912345");
    // Index 33 must match index 1, and so must index 65.
    for (std::size_t i = 32; i < text.size(); ++i)
        EXPECT_EQ(text[i], text[i % 32]) << i;
    // Positions 0 and 1 hold '1' and '2'; without this check a pass that ignored the position
    // would also succeed.
    EXPECT_NE(text[0], text[1]);
}

// Lengths of 0 or less are refused before any pass runs (Sorvane's tests);
// a pass over no bytes touches none.
TEST(PlainPass, EmptyTextTouchesNothing)
{
    unsigned char byte = 'A';
    ReferencePass(Direction::Encipher, &byte, 0, "1");
    ReferencePass(Direction::Decipher, &byte, 0, "1");
    EXPECT_EQ(byte, 'A');
}

} // namespace
} // namespace tarv
