// Files of exact bytes and exact permissions, as key files need them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarv::test {

// Writes a new file (or replaces the bytes of an existing one) with these
// permissions. On Windows they become the DACL the file is created with,
// nothing inherited: the owner's bits grant the creating user, SYSTEM and
// Administrators; the others' bits grant Everyone. (Wine shows a mode that
// lets others read as an Everyone entry, and nothing for mode 0600.)
void WriteWithPermissions(const std::filesystem::path& file, std::string_view bytes, std::filesystem::perms perms);

#ifdef _WIN32
// The creating user's account as SDDL names it, e.g. "S-1-5-21-...-1000".
std::wstring CurrentUserSid();

// Writes a new file created with this security descriptor (SDDL).
void WriteFileWithSecurity(const std::filesystem::path& file, std::string_view bytes, const std::wstring& sddl);
#endif

} // namespace tarv::test
