#include "entry/default_key.hpp"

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
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

int OpenForReading(const char* path)
{
    int fd;
    // O_NONBLOCK keeps a FIFO in the key's place from blocking the caller;
    // it is refused below as not a regular file.
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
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
} // namespace

KeyFileStatus CheckKeyFileProtection(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return KeyFileStatus::Unreadable;
    if (!S_ISREG(st.st_mode))
        return KeyFileStatus::NotRegularFile;
    // Whoever owns the file can change the key under its reader.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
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
const char* DefaultKeyPath(KeyPath&)
{
    const char* chosen = ::secure_getenv(DefaultKeyVariable);
    return chosen == nullptr || *chosen == '\0' ? TARV_DEFAULT_KEY_PATH : chosen;
}

KeyFileStatus ReadProtectedFile(const char* path, unsigned char* bytes, std::size_t capacity, std::size_t& size)
{
    const FileDescriptor file(OpenForReading(path));
    if (file.get() < 0) {
        if (errno == ENAMETOOLONG)
            return KeyFileStatus::PathTooLong;
        return errno == ENOENT || errno == ENOTDIR ? KeyFileStatus::Missing : KeyFileStatus::Unreadable;
    }

    if (const KeyFileStatus protection = CheckKeyFileProtection(file.get()); protection != KeyFileStatus::Ok)
        return protection;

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
