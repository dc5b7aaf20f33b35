#include "entry/path_walk.hpp"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarv {

namespace {
constexpr int LinkLimit = 40; // the kernel's own
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool IsDotName(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}
} // namespace

bool IsTrusted(uid_t owner)
{
    return owner == ::geteuid() || owner == 0;
}

bool OthersCanWrite(const struct stat& folder)
{
    return !IsTrusted(folder.st_uid) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool OthersCanSwap(const struct stat& folder)
{
    return !IsTrusted(folder.st_uid) ||
           ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0);
}

PathWalk::~PathWalk()
{
    SetFolder(-1);
}

int PathWalk::ReleaseFolder()
{
    const int folder = folder_;
    folder_ = -1;
    return folder;
}

WalkStatus PathWalk::Fail(int error)
{
    error_ = error;
    if (error == ENAMETOOLONG)
        return WalkStatus::PathTooLong;
    return WalkStatus::Failed;
}

void PathWalk::SetFolder(int folder)
{
    if (folder_ >= 0)
        ::close(folder_);
    folder_ = folder;
}

bool PathWalk::OpenRoot()
{
    SetFolder(RetryInterrupted([] { return ::open("/", FolderFlags); }));
    return folder_ >= 0;
}

void PathWalk::JudgeFolder()
{
    struct stat st;
    if (!swappable_ && (::fstat(folder_, &st) != 0 || OthersCanSwap(st)))
        swappable_ = true;
}

WalkStatus PathWalk::Begin(const char* path)
{
    const std::size_t length = std::strlen(path);
    if (length == 0)
        return Fail(ENOENT);
    if (length >= size_)
        return WalkStatus::PathTooLong;
    start_ = size_ - length;
    std::memcpy(room_ + start_, path, length);
    links_ = 0;
    lastIsLink_ = retrying_ = throughLink_ = swappable_ = false;
    if (*path == '/') {
        if (!OpenRoot())
            return Fail(errno);
    } else {
        SetFolder(RetryInterrupted([] { return ::open(".", FolderFlags); }));
        if (folder_ < 0)
            return Fail(errno);
    }
    return Resume();
}

WalkStatus PathWalk::FollowLast()
{
    lastIsLink_ = true;
    return Resume();
}

WalkStatus PathWalk::Resume()
{
    for (;;) {
        while (start_ < size_ && room_[start_] == '/')
            ++start_;
        std::size_t end = start_;
        while (end < size_ && room_[end] != '/')
            ++end;
        const bool last = end == size_;
        if (end - start_ > NAME_MAX)
            return WalkStatus::PathTooLong;
        if (end > start_) {
            std::memcpy(name_, room_ + start_, end - start_);
            name_[end - start_] = '\0';
        } else {
            // A path that ends in a slash names the folder there, as "." does.
            std::strcpy(name_, ".");
        }

        if (!last) {
            // O_DIRECTORY also mounts an automount point on the way.
            const int next = RetryInterrupted([&] { return ::openat(folder_, name_, FolderFlags | O_NOFOLLOW); });
            if (next >= 0) {
                if (!IsDotName(name_))
                    JudgeFolder();
                SetFolder(next);
                start_ = end + 1;
                retrying_ = false;
                continue;
            }
            if (errno == ENOENT && !retrying_) {
                retrying_ = true;
                return WalkStatus::MissingFolder;
            }
            if (errno != ENOTDIR)
                return Fail(errno);
        } else if (!lastIsLink_) {
            struct stat st;
            if (::fstatat(folder_, name_, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? WalkStatus::Ok : Fail(errno);
            if (!S_ISLNK(st.st_mode))
                return WalkStatus::Ok;
        }
        lastIsLink_ = false;

        // A symbolic link, or a name that changed since: a link's owner and
        // text are taken from the link itself.
        const int entry = RetryInterrupted([&] { return ::openat(folder_, name_, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        struct stat st;
        if (entry < 0 || ::fstat(entry, &st) != 0) {
            const int error = errno;
            if (entry >= 0)
                ::close(entry);
            return Fail(error);
        }
        if (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode) && !last) {
            ::close(entry);
            return Fail(ENOTDIR);
        }
        if (++links_ > LinkLimit) {
            ::close(entry);
            return WalkStatus::TooManyLinks;
        }
        // A name that stopped being a link meanwhile is walked again.
        if (!S_ISLNK(st.st_mode)) {
            ::close(entry);
            continue;
        }
        struct stat folder;
        if (::fstat(folder_, &folder) != 0) {
            const int error = errno;
            ::close(entry);
            return Fail(error);
        }
        if (!IsTrusted(st.st_uid) && OthersCanWrite(folder)) {
            ::close(entry);
            return WalkStatus::ForeignLink;
        }
        const bool swappable = OthersCanSwap(folder);
        swappable_ = swappable_ || swappable;
        // The link's text takes the place of its name, read into the free
        // room and moved to end there.
        const ssize_t got = ::readlinkat(entry, "", room_, end);
        const int error = errno;
        ::close(entry);
        if (got <= 0)
            return Fail(got == 0 ? ENOENT : error);
        const auto text = static_cast<std::size_t>(got);
        if (text >= end)
            return WalkStatus::PathTooLong;
        std::memmove(room_ + end - text, room_, text);
        start_ = end - text;
        retrying_ = false;
        if (last)
            throughLink_ = true;
        if (room_[start_] == '/' && !OpenRoot())
            return Fail(errno);
        if (swappable)
            return WalkStatus::SwappableLink;
        if (last && room_[size_ - 1] == '/')
            return WalkStatus::LinkToFolder;
    }
}

} // namespace tarv
