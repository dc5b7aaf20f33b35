#include "key_source.hpp"

#include "cipher/passes.hpp"
#include "entry/key.hpp"
#include "file.hpp"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarv::tool {

namespace {
// Only the first 32 characters of a host's key count; a little more is read
// so that a long first line is still taken as the library would take it.
constexpr std::size_t HostKeyReadLimit = 4096;

// Calls read with path as the library's key functions take it.
template <typename Read>
KeyFileStatus WithKeyPath(const std::string& path, Read read)
{
#ifdef _WIN32
    wchar_t wide[PathCapacity];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, PathCapacity) <= 0)
        return KeyFileStatus::PathTooLong;
    return read(wide);
#else
    return read(path.c_str());
#endif
}

const char* Remedy(KeyFileStatus status)
{
    switch (status) {
    case KeyFileStatus::Missing: return "provision one with 'tarv keygen'";
    case KeyFileStatus::Unprotected: return "restrict it, e.g. with 'chmod 600' or 'chmod 640'";
    case KeyFileStatus::Unreadable: return "check its permissions and owner";
    case KeyFileStatus::NotRegularFile: return "name a regular file";
    case KeyFileStatus::PathTooLong: return "choose a shorter path";
    default: return "replace it with one written by 'tarv keygen'";
    }
}

[[noreturn]] void Refuse(const std::string& path, KeyFileStatus status)
{
    if (status == KeyFileStatus::Missing || status == KeyFileStatus::Unreadable)
        throw Failure(Explain(path, status));
    throw Refusal(Explain(path, status));
}

KeyRows RowsOfKeyString(const char* key)
{
    WorkingState state;
    LoadKey(state, key);
    return RowsOf(state.WorkingKey);
}

KeyRows RowsOfKeygenFile(const std::string& path)
{
    DefaultKey key;
    const KeyFileStatus status = WithKeyPath(path, [&](const PathChar* native) { return ReadKeyFile(native, key); });
    if (status != KeyFileStatus::Ok) {
        if (status >= KeyFileStatus::WrongLength && status <= KeyFileStatus::LoneCarriageReturn)
            throw Refusal(path + " " + Describe(status) + "; a key file holds a key as 'tarv keygen' writes it "
                                                          "(--host-key-file takes a host's key string)");
        Refuse(path, status);
    }
    char text[KeyLength + 1] = {};
    std::copy(key.begin(), key.end(), text);
    key.fill(0);
    const KeyRows rows = RowsOfKeyString(text);
    std::fill(std::begin(text), std::end(text), '\0');
    return rows;
}

// A line whose output would equal its input is refused, whatever a host
// would make of it: nothing would be enciphered.
KeyRows RowsOfHostKeyFile(const std::string& path)
{
    std::string line(HostKeyReadLimit, '\0');
    std::size_t size = 0;
    const KeyFileStatus status = WithKeyPath(path, [&](const PathChar* native) {
        return ReadProtectedFile(native, reinterpret_cast<unsigned char*>(line.data()), line.size(), size);
    });
    if (status != KeyFileStatus::Ok)
        Refuse(path, status);
    line.resize(std::min(size, line.find('\n')));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        throw Refusal(path + ": holds no key on its first line");
    if (line.find('\0') != std::string::npos)
        throw Refusal(path + ": the key on its first line holds a NUL byte");
    if (line == "#DEFAULT")
        throw Refusal(path + ": holds \"#DEFAULT\", which names no key; leave out --host-key-file to use the "
                             "default key");
    const KeyRows rows = RowsOfKeyString(line.c_str());
    std::fill(line.begin(), line.end(), '\0');
    const auto passing = std::count(rows.Row.begin(), rows.Row.end(), 0);
    if (passing == KeyLength)
        throw Refusal(path + ": its key selects no cipher row (no character 1 to 9 among its first 32), so the "
                             "output would equal the input");
    std::fprintf(stderr, "tarv: %s: %d of the 32 key positions pass through (bytes there stay as they are)\n",
                 path.c_str(), static_cast<int>(passing));
    return rows;
}
} // namespace

std::string DefaultKeyLocation()
{
    KeyPath room;
    const PathChar* path = DefaultKeyPath(room);
    if (path == nullptr)
        throw Failure(std::string("the default key's path ") + Describe(KeyFileStatus::PathTooLong));
#ifdef _WIN32
    // The tool's file names are in the ANSI code page, like its arguments.
    char narrow[PathCapacity * 2];
    const int length = WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, sizeof narrow, nullptr, nullptr);
    if (length <= 0)
        throw Failure("the default key's path cannot be shown in this code page");
    return narrow;
#else
    return path;
#endif
}

KeyFileStatus CheckKeyFile(const std::string& path)
{
    DefaultKey key;
    const KeyFileStatus status = WithKeyPath(path, [&](const PathChar* native) { return ReadKeyFile(native, key); });
    key.fill(0);
    return status;
}

std::string Explain(const std::string& path, KeyFileStatus status)
{
    if (status == KeyFileStatus::Ok)
        return path + " " + Describe(status);
    return path + " " + Describe(status) + "; " + Remedy(status);
}

KeyRows LoadRows(const KeySource& source)
{
    if (source.File)
        return source.Form == KeyFileForm::Keygen ? RowsOfKeygenFile(*source.File) : RowsOfHostKeyFile(*source.File);
    WorkingState state;
    const KeyFileStatus status = BuildDefaultKey(state);
    if (status != KeyFileStatus::Ok)
        throw Failure("default key " + Explain(DefaultKeyLocation(), status) + " (see 'tarv key-check')");
    return RowsOf(state.WorkingKey);
}

} // namespace tarv::tool
