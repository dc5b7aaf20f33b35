#include "entry/default_key.hpp"

#include "entry/cache_lock.hpp"

#include <algorithm>
#include <string>

namespace tarv {

namespace {
using PathTraits = std::char_traits<NativePathChar>;

// What the first "#DEFAULT" call settles: the path in force, read once, and
// the key once a read of it succeeds. A failed read is not kept.
struct DefaultKeyState {
    KeyPath Path{};
    KeyFileStatus PathStatus = KeyFileStatus::Ok;
    bool PathRead = false;
    DefaultKey Key{}; // written once, before detail::Kept publishes it
};

// Constant-initialised: the library runs no start-up code.
constinit CacheLock CacheGuard;
constinit DefaultKeyState State; // guarded by CacheGuard

// Copies the path in force into State.Path.
KeyFileStatus ReadPathInForce()
{
    KeyPathChoice choice;
    const NativePathChar* path = DefaultKeyPath(State.Path, choice);
    if (path == nullptr)
        return KeyFileStatus::PathTooLong;
    const std::size_t length = PathTraits::length(path);
    if (length >= PathCapacity)
        return KeyFileStatus::PathTooLong;
    if (path != State.Path.Text)
        PathTraits::copy(State.Path.Text, path, length + 1);
    return KeyFileStatus::Ok;
}

// A key file is small; reading a little past 32 + CRLF is enough to tell a
// malformed one from a good one.
constexpr std::size_t KeyReadLimit = 64;
} // namespace

// A status added without its sentence fails the build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
const char* Describe(KeyFileStatus status)
{
    switch (status) {
    case KeyFileStatus::Ok: return "is a usable key";
    case KeyFileStatus::Missing: return "does not exist";
    case KeyFileStatus::Unreadable: return "cannot be read";
    case KeyFileStatus::NotRegularFile: return "is not a regular file";
    case KeyFileStatus::Unprotected:
#ifdef _WIN32
        return "is unprotected: its DACL lets a group of other users read or write it";
#else
        return "is unprotected: other users may read or write it, or its group may write it";
#endif
    case KeyFileStatus::ForeignOwner: return "is owned by another user, who could change the key";
    case KeyFileStatus::SharedByAcl: return "has an access ACL that lets another user or group read or write it";
    case KeyFileStatus::WrongLength: return "does not hold exactly 32 key characters";
    case KeyFileStatus::BadCharacter: return "holds a character other than 1 to 9";
    case KeyFileStatus::ExtraContent: return "holds more than one line";
    case KeyFileStatus::LoneCarriageReturn:
        return "holds a carriage return without a line feed (a line ends with LF or CRLF)";
    case KeyFileStatus::ForeignLink:
        return "is reached through a symbolic link of another user in a folder that others can write";
    case KeyFileStatus::UnsafeFolder: return "lies in a folder that another user could change";
    case KeyFileStatus::UnsafeWay:
        return "is reached through a folder that another user could change";
    case KeyFileStatus::PathTooLong: return "has a path that is too long";
    }
    return "cannot be used";
}
#pragma GCC diagnostic pop

KeyFileStatus ParseKeyFile(const unsigned char* bytes, std::size_t size, DefaultKey& key)
{
    std::size_t body = size;
    if (body > 0 && bytes[body - 1] == '\n')
        --body;
    if (body > 0 && bytes[body - 1] == '\r' && body < size)
        --body;
    if (std::find(bytes, bytes + body, '\n') != bytes + body)
        return KeyFileStatus::ExtraContent;
    if (std::find(bytes, bytes + body, '\r') != bytes + body)
        return KeyFileStatus::LoneCarriageReturn;
    if (std::any_of(bytes, bytes + body, [](unsigned char c) { return SelectRow(c) == 0; }))
        return KeyFileStatus::BadCharacter;
    if (body != KeyLength)
        return KeyFileStatus::WrongLength;
    std::copy(bytes, bytes + KeyLength, key.begin());
    return KeyFileStatus::Ok;
}

KeyFileStatus ReadKeyFile(const NativePathChar* path, DefaultKey& key)
{
    unsigned char bytes[KeyReadLimit];
    std::size_t size = 0;
    const KeyFileStatus status = ReadProtectedFile(path, bytes, sizeof bytes, size);
    return status == KeyFileStatus::Ok ? ParseKeyFile(bytes, size, key) : status;
}

constinit std::atomic<const DefaultKey*> detail::Kept{nullptr};

KeyFileStatus detail::ReadDefaultKey(DefaultKey& key)
{
    const CacheLock::Held held(CacheGuard);
    // Another call may have kept the key while this one waited.
    if (const DefaultKey* kept = Kept.load(std::memory_order_acquire); kept != nullptr) {
        key = *kept;
        return KeyFileStatus::Ok;
    }
    if (!State.PathRead) {
        State.PathStatus = ReadPathInForce();
        State.PathRead = true;
    }
    if (State.PathStatus != KeyFileStatus::Ok)
        return State.PathStatus;
    const KeyFileStatus status = ReadKeyFile(State.Path.Text, key);
    if (status == KeyFileStatus::Ok) {
        State.Key = key;
        Kept.store(&State.Key, std::memory_order_release);
    }
    return status;
}

} // namespace tarv
