#include "entry/default_key.hpp"

#include "entry/path_walk.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifndef TARV_DEFAULT_KEY_PATH
#error "TARV_DEFAULT_KEY_PATH must name the installation's default key file"
#endif

namespace tarv {

namespace {
// A descriptor closed with its owner; -1 holds none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Reset(-1); }
    int get() const { return fd_; }

    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

    void Take(FileDescriptor& other)
    {
        Reset(other.fd_);
        other.fd_ = -1;
    }

private:
    int fd_ = -1;
};

KeyFileStatus StatusOfError(int error)
{
    if (error == ENAMETOOLONG)
        return KeyFileStatus::PathTooLong;
    return error == ENOENT || error == ENOTDIR ? KeyFileStatus::Missing : KeyFileStatus::Unreadable;
}

// The access ACL as the kernel hands it over: a little-endian header
// {u32 version} and entries {u16 tag, u16 permissions, u32 id}. Room for 128
// entries, far more than any key file needs; a longer ACL is refused unread.
constexpr std::size_t AclEntrySize = 8;
constexpr std::size_t AclRoom = 4 + 128 * AclEntrySize;

unsigned LittleEndian(const unsigned char* bytes, std::size_t size)
{
    unsigned value = 0;
    for (std::size_t i = size; i > 0; --i)
        value = value << 8 | bytes[i - 1];
    return value;
}

// Whether an ACL entry naming a user or group lets anyone read or write the
// key beyond what the mode rule allows: the owner and the owning group read
// by their mode bits, nobody else reads, and no group writes. A named entry
// is effective only as far as the mask entry lets it be.
KeyFileStatus CheckAccessAcl(int fd, const struct stat& st)
{
    unsigned char acl[AclRoom];
    const ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
    if (size < 0) {
        // No ACL beyond the mode bits, or a filesystem without ACLs.
        if (errno == ENODATA || errno == ENOTSUP)
            return KeyFileStatus::Ok;
        return errno == ERANGE ? KeyFileStatus::SharedByAcl : KeyFileStatus::Unreadable;
    }
    const auto length = static_cast<std::size_t>(size);
    if (length < 4 || (length - 4) % AclEntrySize != 0 || LittleEndian(acl, 4) != POSIX_ACL_XATTR_VERSION)
        return KeyFileStatus::SharedByAcl;
    unsigned mask = ACL_READ | ACL_WRITE;
    for (std::size_t at = 4; at < length; at += AclEntrySize)
        if (LittleEndian(acl + at, 2) == ACL_MASK)
            mask = LittleEndian(acl + at + 2, 2);
    for (std::size_t at = 4; at < length; at += AclEntrySize) {
        const unsigned tag = LittleEndian(acl + at, 2);
        const unsigned granted = LittleEndian(acl + at + 2, 2) & mask;
        const unsigned id = LittleEndian(acl + at + 4, 4);
        const bool sharedWithUser = tag == ACL_USER && id != st.st_uid && (granted & (ACL_READ | ACL_WRITE)) != 0;
        const bool sharedWithGroup =
            tag == ACL_GROUP && ((granted & ACL_WRITE) != 0 || (id != st.st_gid && (granted & ACL_READ) != 0));
        if (sharedWithUser || sharedWithGroup)
            return KeyFileStatus::SharedByAcl;
    }
    return KeyFileStatus::Ok;
}

KeyFileStatus StatusOfWalk(WalkStatus walked, int error)
{
    switch (walked) {
    case WalkStatus::Ok: return KeyFileStatus::Ok;
    case WalkStatus::SwappableLink: return KeyFileStatus::UnsafeWay;
    case WalkStatus::LinkToFolder: return KeyFileStatus::NotRegularFile;
    case WalkStatus::MissingFolder: return KeyFileStatus::Missing;
    case WalkStatus::Failed: return StatusOfError(error);
    case WalkStatus::ForeignLink: return KeyFileStatus::ForeignLink;
    case WalkStatus::TooManyLinks: return KeyFileStatus::Unreadable;
    case WalkStatus::PathTooLong: return KeyFileStatus::PathTooLong;
    }
    return KeyFileStatus::Unreadable;
}

// Room for a path the kernel would take and one link's text.
constexpr std::size_t WalkRoom = 2 * PathCapacity;

// Opens a key file by the path walk, so that the file opened is the one its
// folder holds and walk.Folder() is that folder. The walk goes on past a
// link in a folder that another user could change, and way gets UnsafeWay,
// told only after the key's own folders are (see ReadProtectedFile); and
// past a last link whose text ends in '/', as the system walks it.
KeyFileStatus OpenKeyFile(const char* path, PathWalk& walk, FileDescriptor& file, KeyFileStatus& way)
{
    WalkStatus walked = walk.Begin(path);
    for (;;) {
        while (walked == WalkStatus::SwappableLink || walked == WalkStatus::LinkToFolder)
            walked = walk.Resume();
        if (walked != WalkStatus::Ok)
            return StatusOfWalk(walked, walk.Error());
        // O_NONBLOCK keeps a FIFO in the key's place from blocking the
        // caller; it is refused as not a regular file.
        file.Reset(RetryInterrupted([&] {
            return ::openat(walk.Folder(), walk.Name(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        }));
        if (file.get() >= 0)
            break;
        if (errno != ELOOP)
            return StatusOfError(errno);
        walked = walk.FollowLast();
    }
    way = walk.PassedSwappableFolder() ? KeyFileStatus::UnsafeWay : KeyFileStatus::Ok;
    return KeyFileStatus::Ok;
}

// The key's folders, from its own up to the root by "..", so that they are
// those of the path as resolved: whoever may rename entries in one of them
// could put a file of their choosing in the key's place. Each is owned by
// the key's owner or root, and writable by nobody else unless it is sticky
// (then only an entry's owner may rename it). A folder's ACL needs no
// reading of its own: with an ACL, the mode's group bits are its mask, so
// any named user or group that may write shows as group writing.
KeyFileStatus CheckKeyFolders(int keyFolder, uid_t keyOwner)
{
    FileDescriptor above;
    int folder = keyFolder;
    struct stat st;
    if (::fstat(folder, &st) != 0)
        return KeyFileStatus::Unreadable;
    for (;;) {
        const bool ownedSafely = st.st_uid == keyOwner || st.st_uid == 0;
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
        if (!ownedSafely || othersWrite)
            return KeyFileStatus::UnsafeFolder;
        FileDescriptor parent(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat up;
        if (parent.get() < 0 || ::fstat(parent.get(), &up) != 0)
            return KeyFileStatus::Unreadable;
        // The root is its own parent.
        if (up.st_dev == st.st_dev && up.st_ino == st.st_ino)
            return KeyFileStatus::Ok;
        above.Take(parent);
        folder = above.get();
        st = up;
    }
}
} // namespace

KeyFileStatus CheckKeyFileProtection(int fd, SharingGroup* sharedWith)
{
    if (sharedWith != nullptr)
        *sharedWith = {};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return KeyFileStatus::Unreadable;
    if (!S_ISREG(st.st_mode))
        return KeyFileStatus::NotRegularFile;
    // Whoever owns the file can change the key under its reader.
    if (!IsTrusted(st.st_uid))
        return KeyFileStatus::ForeignOwner;
    if ((st.st_mode & (S_IWGRP | S_IROTH | S_IWOTH)) != 0)
        return KeyFileStatus::Unprotected;
    if (const KeyFileStatus acl = CheckAccessAcl(fd, st); acl != KeyFileStatus::Ok)
        return acl;
    // A file that grants reading to nobody has been withdrawn, even from a
    // caller (such as root) whom the permissions do not bind.
    if ((st.st_mode & (S_IRUSR | S_IRGRP)) == 0)
        return KeyFileStatus::Unreadable;
    return KeyFileStatus::Ok;
}

// A setuid or setgid host takes no path from its caller's environment: the
// caller could point it at a key of the caller's choosing.
const char* DefaultKeyPath(KeyPath&, KeyPathChoice& choice)
{
    const char* chosen = ::secure_getenv("TARV_DEFAULT_KEY_FILE");
    choice = chosen == nullptr || *chosen == '\0' ? KeyPathChoice::Installation : KeyPathChoice::Variable;
    return choice == KeyPathChoice::Installation ? TARV_DEFAULT_KEY_PATH : chosen;
}

KeyFileStatus ReadProtectedFile(const char* path, unsigned char* bytes, std::size_t capacity, std::size_t& size)
{
    char room[WalkRoom];
    PathWalk walk(room, sizeof room);
    FileDescriptor file;
    KeyFileStatus way;
    if (const KeyFileStatus reached = OpenKeyFile(path, walk, file, way); reached != KeyFileStatus::Ok)
        return reached;

    if (const KeyFileStatus protection = CheckKeyFileProtection(file.get(), nullptr); protection != KeyFileStatus::Ok)
        return protection;
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        return KeyFileStatus::Unreadable;
    if (const KeyFileStatus folders = CheckKeyFolders(walk.Folder(), st.st_uid); folders != KeyFileStatus::Ok)
        return folders;
    if (way != KeyFileStatus::Ok)
        return way;

    size = 0;
    while (size < capacity) {
        const ssize_t got = ::read(file.get(), bytes + size, capacity - size);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return KeyFileStatus::Unreadable;
        }
        size += static_cast<std::size_t>(got);
    }
    return KeyFileStatus::Ok;
}

} // namespace tarv
