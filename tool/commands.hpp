// What each subcommand does once its arguments are parsed. Failures throw
// Failure (or BrokenPipe); a returned status is the program's exit status.
#pragma once

#include "cipher/kernel.hpp"
#include "key_source.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarv::tool {

// The files a command reads.
struct FileOptions {
    // None, or the one name "-": standard input.
    std::vector<std::string> Names;
    // Replace an existing -o file; rewrite in place a file that has other
    // names (hard links) too.
    bool Force = false;
    // Walk the folders among Names, rewriting the regular files in them.
    bool Recursive = false;
    // Rewrite in place a file that holds NUL bytes too.
    bool Binary = false;
    // Rewrite, or write -o over, a file that holds exactly a key as keygen
    // writes it, which is otherwise taken for a key and left as it is. A
    // file that holds a key the run uses is never rewritten.
    bool KeyShaped = false;
};

struct CipherOptions {
    tarv::Direction Direction = tarv::Direction::Encipher;
    FileOptions Files;
    std::string Output = "-";
    bool InPlace = false;
    KeySource Key;
};

// 0 when all is done; 1 when a file failed. Each file of an in-place run
// is rewritten whole or left as it was, and one that fails is reported
// without stopping the others. The files are found before the first is
// rewritten, and each is rewritten once however often it is reached; a
// file that holds a key of the run is never written.
int RunCipher(const CipherOptions& options);

struct RekeyOptions {
    // Rewritten in place; from standard input to standard output when none.
    FileOptions Files;
    KeySource Old;
    KeySource New;
};

// Deciphers under the old key and enciphers under the new one in one pass,
// in memory; the status as RunCipher's.
int RunRekey(const RekeyOptions& options);

// Writes a new key to path, or to the default key's path when there is none.
void RunKeygen(const std::optional<std::string>& path);

// 0 when the key file (the default key's when there is none) would be used.
int RunKeyCheck(const std::optional<std::string>& path);

} // namespace tarv::tool
