#include "entry/default_key.hpp"

#include "entry/cache_lock.hpp"

#include <algorithm>
#include <string>

namespace tarv {

namespace {
using PathTraits = std::char_traits<PathChar>;

struct CachedKey {
    KeyPath Path{};
    std::size_t PathLength = 0;
    DefaultKey Key{};
    bool Valid = false;

    bool Holds(const PathChar* path, std::size_t length) const
    {
        return Valid && PathLength == length && PathTraits::compare(Path.Text, path, length) == 0;
    }

    void Remember(const PathChar* path, std::size_t length, const DefaultKey& key)
    {
        PathTraits::copy(Path.Text, path, length);
        PathLength = length;
        Key = key;
        Valid = true;
    }
};

// Constant-initialised: the library runs no start-up code.
constinit CacheLock CacheGuard;
constinit CachedKey Cache; // guarded by CacheGuard

bool IsLineEnd(unsigned char c)
{
    return c == '\n' || c == '\r';
}
} // namespace

const char* Describe(KeyFileStatus status)
{
    switch (status) {
    case KeyFileStatus::Ok: return "is a usable key";
    case KeyFileStatus::Missing: return "does not exist";
    case KeyFileStatus::Unreadable: return "cannot be read";
    case KeyFileStatus::NotRegularFile: return "is not a regular file";
    case KeyFileStatus::Unprotected:
        return "is unprotected: other users may read or write it, or its group may write it";
    case KeyFileStatus::WrongLength: return "does not hold exactly 32 key characters";
    case KeyFileStatus::BadCharacter: return "holds a character other than 1 to 9";
    case KeyFileStatus::ExtraContent: return "holds more than one line";
    case KeyFileStatus::PathTooLong: return "has a path that is too long";
    }
    return "cannot be used";
}

KeyFileStatus ParseKeyFile(const unsigned char* bytes, std::size_t size, DefaultKey& key)
{
    std::size_t body = size;
    if (body > 0 && bytes[body - 1] == '\n')
        --body;
    if (body > 0 && bytes[body - 1] == '\r' && body < size)
        --body;
    if (std::any_of(bytes, bytes + body, IsLineEnd))
        return KeyFileStatus::ExtraContent;
    if (std::any_of(bytes, bytes + body, [](unsigned char c) { return SelectRow(c) == 0; }))
        return KeyFileStatus::BadCharacter;
    if (body != KeyLength)
        return KeyFileStatus::WrongLength;
    std::copy(bytes, bytes + KeyLength, key.begin());
    return KeyFileStatus::Ok;
}

KeyFileStatus LoadDefaultKey(DefaultKey& key)
{
    KeyPath room;
    const PathChar* path = DefaultKeyPath(room);
    if (path == nullptr)
        return KeyFileStatus::PathTooLong;
    const std::size_t length = PathTraits::length(path);
    if (length >= PathCapacity)
        return KeyFileStatus::PathTooLong;
    const CacheLock::Held held(CacheGuard);
    if (Cache.Holds(path, length)) {
        key = Cache.Key;
        return KeyFileStatus::Ok;
    }
    const KeyFileStatus status = ReadKeyFile(path, key);
    if (status == KeyFileStatus::Ok)
        Cache.Remember(path, length, key);
    return status;
}

} // namespace tarv
