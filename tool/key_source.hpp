// The key a run of the tool uses: the installation's default key, or the
// first line of a key file, turned into the rows the passes take.
#pragma once

#include "cipher/kernel.hpp"
#include "entry/default_key.hpp"

#include <optional>
#include <string>

namespace tarv::tool {

// The default key's path in force, as the library resolves it.
std::string DefaultKeyLocation();

// Whether TARV_DEFAULT_KEY_FILE chooses the default key's path, as the
// library reads it.
bool DefaultKeyPathIsSet();

// Whether path would serve as the default key, by the library's own rules.
KeyFileStatus CheckKeyFile(const std::string& path);

#ifdef _WIN32
// The group that the key file's DACL lets read or write it; null when none.
const SharingGroup* GroupSharing(const std::string& path);
#endif

// With no key file, the default key exactly as Sorvane's "#DEFAULT" loads it;
// otherwise the key file's first line exactly as Sorvane loads a key string.
// Throws Failure naming the file and the reason it cannot be used.
KeyRows LoadRows(const std::optional<std::string>& keyFile);

} // namespace tarv::tool
