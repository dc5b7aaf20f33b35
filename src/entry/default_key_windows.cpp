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

// Rights that let a holder read the key, change or delete it, or give
// itself any of these. Executing maps the file's bytes, so it reads them.
constexpr ACCESS_MASK ReadWriteOrDelete = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_EXECUTE |
                                          FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_READ |
                                          GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED;

// Accounts that may own a key besides the running user.
constexpr const char* TrustedOwners[] = {"S-1-5-18" /* SYSTEM */, "S-1-5-32-544" /* Administrators */};

// Single accounts of the system itself, which it reports as well-known
// groups, and OWNER RIGHTS, which stands for the owner.
constexpr const char* ServiceAccounts[] = {"S-1-5-19" /* LOCAL SERVICE */, "S-1-5-20" /* NETWORK SERVICE */,
                                           "S-1-3-4" /* OWNER RIGHTS */};

// Well-known groups by the names the documentation gives them, whatever the
// system's language; any other group is named by the system.
constexpr struct {
    const char* Sid;
    const char* Name;
} WellKnownGroups[] = {
    {"S-1-1-0", "Everyone"},
    {"S-1-5-11", "Authenticated Users"},
    {"S-1-5-32-545", "Users"},
    {"S-1-5-32-546", "Guests"},
    {"S-1-5-32-547", "Power Users"},
    {"S-1-5-4", "INTERACTIVE"},
    {"S-1-2-0", "LOCAL"},
    {"S-1-2-1", "CONSOLE LOGON"},
    {"S-1-5-2", "NETWORK"},
    {"S-1-5-7", "ANONYMOUS LOGON"},
    {"S-1-5-33", "WRITE RESTRICTED"},
    {"S-1-15-2-1", "ALL APPLICATION PACKAGES"},
};

// Writes into a fixed room, cutting what does not fit; always ends in NUL.
class TextRoom {
public:
    template <std::size_t N>
    explicit TextRoom(char (&room)[N]) : next_(room), last_(room + N - 1)
    {
        *next_ = '\0';
    }
    void Put(char c)
    {
        if (next_ < last_)
            *next_++ = c;
        *next_ = '\0';
    }
    void Put(const char* text)
    {
        while (*text != '\0')
            Put(*text++);
    }
    void PutNumber(unsigned long long value)
    {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            Put(digits[--count]);
    }

private:
    char* next_;
    char* last_;
};

bool SameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

template <std::size_t N>
bool IsOneOf(const char* sid, const char* const (&sids)[N])
{
    for (const char* listed : sids)
        if (SameText(sid, listed))
            return true;
    return false;
}

// The SID's string form, as icacls takes it: "S-1-5-32-545".
template <std::size_t N>
void WriteSidText(PSID sid, char (&room)[N])
{
    const auto* parts = static_cast<const SID*>(sid);
    TextRoom text(room);
    text.Put("S-");
    text.PutNumber(parts->Revision);
    text.Put('-');
    const BYTE* authority = parts->IdentifierAuthority.Value;
    unsigned long long value = 0;
    for (int i = 0; i < 6; ++i)
        value = value << 8 | authority[i];
    if (authority[0] != 0 || authority[1] != 0) {
        text.Put("0x");
        for (int shift = 44; shift >= 0; shift -= 4)
            text.Put("0123456789ABCDEF"[value >> shift & 15]);
    } else {
        text.PutNumber(value);
    }
    const DWORD* subAuthorities = parts->SubAuthority;
    for (BYTE i = 0; i < parts->SubAuthorityCount; ++i) {
        text.Put('-');
        text.PutNumber(subAuthorities[i]);
    }
}

// The account the calling thread acts as: the one it impersonates, or the
// process's.
class RunningUser {
public:
    bool Read()
    {
        HANDLE token = nullptr;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        DWORD size = 0;
        const bool read = GetTokenInformation(token, TokenUser, room_, sizeof room_, &size) != 0;
        CloseHandle(token);
        return read;
    }
    PSID Sid() { return reinterpret_cast<TOKEN_USER*>(room_)->User.Sid; }

private:
    alignas(8) unsigned char room_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
};

// The name the system gives an account, "DOMAIN\name", and whether it is a
// single user's.
bool LookUp(PSID sid, SharingGroup& found)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = sizeof name / sizeof name[0];
    DWORD domainLength = sizeof domain / sizeof domain[0];
    SID_NAME_USE use = SidTypeUnknown;
    if (!LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
        TextRoom(found.Name).Put("an unknown account (taken for a group)");
        return false;
    }
    wchar_t full[sizeof domain / sizeof domain[0] + sizeof name / sizeof name[0]];
    DWORD length = 0;
    for (DWORD i = 0; i < domainLength; ++i)
        full[length++] = domain[i];
    if (domainLength > 0)
        full[length++] = L'\\';
    for (DWORD i = 0; i < nameLength; ++i)
        full[length++] = name[i];
    full[length] = L'\0';
    if (WideCharToMultiByte(CP_UTF8, 0, full, -1, found.Name, sizeof found.Name, nullptr, nullptr) == 0)
        TextRoom(found.Name).Put(found.Sid);
    return use == SidTypeUser;
}

// Whether the DACL may grant sid rights to the key: the owner, the running
// user, SYSTEM, Administrators and single accounts may hold them, no group
// may. When not, found names the group.
bool MayHoldRights(PSID sid, PSID owner, PSID runningUser, SharingGroup& found)
{
    if (EqualSid(sid, owner) || EqualSid(sid, runningUser))
        return true;
    WriteSidText(sid, found.Sid);
    if (IsOneOf(found.Sid, TrustedOwners) || IsOneOf(found.Sid, ServiceAccounts))
        return true;
    for (const auto& group : WellKnownGroups)
        if (SameText(found.Sid, group.Sid)) {
            TextRoom(found.Name).Put(group.Name);
            return false;
        }
    return LookUp(sid, found);
}

// The SID an allowing entry grants its rights to; object entries carry up
// to two GUIDs before it.
PSID GrantedSid(ACE_HEADER* header)
{
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
        return &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
    auto* entry = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(header);
    auto* after = reinterpret_cast<unsigned char*>(&entry->ObjectType);
    if ((entry->Flags & ACE_OBJECT_TYPE_PRESENT) != 0)
        after += sizeof(GUID);
    if ((entry->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0)
        after += sizeof(GUID);
    return after;
}

bool Allows(const ACE_HEADER* header)
{
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: return true;
    default: return false;
    }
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

const wchar_t* DefaultKeyPath(KeyPath& room, KeyPathChoice& choice)
{
    // 0 for a variable unset or empty.
    const DWORD length = GetEnvironmentVariableW(L"TARV_DEFAULT_KEY_FILE", room.Text, PathCapacity);
    choice = length > 0 ? KeyPathChoice::Variable : KeyPathChoice::Installation;
    if (length >= PathCapacity)
        return nullptr;
    if (length > 0 || ModuleFolderKeyPath(room))
        return room.Text;
    return nullptr;
}

KeyFileStatus CheckKeyFileDacl(void* descriptor, SharingGroup* sharedWith)
{
    SharingGroup found{};
    SharingGroup& group = sharedWith != nullptr ? *sharedWith : found;
    group = {};
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    RunningUser runningUser;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !runningUser.Read())
        return KeyFileStatus::Unreadable;
    if (owner == nullptr)
        return KeyFileStatus::ForeignOwner;
    char ownerSid[sizeof group.Sid];
    WriteSidText(owner, ownerSid);
    if (!EqualSid(owner, runningUser.Sid()) && !IsOneOf(ownerSid, TrustedOwners))
        return KeyFileStatus::ForeignOwner;

    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return KeyFileStatus::Unreadable;
    // No DACL at all grants everyone everything.
    if (!present || dacl == nullptr) {
        TextRoom(group.Name).Put("Everyone (the file has no DACL)");
        TextRoom(group.Sid).Put("S-1-1-0");
        return KeyFileStatus::Unprotected;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return KeyFileStatus::Unreadable;
        auto* header = static_cast<ACE_HEADER*>(entry);
        // An inherit-only entry is meant for files created inside a folder;
        // denying entries only take rights away.
        if (!Allows(header) || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        // Every allowing entry has its mask right after the header.
        const ACCESS_MASK mask = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->Mask;
        if ((mask & ReadWriteOrDelete) != 0 && !MayHoldRights(GrantedSid(header), owner, runningUser.Sid(), group))
            return KeyFileStatus::Unprotected;
    }
    group = {};
    return KeyFileStatus::Ok;
}

KeyFileStatus CheckKeyFileProtection(void* file, SharingGroup* sharedWith)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return KeyFileStatus::NotRegularFile;
    alignas(8) unsigned char descriptor[SecurityRoom];
    DWORD needed = 0;
    if (!GetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor,
                                 sizeof descriptor, &needed))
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
