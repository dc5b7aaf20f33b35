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

std::string FromHex(const std::string& hex)
{
    if (hex == "-")
        return {};
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct KnownAnswers {
    std::string defaultKey;
    std::vector<KnownAnswer> answers;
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
            fields >> all.defaultKey >> all.defaultKey;
            continue;
        }
        KnownAnswer answer{number, 0, {}, {}, {}, {}};
        std::string mode, key, text, expected;
        fields >> answer.result >> mode >> key >> text >> expected;
        answer.mode = FromHex(mode);
        answer.key = key == "DEFAULT" ? "#DEFAULT" : FromHex(key);
        answer.text = FromHex(text);
        answer.expected = FromHex(expected);
        all.answers.push_back(answer);
    }
    return all;
}

TEST(KnownAnswers, EveryVectorIsReproducedByteForByte)
{
    const KnownAnswers all = ReadKnownAnswers();
    ASSERT_EQ(all.defaultKey.size(), 32u);
    ASSERT_GE(all.answers.size(), 30u) << "known_answers.txt not found or incomplete";

    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", all.defaultKey + "\n"));
    for (const KnownAnswer& answer : all.answers) {
        const Outcome outcome = CallSorvane(answer.text, answer.mode.c_str(), answer.key.c_str());
        EXPECT_EQ(outcome.result, answer.result) << "line " << answer.line;
        EXPECT_EQ(outcome.text, answer.expected) << "line " << answer.line;
    }
}

} // namespace
} // namespace tarv::test
