#include "key_source.hpp"

#include "cipher/passes.hpp"
#include "entry/key.hpp"
#include "file.hpp"

#include <algorithm>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarv::tool {

namespace {
// Only the first 32 characters of a key count; a little more is read so that
// a long first line is still taken as the library would take it.
constexpr std::size_t KeyFileReadLimit = 4096;

std::string FirstLine(const std::string& path)
{
    File file = File::OpenForReading(path);
    std::string bytes(KeyFileReadLimit, '\0');
    std::size_t size = 0;
    while (size < bytes.size()) {
        const std::size_t got = file.Read(reinterpret_cast<unsigned char*>(bytes.data()) + size, bytes.size() - size);
        if (got == 0)
            break;
        size += got;
    }
    bytes.resize(std::min(size, bytes.find('\n')));
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    return bytes;
}

KeyRows RowsOfKeyString(const std::string& path)
{
    const std::string key = FirstLine(path);
    if (key.empty())
        throw Failure(path + ": holds no key on its first line");
    if (key.find('\0') != std::string::npos)
        throw Failure(path + ": the key on its first line holds a NUL byte");
    WorkingState state;
    LoadKey(state, key.c_str());
    return RowsOf(state.WorkingKey);
}
} // namespace

std::string DefaultKeyLocation()
{
    KeyPath room;
    const PathChar* path = DefaultKeyPath(room);
    if (path == nullptr)
        throw Failure(std::string("the default key's path ") + Describe(KeyFileStatus::PathTooLong));
#ifdef _WIN32
    return Utf8(path);
#else
    return path;
#endif
}

bool DefaultKeyPathIsSet()
{
#ifdef _WIN32
    return GetEnvironmentVariableW(L"TARV_DEFAULT_KEY_FILE", nullptr, 0) > 1;
#else
    const char* chosen = ::secure_getenv(DefaultKeyVariable);
    return chosen != nullptr && *chosen != '\0';
#endif
}

KeyFileStatus CheckKeyFile(const std::string& path)
{
    DefaultKey key;
#ifdef _WIN32
    const std::wstring wide = Wide(path);
    if (wide.size() >= PathCapacity)
        return KeyFileStatus::PathTooLong;
    const KeyFileStatus status = ReadKeyFile(wide.c_str(), key);
#else
    const KeyFileStatus status = ReadKeyFile(path.c_str(), key);
#endif
    key.fill(0);
    return status;
}

#ifdef _WIN32
const SharingGroup* GroupSharing(const std::string& path)
{
    const HANDLE file = CreateFileW(Wide(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    const SharingGroup* group = nullptr;
    CheckKeyFileProtection(file, &group);
    CloseHandle(file);
    return group;
}
#endif

KeyRows LoadRows(const std::optional<std::string>& keyFile)
{
    if (keyFile)
        return RowsOfKeyString(*keyFile);
    WorkingState state;
    const KeyFileStatus status = BuildDefaultKey(state);
    if (status != KeyFileStatus::Ok)
        throw Failure("default key " + DefaultKeyLocation() + " " + Describe(status) +
                      " (see 'tarv key-check'; 'tarv keygen' provisions one)");
    return RowsOf(state.WorkingKey);
}

} // namespace tarv::tool
