#include "entry/default_key.hpp"

#include <windows.h>

namespace tarv {

namespace {
constexpr wchar_t KeyFileName[] = L"Tarv.key";

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Room for the security descriptor as the system hands it over: some two
// hundred entries, where a file's DACL has a handful; a longer one is
// refused as unreadable.
constexpr DWORD SecurityRoom = 8192;

// Rights that let a holder read the key, change it, or give itself either.
constexpr ACCESS_MASK ReadOrWrite = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                                    GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED | WRITE_DAC | WRITE_OWNER;

// Groups that hold every user, or anyone at all; an account that an
// administrator named is a choice and stays allowed.
constexpr struct {
    WELL_KNOWN_SID_TYPE Type;
    SharingGroup Group;
} SharingGroups[] = {
    {WinWorldSid, {"Everyone", "S-1-1-0"}},
    {WinAuthenticatedUserSid, {"Authenticated Users", "S-1-5-11"}},
    {WinBuiltinUsersSid, {"Users", "S-1-5-32-545"}},
    {WinBuiltinGuestsSid, {"Guests", "S-1-5-32-546"}},
};

const SharingGroup* GroupOf(PSID sid)
{
    for (const auto& known : SharingGroups)
        if (IsWellKnownSid(sid, known.Type))
            return &known.Group;
    return nullptr;
}

// The folder of the module this code is linked into: Tarv.dll for hosts.
bool ModuleFolderKeyPath(KeyPath& path)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModuleFolderKeyPath), &module))
        return false;
    const DWORD length = GetModuleFileNameW(module, path.Text, PathCapacity);
    if (length == 0 || length >= PathCapacity)
        return false;
    DWORD folderEnd = length;
    while (folderEnd > 0 && path.Text[folderEnd - 1] != L'\\' && path.Text[folderEnd - 1] != L'/')
        --folderEnd;
    constexpr DWORD nameLength = sizeof(KeyFileName) / sizeof(wchar_t);
    if (folderEnd + nameLength > PathCapacity)
        return false;
    for (DWORD i = 0; i < nameLength; ++i)
        path.Text[folderEnd + i] = KeyFileName[i];
    return true;
}
} // namespace

const wchar_t* DefaultKeyPath(KeyPath& room)
{
    const DWORD length = GetEnvironmentVariableW(DefaultKeyVariable, room.Text, PathCapacity);
    if (length >= PathCapacity)
        return nullptr;
    if (length > 0 || ModuleFolderKeyPath(room))
        return room.Text;
    return nullptr;
}

KeyFileStatus CheckKeyFileDacl(void* descriptor, const SharingGroup** sharedWith)
{
    static constexpr SharingGroup NoDacl = {"Everyone (the file has no DACL)", "S-1-1-0"};
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return KeyFileStatus::Unreadable;
    const SharingGroup* group = nullptr;
    // No DACL at all grants everyone everything.
    if (!present || dacl == nullptr)
        group = &NoDacl;
    for (DWORD i = 0; group == nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return KeyFileStatus::Unreadable;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        const bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        // An inherit-only entry is meant for files created inside a folder.
        if (!allows || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        // Allowed and allowed-callback entries share this layout.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & ReadOrWrite) != 0)
            group = GroupOf(&allowed->SidStart);
    }
    if (sharedWith != nullptr)
        *sharedWith = group;
    return group == nullptr ? KeyFileStatus::Ok : KeyFileStatus::Unprotected;
}

KeyFileStatus CheckKeyFileProtection(void* file, const SharingGroup** sharedWith)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return KeyFileStatus::NotRegularFile;
    alignas(8) unsigned char descriptor[SecurityRoom];
    DWORD needed = 0;
    if (!GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor, sizeof descriptor, &needed))
        return KeyFileStatus::Unreadable;
    return CheckKeyFileDacl(descriptor, sharedWith);
}

KeyFileStatus ReadProtectedFile(const wchar_t* path, unsigned char* bytes, std::size_t capacity,
                                std::size_t& size)
{
    // Sharing delete lets an administrator rename a new key over the path
    // while a host is reading the old one.
    const FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return KeyFileStatus::Missing;
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return KeyFileStatus::NotRegularFile;
        return KeyFileStatus::Unreadable;
    }
    if (const KeyFileStatus protection = CheckKeyFileProtection(file.get(), nullptr);
        protection != KeyFileStatus::Ok)
        return protection;

    size = 0;
    while (size < capacity) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes + size, static_cast<DWORD>(capacity - size), &got, nullptr))
            return KeyFileStatus::Unreadable;
        if (got == 0)
            break;
        size += got;
    }
    return KeyFileStatus::Ok;
}

} // namespace tarv
