// The key a run of the tool uses: the installation's default key, or a key
// file's, turned into the rows the passes take.
#pragma once

#include "cipher/kernel.hpp"
#include "entry/default_key.hpp"

#include <optional>
#include <string>

namespace tarv::tool {

enum class KeyFileForm {
    // 32 characters "1" to "9" and at most one line end, as keygen writes it.
    Keygen,
    // The first line taken as a host passes its key string: its first 32
    // characters count, and those other than "1" to "9" pass bytes through.
    HostString,
};

struct KeySource {
    std::optional<std::string> File; // none: the default key
    KeyFileForm Form = KeyFileForm::Keygen;
};

// The default key's path in force and what chose it, by the library's rule.
// Read afresh, it is the path the library settles at the run's first
// "#DEFAULT" call too: a run is one command, and changes no variable.
struct DefaultKeyLocation {
    std::string Path;
    KeyPathChoice Choice;
};
DefaultKeyLocation DefaultKeyInForce();

// Whether path would serve as the default key, by the library's own rules.
KeyFileStatus CheckKeyFile(const std::string& path);

// "PATH: REASON; REMEDY", e.g. "a.key: does not exist; provision one with 'tarv keygen'".
std::string Explain(const std::string& path, KeyFileStatus status);

#ifdef _WIN32
// The group that the key file's DACL lets read or write it, if any.
std::optional<SharingGroup> GroupSharing(const std::string& path);
#endif

// With no key file, the default key exactly as Sorvane's "#DEFAULT" loads it;
// otherwise the key file's, protected as the default key must be. Throws
// Failure for a key file that is missing or cannot be read, whose key would
// be refused, or would leave the text as it is.
KeyRows LoadRows(const KeySource& source);

} // namespace tarv::tool
