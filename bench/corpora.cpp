#include "corpora.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace tarv::bench {

namespace {
constexpr std::string_view Words[] = {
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
void AppendSentence(std::mt19937& random, std::string& out)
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

std::vector<unsigned char> Prose(std::size_t size)
{
    std::mt19937 random(1851);
    std::string text;
    text.reserve(size + 200);
    std::size_t lineStart = 0;
    while (text.size() < size) {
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
    return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)};
}

std::vector<unsigned char> Capitals(std::size_t size)
{
    static constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 random(1852);
    std::vector<unsigned char> text(size);
    for (unsigned char& byte : text)
        byte = static_cast<unsigned char>(Alphabet[random() % Alphabet.size()]);
    return text;
}

// The licences, then each package's copyright file, in name order; links
// skipped, so that no file comes twice.
std::vector<std::filesystem::path> RealTextFiles()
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

std::vector<unsigned char> Real(std::size_t size)
{
    std::vector<unsigned char> text;
    text.reserve(size);
    const std::vector<std::filesystem::path> files = RealTextFiles();
    for (auto file = files.begin(); file != files.end() && text.size() < size; ++file) {
        std::ifstream in(*file, std::ios::binary);
        text.insert(text.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (text.empty()) {
        std::fprintf(stderr, "real text: no files in /usr/share/common-licenses or /usr/share/doc/*/copyright\n");
        std::exit(1);
    }
    for (std::size_t at = 0; text.size() < size; ++at)
        text.push_back(text[at]);
    text.resize(size);
    return text;
}

std::vector<unsigned char> Random(std::size_t size)
{
    std::mt19937 random(1853);
    std::vector<unsigned char> text(size);
    for (unsigned char& byte : text)
        byte = static_cast<unsigned char>(random());
    return text;
}
} // namespace

std::string_view CorpusName(Corpus corpus)
{
    switch (corpus) {
    case Corpus::Prose:
        return "prose";
    case Corpus::Random:
        return "random";
    case Corpus::Capitals:
        return "capitals";
    case Corpus::Real:
        return "real";
    }
    return "";
}

std::vector<unsigned char> Generate(Corpus corpus, std::size_t size)
{
    switch (corpus) {
    case Corpus::Prose:
        return Prose(size);
    case Corpus::Random:
        return Random(size);
    case Corpus::Capitals:
        return Capitals(size);
    case Corpus::Real:
        return Real(size);
    }
    return {};
}

} // namespace tarv::bench
