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
    const DWORD length = GetEnvironmentVariableW(L"TARV_DEFAULT_KEY_FILE", room.Text, PathCapacity);
    if (length >= PathCapacity)
        return nullptr;
    if (length > 0 || ModuleFolderKeyPath(room))
        return room.Text;
    return nullptr;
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
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return KeyFileStatus::NotRegularFile;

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
