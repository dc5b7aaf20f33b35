// The known answers in known_answers.txt, which every build must reproduce
// byte for byte, so that text enciphered by one deciphers in any other.
#include "library/library.hpp"
#include "support/environment.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarv::test {
namespace {

struct KnownAnswer {
    int line;
    int32_t result;
    std::string mode, key, text, expected;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one quoted field (see known_answers.txt) after any spaces; false
// when there is none or it is malformed.
bool ReadQuoted(std::istream& in, std::string& field)
{
    field.clear();
    char c = 0;
    if (!(in >> c) || c != '"')
        return false;
    while (in.get(c) && c != '"') {
        if (c != '\\') {
            field.push_back(c);
            continue;
        }
        if (!in.get(c))
            return false;
        if (c == '"' || c == '\\') {
            field.push_back(c);
            continue;
        }
        char high = 0, low = 0;
        if (c != 'x' || !in.get(high) || !in.get(low) || HexDigit(high) < 0 || HexDigit(low) < 0)
            return false;
        field.push_back(static_cast<char>(HexDigit(high) * 16 + HexDigit(low)));
    }
    return c == '"';
}

struct KnownAnswers {
    std::string defaultKey;
    std::vector<KnownAnswer> answers;
    std::vector<int> malformed; // line numbers
};

KnownAnswers ReadKnownAnswers()
{
    std::ifstream file("known_answers.txt");
    KnownAnswers all;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        if (line.rfind("default-key ", 0) == 0) {
            std::string word;
            fields >> word;
            if (!ReadQuoted(fields, all.defaultKey))
                all.malformed.push_back(number);
            continue;
        }
        KnownAnswer answer{number, 0, {}, {}, {}, {}};
        char end = 0;
        if (!(fields >> answer.result) || !ReadQuoted(fields, answer.mode) || !ReadQuoted(fields, answer.key) ||
            !ReadQuoted(fields, answer.text) || !ReadQuoted(fields, answer.expected) || fields >> end)
            all.malformed.push_back(number);
        else
            all.answers.push_back(answer);
    }
    return all;
}

TEST(KnownAnswers, EveryVectorIsReproducedByteForByte)
{
    const KnownAnswers all = ReadKnownAnswers();
    EXPECT_TRUE(all.malformed.empty()) << "malformed line " << all.malformed.front();
    ASSERT_EQ(all.defaultKey.size(), 32u);
    ASSERT_GE(all.answers.size(), 30u) << "known_answers.txt not found or incomplete";

    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", all.defaultKey + "\n"));
    for (const KnownAnswer& answer : all.answers) {
        const Outcome outcome = CallSorvane(answer.text, answer.mode.c_str(), answer.key.c_str());
        const auto about = [&] {
            return testing::Message() << "line " << answer.line << ": \"" << answer.mode << "\" under \"" << answer.key
                                      << "\"";
        };
        EXPECT_EQ(outcome.result, answer.result) << about();
        EXPECT_EQ(outcome.text, answer.expected) << about();
    }
}

} // namespace
} // namespace tarv::test
