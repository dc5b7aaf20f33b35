/*
 * Writes a test file and gives it the access that its caller asks for. On POSIX the mode is set
 * after the bytes are written; on Windows, WriteWithPermissions turns it into an SDDL access list,
 * and WriteFileWithSecurity creates the file with that list.
 */
#include "support/files.hpp"

#include <fstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#endif

namespace tarv::test {

namespace fs = std::filesystem;

#ifdef _WIN32
std::wstring CurrentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw std::runtime_error("OpenProcessToken failed");
    // TOKEN_USER holds a pointer to a SID stored in the same buffer, hence the extra room and the
    // alignment.
    alignas(8) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &size) != 0;
    CloseHandle(token);
    wchar_t* text = nullptr;
    if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text))
        throw std::runtime_error("the current user's SID is unknown");
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

void WriteFileWithSecurity(const fs::path& file, std::string_view bytes, const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        throw std::runtime_error("bad security descriptor for " + file.string());
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Freed before the handle is checked, so the failure path below does not leak it.
    LocalFree(descriptor);
    DWORD written = 0;
    const bool ok = handle != INVALID_HANDLE_VALUE &&
                    ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    if (!ok)
        throw std::runtime_error("cannot write " + file.string());
}

void WriteWithPermissions(const fs::path& file, std::string_view bytes, fs::perms perms)
{
    // D:P blocks inherited entries; full access goes to the current user, SYSTEM and the
    // Administrators group. Only the others bits of perms change the list: 0604 adds read access
    // for Everyone, while 0640 gives the same list as 0600.
    std::wstring sddl = L"D:P(A;;FA;;;" + CurrentUserSid() + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    if ((perms & fs::perms::others_read) != fs::perms::none)
        sddl += L"(A;;FR;;;WD)";
    if ((perms & fs::perms::others_write) != fs::perms::none)
        sddl += L"(A;;FW;;;WD)";
    WriteFileWithSecurity(file, bytes, sddl);
}
#else
void WriteWithPermissions(const fs::path& file, std::string_view bytes, fs::perms perms)
{
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + file.string());
    }
    // Comes after the write, since a mode such as 0400 would keep an ordinary user from opening
    // the file for writing. The replace option sets exactly these bits, whatever the umask left.
    fs::permissions(file, perms, fs::perm_options::replace);
}
#endif

} // namespace tarv::test
