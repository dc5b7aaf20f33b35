// The default-key setting: where it is, reading it, refusing a bad one, and
// keeping the first good one so that "#DEFAULT" calls do no system call.
// One interface for every platform; default_key.cpp holds what they share,
// default_key_<system>.cpp the system's part (see src/CMakeLists.txt), each
// applying its system's rules as tarv.h states them.
#pragma once

#include "cipher/alphabet.hpp"

#include <array>
#include <atomic>
#include <cstddef>

namespace tarv {

enum class KeyFileStatus {
    Ok,
    Missing,
    Unreadable,
    NotRegularFile,
    Unprotected,   // others may read or write it, or its group may write it
    ForeignOwner,  // owned by neither the effective user nor root
    SharedByAcl,   // its access ACL lets another user or group read or write it
    WrongLength,   // not 32 characters
    BadCharacter,  // a character outside "1" to "9"
    ExtraContent,  // anything after the one optional line end
    LoneCarriageReturn, // a CR that no LF follows
    ForeignLink,   // its path leads through another user's link in a folder that others can write
    UnsafeFolder,  // a folder it lies in is owned by another user or writable by others
    UnsafeWay,     // its path passes a folder (one holding a link among them) that another user could change
    PathTooLong,
};

// A file whose content is not a key, as ParseKeyFile judges it.
constexpr bool IsFormStatus(KeyFileStatus status)
{
    return status == KeyFileStatus::WrongLength || status == KeyFileStatus::BadCharacter ||
           status == KeyFileStatus::ExtraContent || status == KeyFileStatus::LoneCarriageReturn;
}

// A file that others could read or change, a fault of its owner or rights.
constexpr bool IsProtectionStatus(KeyFileStatus status)
{
    return status == KeyFileStatus::Unprotected || status == KeyFileStatus::ForeignOwner ||
           status == KeyFileStatus::SharedByAcl;
}

// One sentence for a person, e.g. "is not a regular file".
const char* Describe(KeyFileStatus status);

using DefaultKey = std::array<unsigned char, KeyLength>;

// The system's own forms, as tool/file.hpp has them: a path in UTF-16 on
// Windows and in bytes elsewhere; an open file as a HANDLE or a descriptor.
#ifdef _WIN32
using NativePathChar = wchar_t;
using NativeFile = void*;
#else
using NativePathChar = char;
using NativeFile = int;
#endif

inline constexpr std::size_t PathCapacity = 4096;

// Room for a path in force and its NUL.
struct KeyPath {
    NativePathChar Text[PathCapacity];
};

// What chose the path in force.
enum class KeyPathChoice {
    Variable,     // TARV_DEFAULT_KEY_FILE, set and not empty
    Installation, // the installation's default
};

// The path in force now: TARV_DEFAULT_KEY_FILE when set and not empty and
// the system takes it (tarv.h says when it does not), the installation's
// default otherwise; choice says which. Written into room when the platform
// needs a copy; null when it does not fit there.
const NativePathChar* DefaultKeyPath(KeyPath& room, KeyPathChoice& choice);

// Checks a key file's contents: 32 characters "1" to "9" and at most one
// line end (LF or CRLF) after them.
KeyFileStatus ParseKeyFile(const unsigned char* bytes, std::size_t size, DefaultKey& key);

// An account that a key file's protection shares the key with, as a person
// would name it: "Everyone", "BUILTIN\\Power Users", a domain group. Named
// on Windows, where a group in a DACL is refused; empty elsewhere, where the
// status alone says what is wrong.
struct SharingGroup {
    char Name[512];
    char Sid[192]; // "S-1-5-32-547"
};

// The system's protection rule for an open key file, as tarv.h states it:
// its owner and who else its permissions let read or change it. sharedWith
// (if not null) gets the first group with such rights where the system
// names one.
KeyFileStatus CheckKeyFileProtection(NativeFile file, SharingGroup* sharedWith);

#ifdef _WIN32
// The owner and DACL part of the Windows rule, for a security descriptor in
// memory: how the tests reach that rule without making files.
KeyFileStatus CheckKeyFileDacl(void* descriptor, SharingGroup* sharedWith);
#endif

// Opens a key file, checks that it is one a key may be kept in (protected
// as CheckKeyFileProtection asks, and reached and kept in folders as the
// system's rules in tarv.h ask) and reads up to capacity bytes of it.
KeyFileStatus ReadProtectedFile(const NativePathChar* path, unsigned char* bytes, std::size_t capacity,
                                std::size_t& size);

// Opens, checks and parses one key file, without caching.
KeyFileStatus ReadKeyFile(const NativePathChar* path, DefaultKey& key);

namespace detail {
// Null until a "#DEFAULT" call reads a usable key; then that key, which
// never changes again.
extern std::atomic<const DefaultKey*> Kept;
static_assert(std::atomic<const DefaultKey*>::is_always_lock_free);

// The slow path of LoadDefaultKey, under a lock.
KeyFileStatus ReadDefaultKey(DefaultKey& key);
} // namespace detail

// The default key. The first "#DEFAULT" call of the loaded library (of the
// host process) reads the path in force, once; the first good read of the
// file there is kept until the library is unloaded. A failed read is not
// kept: the next call reads the same path again. Inline: once the key is
// kept, a call costs one load and a copy.
inline KeyFileStatus LoadDefaultKey(DefaultKey& key)
{
    if (const DefaultKey* kept = detail::Kept.load(std::memory_order_acquire); kept != nullptr) {
        key = *kept;
        return KeyFileStatus::Ok;
    }
    return detail::ReadDefaultKey(key);
}

} // namespace tarv
