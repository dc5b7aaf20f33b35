// The kinds of text that the tests and the benchmarks run the passes over,
// each made here alone. A kind's random bytes come from the caller's
// generator, so that a caller's texts are the same on every run. Header
// only and needing nothing of the library: the tests of the loaded library
// and the benchmarks use it too. Texts that no pass substitutes are in
// non_symbols.hpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarv::test {

enum class TextKind {
    Letters,  // letters of both cases: whole blocks change
    Prose,    // English-like sentences from a word list, with punctuation and line ends
    Random,   // uniformly random bytes: few change
    Capitals, // capital letters and digits: every byte a symbol, as cipher text is
    Mixed,    // symbols of both cases with punctuation, one byte in four any byte
    Real,     // real English text: the licences and copyright files every Debian system has
};

// The name a benchmark's cases and options give the kind.
inline std::string_view TextKindName(TextKind kind)
{
    switch (kind) {
    case TextKind::Letters:
        return "letters";
    case TextKind::Prose:
        return "prose";
    case TextKind::Random:
        return "random";
    case TextKind::Capitals:
        return "capitals";
    case TextKind::Mixed:
        return "mixed";
    case TextKind::Real:
        return "real";
    }
    return "";
}

namespace texts {

inline constexpr std::string_view Words[] = {
    "the",    "of",     "and",     "to",     "in",      "a",       "is",     "that",   "for",
    "it",     "as",     "was",     "with",   "be",      "by",      "on",     "not",    "he",
    "I",      "this",   "are",     "or",     "his",     "from",    "at",     "which",  "but",
    "have",   "an",     "had",     "they",   "you",     "were",    "their",  "one",    "all",
    "we",     "can",    "her",     "has",    "there",   "been",    "if",     "more",   "when",
    "will",   "would",  "who",     "so",     "no",      "river",   "morning", "letter", "window",
    "garden", "family", "answer",  "journey", "evening", "market", "winter",  "station", "harbour",
    "quietly", "never", "always",  "between", "because", "another", "people", "through", "small",
    "don't",  "it's",   "couldn't", "1914",  "42",      "seven",   "twelve",  "London", "Tuesday",
};

// A sentence of 4 to 17 words: a capital first letter, an occasional comma,
// and a full stop, question or exclamation mark.
inline void AppendSentence(std::mt19937& random, std::string& out)
{
    const int words = 4 + static_cast<int>(random() % 14);
    for (int w = 0; w < words; ++w) {
        std::string word(Words[random() % std::size(Words)]);
        if (w == 0 && word[0] >= 'a' && word[0] <= 'z')
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (w > 0)
            out += ' ';
        out += word;
        if (w + 1 < words && random() % 9 == 0)
            out += ',';
    }
    const unsigned end = random() % 12;
    out += end == 0 ? '?' : end == 1 ? '!' : '.';
}

// Nearly all of its bytes are symbols, yet most of its 32-byte blocks hold
// a non-symbol too.
inline std::string Prose(std::mt19937& random, std::size_t n)
{
    std::string text;
    text.reserve(n + 200);
    std::size_t lineStart = 0;
    while (text.size() < n) {
        std::string sentence;
        AppendSentence(random, sentence);
        // Lines end near 72 columns; paragraphs end after a few sentences.
        if (text.size() - lineStart + sentence.size() + 1 > 72) {
            text += '\n';
            lineStart = text.size();
        } else if (text.size() > lineStart) {
            text += ' ';
        }
        text += sentence;
        if (random() % 6 == 0) {
            text += "\n\n";
            lineStart = text.size();
        }
    }
    text.resize(n);
    return text;
}

// The licences, then each package's copyright file, in name order; links
// skipped, so that no file comes twice.
inline std::vector<std::filesystem::path> RealTextFiles()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    const auto regular = [&](const fs::path& path) {
        return fs::symlink_status(path, error).type() == fs::file_type::regular;
    };
    const auto sorted = [&](const fs::path& folder) {
        std::vector<fs::path> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            if (fs::symlink_status(entry.path(), error).type() != fs::file_type::symlink)
                entries.push_back(entry.path());
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    for (const fs::path& licence : sorted("/usr/share/common-licenses"))
        if (regular(licence))
            files.push_back(licence);
    for (const fs::path& package : sorted("/usr/share/doc"))
        if (regular(package / "copyright"))
            files.push_back(package / "copyright");
    return files;
}

// The files' bytes repeated to n: prose with line ends, indentation,
// addresses and dates, whose layout no generator gives. Empty where there
// are no such files.
inline std::string Real(std::size_t n)
{
    std::string text;
    text.reserve(n);
    const std::vector<std::filesystem::path> files = RealTextFiles();
    for (auto file = files.begin(); file != files.end() && text.size() < n; ++file) {
        std::ifstream in(*file, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (text.empty())
        return text;
    for (std::size_t at = 0; text.size() < n; ++at)
        text.push_back(text[at]);
    text.resize(n);
    return text;
}

} // namespace texts

// n bytes of that kind, as a std::string or a std::vector<unsigned char>;
// no bytes for real text where the system has none.
template <class Text = std::string>
Text MakeText(std::mt19937& random, std::size_t n, TextKind kind)
{
    static constexpr std::string_view Capitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr std::string_view Common = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz.,";
    using Byte = typename Text::value_type;
    if (kind == TextKind::Prose || kind == TextKind::Real) {
        const std::string text = kind == TextKind::Prose ? texts::Prose(random, n) : texts::Real(n);
        return Text(text.begin(), text.end());
    }
    Text text(n, Byte{});
    for (Byte& byte : text) {
        switch (kind) {
        case TextKind::Letters: {
            const char first = random() % 2 ? 'a' : 'A';
            byte = static_cast<Byte>(first + random() % 26);
            break;
        }
        case TextKind::Random:
            byte = static_cast<Byte>(random());
            break;
        case TextKind::Capitals:
            byte = static_cast<Byte>(Capitals[random() % Capitals.size()]);
            break;
        case TextKind::Mixed:
            byte = static_cast<Byte>(random() % 4 == 0 ? random() : Common[random() % Common.size()]);
            break;
        case TextKind::Prose:
        case TextKind::Real:
            break;
        }
    }
    return text;
}

} // namespace tarv::test
