#include "key_source.hpp"

#include "cipher/passes.hpp"
#include "entry/key.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "process.hpp"
#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarv::tool {

namespace {
// Only the first 32 characters of a host's key count; a little more is read
// so that a long first line is still taken as the library would take it.
constexpr std::size_t HostKeyReadLimit = 4096;

// The system's own links, such as /dev/fd/N's to a pipe (as --key-file
// <(...) names one), lead to no name the library's walk can follow: what
// they lead to is told for what it is rather than as missing.
KeyFileStatus KindFirst(const std::string& path, KeyFileStatus status)
{
    if (status != KeyFileStatus::Missing)
        return status;
    try {
        const PathKind kind = Inspect(path).Kind;
        return kind == PathKind::Missing || kind == PathKind::Regular ? status : KeyFileStatus::NotRegularFile;
    } catch (const Failure&) {
        return status;
    }
}

// Calls read with path as the library's key functions take it.
template <typename Read>
KeyFileStatus WithKeyPath(const std::string& path, Read read)
{
#ifdef _WIN32
    const std::wstring wide = Wide(path);
    if (wide.size() >= PathCapacity)
        return KeyFileStatus::PathTooLong;
    return KindFirst(path, read(wide.c_str()));
#else
    return KindFirst(path, read(path.c_str()));
#endif
}

std::string Remedy(KeyFileStatus status, [[maybe_unused]] const std::string& path)
{
    switch (status) {
    case KeyFileStatus::Missing: return "provision one with 'tarv keygen'";
#ifdef _WIN32
    case KeyFileStatus::ForeignOwner:
        return "give it to the user who reads it or to Administrators, e.g. with 'icacls \"" + path +
               "\" /setowner *S-1-5-32-544'";
    case KeyFileStatus::Unprotected:
        if (const std::optional<SharingGroup> group = GroupSharing(path))
            return "that group is " + std::string(group->Name) + "; remove its access with 'icacls \"" + path +
                   "\" /inheritance:d /remove:g *" + group->Sid + "'";
        return "remove the entries of groups with 'icacls'";
#else
    case KeyFileStatus::Unprotected: return "restrict it, e.g. with 'chmod 600' or 'chmod 640'";
    case KeyFileStatus::ForeignOwner: return "give it to the user who reads it or to root, e.g. with 'chown root'";
#endif
    case KeyFileStatus::SharedByAcl: return "remove the extra entries, e.g. with 'setfacl -b'";
    case KeyFileStatus::Unreadable: return "check its permissions and owner";
    case KeyFileStatus::NotRegularFile: return "name a regular file";
    case KeyFileStatus::PathTooLong: return "choose a shorter path";
    case KeyFileStatus::ForeignLink:
        return "such a link is not followed; name the file it leads to, if that is the key you mean";
    case KeyFileStatus::UnsafeFolder:
        return "every folder up to / must be owned by the key's owner or root and writable by nobody else unless "
               "sticky, e.g. with 'chmod go-w' or 'chown' on each";
    case KeyFileStatus::UnsafeWay:
        return "a link or a folder on the way there could be swapped for another; every folder on the way to "
               "the key, and each that holds a link on it, must be owned by you or root and writable by nobody "
               "else unless sticky (e.g. 'chmod go-w' on each), or name the file the links lead to";
    default: return "replace it with one written by 'tarv keygen'";
    }
}

// A key file named on the command line: a missing one is no call for a
// new key.
[[noreturn]] void Refuse(const std::string& path, KeyFileStatus status)
{
    if (status == KeyFileStatus::Missing)
        throw Failure(path, Describe(status));
    throw Failure(Explain(path, status));
}

// A file that holds no key is told so before it is told to be protected:
// protecting it would only lead to the next refusal.
KeyFileStatus FormFirst(const std::string& path, KeyFileStatus status)
{
    if (!IsProtectionStatus(status))
        return status;
    try {
        File file = File::OpenForReading(path);
        // A little more than the longest key file, so that a longer text is
        // seen to be one.
        unsigned char bytes[KeyLength + 3];
        const std::size_t size = file.Read(bytes, sizeof bytes);
        DefaultKey key;
        // Only the form counts here. The key parsed is wiped and never handed on, so a badly
        // protected file gives no key even when it is well formed.
        const KeyFileStatus form = ParseKeyFile(bytes, size, key);
        key.fill(0);
        std::fill(std::begin(bytes), std::end(bytes), 0);
        // An Unprotected file whose text does not parse is reported for its text; one that parses
        // stays Unprotected.
        return form == KeyFileStatus::Ok ? status : form;
    } catch (const Failure&) {
        // A file that cannot be opened or read here keeps the status it came with.
        return status;
    }
}

// key must end in a null.
KeyRows RowsOfKeyString(const char* key)
{
    WorkingState state;
    LoadKey(state, key);
    return RowsOf(state.WorkingKey);
}

KeyRows RowsOfKeygenFile(const std::string& path)
{
    DefaultKey key;
    const KeyFileStatus status =
        FormFirst(path, WithKeyPath(path, [&](const NativePathChar* native) { return ReadKeyFile(native, key); }));
    if (status != KeyFileStatus::Ok) {
        if (IsFormStatus(status))
            throw Failure(path, std::string(Describe(status)) + "; a key file holds a key as 'tarv keygen' writes "
                                                                "it (--host-key-file takes a host's key string)");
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
    const KeyFileStatus status = WithKeyPath(path, [&](const NativePathChar* native) {
        return ReadProtectedFile(native, reinterpret_cast<unsigned char*>(line.data()), line.size(), size);
    });
    if (status != KeyFileStatus::Ok)
        Refuse(path, status);
    // Without a newline find gives npos and min keeps size. With "abc\r\nxyz", size is 8 and the
    // newline is at 4, which leaves "abc\r"; the next step drops the '\r'.
    line.resize(std::min(size, line.find('\n')));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        throw Failure(path, "holds no key on its first line");
    // LoadKey gets a C string, which would end at the NUL and drop the rest of the key. The test
    // must follow the resize, because the unread part of the buffer is zeros.
    if (line.find('\0') != std::string::npos)
        throw Failure(path, "the key on its first line holds a NUL byte");
    if (line == "#DEFAULT")
        throw Failure(path, "holds \"#DEFAULT\", which names no key; leave out --host-key-file to use the "
                            "default key");
    const KeyRows rows = RowsOfKeyString(line.c_str());
    std::fill(line.begin(), line.end(), '\0');
    // A row of 0 marks a position that leaves its byte unchanged. With 30 such rows the note says
    // 30 of 32; with all 32 the key is refused.
    const auto passing = std::count(std::begin(rows.Row), std::end(rows.Row), 0);
    if (passing == KeyLength)
        throw Failure(path, "its key selects no cipher row (no character 1 to 9 among its first 32), so the "
                            "output would equal the input");
    ReportNote(path, std::to_string(passing) + " of the 32 key positions pass through (bytes there stay as they are)");
    return rows;
}
} // namespace

DefaultKeyLocation DefaultKeyInForce()
{
    KeyPath room;
    KeyPathChoice choice;
    const NativePathChar* path = DefaultKeyPath(room, choice);
    if (path == nullptr)
        throw Failure(std::string("the default key's path ") + Describe(KeyFileStatus::PathTooLong));
#ifdef _WIN32
    // The path may point into room, which ends with this call, so it is returned as a string of
    // its own.
    return {Utf8(path), choice};
#else
    return {path, choice};
#endif
}

// Reads the file as RowsOfKeygenFile does but wipes the key and returns the status. On Windows a
// path that is not valid UTF-8 still throws, from Wide.
KeyFileStatus CheckKeyFile(const std::string& path)
{
    DefaultKey key;
    const KeyFileStatus status =
        WithKeyPath(path, [&](const NativePathChar* native) { return ReadKeyFile(native, key); });
    key.fill(0);
    return FormFirst(path, status);
}

#ifdef _WIN32
std::optional<SharingGroup> GroupSharing(const std::string& path)
{
    // READ_CONTROL covers the owner and DACL without asking for the right to read the key itself.
    const HANDLE file = CreateFileW(Wide(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    SharingGroup group;
    const KeyFileStatus status = CheckKeyFileProtection(file, &group);
    CloseHandle(file);
    if (status != KeyFileStatus::Unprotected)
        return std::nullopt;
    return group;
}
#endif

std::string Explain(const std::string& path, KeyFileStatus status)
{
    if (status == KeyFileStatus::Ok)
        return ShownName(path) + ": " + Describe(status);
    return ShownName(path) + ": " + Describe(status) + "; " + Remedy(status, path);
}

KeyRows LoadRows(const KeySource& source)
{
    if (source.File)
        return source.Form == KeyFileForm::Keygen ? RowsOfKeygenFile(*source.File) : RowsOfHostKeyFile(*source.File);
    WorkingState state;
    const KeyFileStatus status = BuildDefaultKey(state);
    if (status != KeyFileStatus::Ok) {
        const std::string path = DefaultKeyInForce().Path;
        throw Failure("default key " + Explain(path, KindFirst(path, status)) + " (see 'tarv key-check')");
    }
    return RowsOf(state.WorkingKey);
}

} // namespace tarv::tool
