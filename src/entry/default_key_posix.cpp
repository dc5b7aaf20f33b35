#include "entry/default_key.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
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

KeyFileStatus CheckProtection(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return KeyFileStatus::NotRegularFile;
    if ((st.st_mode & (S_IWGRP | S_IROTH | S_IWOTH)) != 0)
        return KeyFileStatus::Unprotected;
    // A file that grants reading to nobody has been withdrawn, even from a
    // caller (such as root) whom the permissions do not bind.
    if ((st.st_mode & (S_IRUSR | S_IRGRP)) == 0)
        return KeyFileStatus::Unreadable;
    return KeyFileStatus::Ok;
}
} // namespace

const char* DefaultKeyPath(KeyPath&)
{
    const char* chosen = std::getenv(DefaultKeyVariable);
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

    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        return KeyFileStatus::Unreadable;
    if (const KeyFileStatus protection = CheckProtection(st); protection != KeyFileStatus::Ok)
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
