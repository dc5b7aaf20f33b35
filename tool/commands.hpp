// What each subcommand does once its arguments are parsed. Failures throw
// Failure (or BrokenPipe); a returned status is the program's exit status.
#pragma once

#include "cipher/kernel.hpp"
#include "key_source.hpp"

#include <optional>
#include <string>

namespace tarv::tool {

struct CipherOptions {
    Direction Pass = Direction::Encipher;
    std::string Input = "-";
    std::string Output = "-";
    bool Overwrite = false;
    bool InPlace = false;
    KeySource Key;
};

void RunCipher(const CipherOptions& options);

// Writes a new key to path, or to the default key's path when there is none.
void RunKeygen(const std::optional<std::string>& path);

// 0 when the key file (the default key's when there is none) would be used.
int RunKeyCheck(const std::optional<std::string>& path);

} // namespace tarv::tool
