// The POSIX side of file.hpp, copy.hpp, walk.hpp and process.hpp, in one
// source: they share its helpers, and the standard streams found closed.
#include "copy.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "process.hpp"
#include "walk.hpp"

#include "entry/path_walk.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace tarv::tool {

namespace {
[[noreturn]] void Fail(const std::string& name, int error)
{
    if (error == EACCES || error == EPERM || error == EROFS)
        throw AccessDenied(name, std::strerror(error));
    throw Failure(name, std::strerror(error));
}

PathInfo InfoOf(const struct stat& st)
{
    PathInfo info;
    info.Kind = S_ISREG(st.st_mode)                          ? PathKind::Regular
                : S_ISDIR(st.st_mode)                        ? PathKind::Directory
                : S_ISLNK(st.st_mode)                        ? PathKind::Link
                : S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) ? PathKind::Stream
                                                             : PathKind::Other;
    info.Id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    info.Links = st.st_nlink;
    info.Size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.Pipe = S_ISFIFO(st.st_mode);
    info.Mode = st.st_mode & 07777;
    info.Owner = st.st_uid;
    info.Group = st.st_gid;
    return info;
}

// Whether others than the user running the tool (and root) can add, remove
// or rename entries in folder.
bool OthersCanWrite(int folder, const std::string& shown)
{
    struct stat st;
    if (::fstat(folder, &st) != 0)
        Fail(shown, errno);
    return tarv::OthersCanWrite(st);
}

// The signal handler's entry to remove. A handler may only touch lock-free
// atomics and async-signal-safe calls, hence a fixed buffer and a flag.
int InterruptFolder = -1;
char InterruptName[NAME_MAX + 1];
std::atomic<bool> InterruptArmed{false};

extern "C" void RemoveAndRaise(int signal)
{
    if (InterruptArmed.load())
        ::unlinkat(InterruptFolder, InterruptName, 0);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Every signal whose default action ends the process, except the two that
// cannot be caught (ending on one of them is what an unnamed copy is for)
// and SIGIO, which tells of a lease break (see WriteWatch).
bool EndsProcess(int signal)
{
    switch (signal) {
    case SIGIO:
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH: return false;
    default: return true;
    }
}

// From just before a copy takes its final name to the end of the run,
// signals are held: once the copy is in place the run has succeeded, and a
// signal that ended it then would report a failure over a finished rewrite.
// A held signal stays pending, and the program's exit discards it.
sigset_t MaskBeforeHold;
bool Holding = false;

void HoldSignals()
{
    if (Holding)
        return;
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &MaskBeforeHold);
    Holding = true;
}

// When the copy could not be put in place, a signal that came meanwhile
// ends the program as it would have before.
void ReleaseSignals()
{
    if (!Holding)
        return;
    Holding = false;
    ::sigprocmask(SIG_SETMASK, &MaskBeforeHold, nullptr);
}

// The file whose lease a break releases, and whether one came. The break
// holds another program's open until the lease is released (or the
// system's lease-break-time has passed), so it is released at once: that
// program goes on writing to the file, which the rewrite then leaves.
std::atomic<int> LeasedFile{-1};
std::atomic<bool> LeaseBroken{false};

extern "C" void ReleaseLease(int)
{
    const int error = errno;
    LeaseBroken.store(true);
    const int fd = LeasedFile.load();
    if (fd >= 0)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    errno = error;
}

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void RemoveEntry(int folder, const char* entry, const FileId& expected) noexcept
{
    struct stat st;
    if (::fstatat(folder, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && InfoOf(st).Id == expected)
        ::unlinkat(folder, entry, 0);
}

// Gives an unnamed file the name in folder; false with errno set otherwise.
bool LinkUnnamed(int fd, int folder, const char* name)
{
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc, AT_EMPTY_PATH does the same for a privileged caller.
    return errno == ENOENT && ::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0;
}

// Links an unnamed file into folder under a new hidden name beside name.
std::string LinkIn(int fd, int folder, const std::string& name, const std::string& shown)
{
    for (;;) {
        std::string hidden = HiddenNameBeside(name);
        if (LinkUnnamed(fd, folder, hidden.c_str()))
            return hidden;
        if (errno != EEXIST)
            Fail(shown, errno);
    }
}

// Renames within folder unless to is taken; false with errno set otherwise.
bool RenameNew(int folder, const char* from, const char* to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    // A filesystem without RENAME_NOREPLACE: a second name, then the first
    // one removed.
    if (errno != EINVAL || ::linkat(folder, from, folder, to, 0) != 0)
        return false;
    ::unlinkat(folder, from, 0);
    return true;
}

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Asks for a list or value of unknown size until it fits: get(data, size)
// answers as flistxattr and fgetxattr do.
template <typename Get>
std::vector<char> Grown(Get get, const std::string& shown)
{
    for (;;) {
        const ssize_t needed = get(nullptr, 0);
        if (needed < 0)
            Fail(shown, errno);
        std::vector<char> bytes(static_cast<std::size_t>(needed));
        const ssize_t size = needed == 0 ? 0 : get(bytes.data(), bytes.size());
        if (size >= 0) {
            bytes.resize(static_cast<std::size_t>(size));
            return bytes;
        }
        // ERANGE: it grew between the two calls.
        if (errno != ERANGE)
            Fail(shown, errno);
    }
}

// The names of a file's extended attributes, each ended by a NUL.
std::vector<char> AttributeNames(int fd, const std::string& shown)
{
    if (::flistxattr(fd, nullptr, 0) < 0 && errno == ENOTSUP)
        return {};
    return Grown([fd](char* data, std::size_t size) { return ::flistxattr(fd, data, size); }, shown);
}

std::vector<char> AttributeValue(int fd, const char* name, const std::string& shown)
{
    return Grown([fd, name](char* data, std::size_t size) { return ::fgetxattr(fd, name, data, size); }, shown);
}

constexpr char AccessAcl[] = "system.posix_acl_access";

// A file's access ACL; empty when it has none.
std::vector<char> AccessAclOf(int fd, const std::string& shown)
{
    if (::fgetxattr(fd, AccessAcl, nullptr, 0) < 0 && (errno == ENODATA || errno == ENOTSUP))
        return {};
    return AttributeValue(fd, AccessAcl, shown);
}

// A file made in a folder with a default ACL has that ACL's entries, which
// a copy never keeps: it has its model's access ACL or none.
void DropInheritedAcl(int copy, const std::string& shown)
{
    if (::fremovexattr(copy, AccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        Fail(shown, errno);
}

// Gives copy, an output made from the regular file input, no reader that
// input does not have: input's group, then its mode, or its access ACL
// when it has one (whose mask its group bits show, not what its group may
// do); the owner's bits alone when the runner may not give the copy that
// group, or it cannot carry the ACL.
void KeepReaders(int input, const PathInfo& info, int copy, const std::string& shown)
{
    DropInheritedAcl(copy, shown);
    const auto ownerOnly = [&] {
        if (::fchmod(copy, info.Mode & 0700) != 0)
            Fail(shown, errno);
    };
    if (::fchown(copy, static_cast<uid_t>(-1), info.Group) != 0) {
        if (errno != EPERM)
            Fail(shown, errno);
        ownerOnly();
        return;
    }
    const std::vector<char> acl = AccessAclOf(input, shown);
    if (acl.empty()) {
        if (::fchmod(copy, info.Mode & 0777) != 0)
            Fail(shown, errno);
    } else if (::fsetxattr(copy, AccessAcl, acl.data(), acl.size(), 0) != 0) {
        ownerOnly();
    }
}

// Gives copy the owner, group, mode, access ACL and the other extended
// attributes of original, before a byte is written to it. The ACL decides
// who reads the text, so a copy that cannot carry it is refused; other
// attributes that the running user may not set (a security label, say)
// stay as the system gives them. Says what could not be kept.
std::string KeepProtection(int original, const PathInfo& info, int copy, const std::string& shown)
{
    DropInheritedAcl(copy, shown);
    std::string notice;
    bool groupKept = true;
    // Only root may give a file away; anyone may keep a group they are in.
    if (::fchown(copy, info.Owner, info.Group) != 0) {
        if (errno != EPERM)
            Fail(shown, errno);
        notice = "it now belongs to you, since only root can give a file to another user";
        if (::fchown(copy, static_cast<uid_t>(-1), info.Group) != 0) {
            if (errno != EPERM)
                Fail(shown, errno);
            groupKept = false;
            notice = "you are not in its group " + std::to_string(info.Group) +
                     ", so its group is now yours and its group permissions were removed";
        }
    }
    // Set before the ACL, whose mask entry then sets the group bits again.
    if (::fchmod(copy, groupKept ? info.Mode : info.Mode & ~mode_t{070}) != 0)
        Fail(shown, errno);
    const std::vector<char> names = AttributeNames(original, shown);
    for (const char* name = names.data(); name < names.data() + names.size(); name += std::strlen(name) + 1) {
        const bool acl = std::strcmp(name, AccessAcl) == 0;
        if (acl && !groupKept)
            throw Failure(shown, "has an access ACL for its group " + std::to_string(info.Group) +
                          ", which you are not in, so a new copy cannot keep it; it was left as it is");
        const std::vector<char> value = AttributeValue(original, name, shown);
        if (::fsetxattr(copy, name, value.data(), value.size(), 0) != 0 && acl)
            throw Failure(shown, std::string("its access ACL cannot be kept on a new copy (") + std::strerror(errno) +
                          "); it was left as it is");
    }
    return notice;
}

// The walk holds folders by O_PATH descriptors, which fsync does not take.
// A folder that may be written and passed through but not read is flushed
// with everything else, so that the new entry is on disk all the same.
void SyncFolder(int folder, const std::string& shown)
{
    const int readable = RetryInterrupted([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (readable < 0) {
        if (errno != EACCES)
            Fail(shown, errno);
        ::sync();
        return;
    }
    // EINVAL: a filesystem that cannot sync a folder has nothing to flush.
    const bool synced = RetryInterrupted([&] { return ::fsync(readable); }) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(readable);
    if (!synced)
        Fail(shown, error);
}

// Which standard streams were closed when the run began; /dev/null holds
// their numbers.
bool StandardClosed[3] = {};
} // namespace

File::~File()
{
    if (owned_)
        ::close(handle_);
}

File File::StandardInput()
{
    if (StandardClosed[STDIN_FILENO])
        throw Failure("standard input", "is closed");
    return File(STDIN_FILENO, false, "standard input");
}

File File::StandardOutput()
{
    if (StandardClosed[STDOUT_FILENO])
        throw Failure("standard output", "is closed");
    return File(STDOUT_FILENO, false, "standard output");
}

File File::OpenForReading(const std::string& path)
{
    const int fd =
        RetryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0)
        Fail(path, errno);
    File file(fd, true, path);
    if (file.Info().Kind == PathKind::Directory)
        Fail(path, EISDIR);
    return file;
}

File File::OpenForWriting(const std::string& path)
{
    const int fd = RetryInterrupted([&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0)
        Fail(path, errno);
    return StreamOnly(File(fd, true, path));
}

PathInfo File::Info() const
{
    struct stat st;
    if (::fstat(handle_, &st) != 0)
        Fail(name_, errno);
    return InfoOf(st);
}

void File::AwaitInput()
{
    if (!owned_)
        return;
    if (Info().Kind == PathKind::Stream) {
        pollfd wait{handle_, POLLIN, 0};
        if (RetryInterrupted([&] { return ::poll(&wait, 1, -1); }) < 0)
            Fail(name_, errno);
    }
    const int flags = ::fcntl(handle_, F_GETFL);
    if (flags < 0 || ::fcntl(handle_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        Fail(name_, errno);
}

std::size_t File::ReadSome(unsigned char* data, std::size_t capacity)
{
    const ssize_t got = RetryInterrupted([&] { return ::read(handle_, data, capacity); });
    if (got < 0)
        Fail(name_, errno);
    return static_cast<std::size_t>(got);
}

void File::Write(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = RetryInterrupted([&] { return ::write(handle_, data, size); });
        if (put < 0) {
            if (errno == EPIPE)
                throw BrokenPipe{};
            Fail(name_, errno);
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

void File::Sync()
{
    if (RetryInterrupted([&] { return ::fsync(handle_); }) != 0)
        Fail(name_, errno);
}

void File::Close()
{
    // The standard streams stay open for the runtime; their writes have
    // already reported every failure.
    if (!owned_)
        return;
    owned_ = false;
    if (::close(handle_) != 0 && errno != EINTR)
        Fail(name_, errno);
}

WriteWatch::WriteWatch(const Place&, const File& original)
    : handle_(-1), shown_(original.Name())
{
    // A descriptor of its own, so that the lease lasts until the commit
    // whenever the reading one is closed.
    handle_ = RetryInterrupted([&] { return ::fcntl(original.handle_, F_DUPFD_CLOEXEC, 0); });
    if (handle_ < 0)
        Fail(shown_, errno);
    const auto refuse = [this](const std::string& reason) {
        ::close(handle_);
        throw Failure(shown_, reason);
    };
    struct stat st;
    if (::fstat(handle_, &st) != 0)
        refuse(std::strerror(errno));
    size_ = static_cast<std::uint64_t>(st.st_size);
    modified_ = Nanoseconds(st.st_mtim);
    changed_ = Nanoseconds(st.st_ctim);
    struct sigaction release {};
    release.sa_handler = ReleaseLease;
    release.sa_flags = SA_RESTART;
    sigfillset(&release.sa_mask);
    LeaseBroken.store(false);
    if (::sigaction(SIGIO, &release, nullptr) != 0)
        refuse(std::strerror(errno));
    // Before the lease, for a break that comes at once. EAGAIN: the file is
    // open for writing. Without the right to a lease (EACCES) or where the
    // filesystem has none (EINVAL), the size and times alone tell.
    LeasedFile.store(handle_);
    leased_ = ::fcntl(handle_, F_SETLEASE, F_RDLCK) == 0;
    if (leased_)
        return;
    LeasedFile.store(-1);
    if (errno == EAGAIN)
        refuse("is open for writing in another program, which would go on writing to the replaced file; it was "
               "left as it is");
}

WriteWatch::WriteWatch(WriteWatch&& other) noexcept
    : handle_(other.handle_), shown_(std::move(other.shown_)), size_(other.size_), modified_(other.modified_),
      changed_(other.changed_), leased_(other.leased_)
{
    other.handle_ = -1;
    other.leased_ = false;
}

WriteWatch::~WriteWatch()
{
    if (leased_)
        LeasedFile.store(-1);
    if (handle_ >= 0)
        ::close(handle_);
}

bool WriteWatch::Written(bool renamed) const
{
    if (leased_ && (LeaseBroken.load() || ::fcntl(handle_, F_GETLEASE) != F_RDLCK))
        return true;
    struct stat st;
    if (::fstat(handle_, &st) != 0)
        return true;
    return static_cast<std::uint64_t>(st.st_size) != size_ || Nanoseconds(st.st_mtim) != modified_ ||
           (!renamed && Nanoseconds(st.st_ctim) != changed_);
}

PathInfo Inspect(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        Fail(path, errno);
    }
    return InfoOf(st);
}

// The folder is held, by the path walk, only to name entries in it (the *at
// calls) and to be inspected.
Place Place::Find(const std::string& path, MissingFolders missing)
{
    if (path.empty())
        throw Failure("the file name is empty");
    if (path.back() == '/')
        throw Failure(path, "names a folder, not a file");
    std::string folderPath = std::filesystem::path(path).parent_path().string();
    // Room for the path and, as the key's reader has, a path's worth of
    // link texts in front of the names left.
    std::vector<char> room(path.size() + 1 + 2 * PATH_MAX);
    PathWalk walk(room.data(), room.size());
    WalkStatus walked = walk.Begin(path.c_str());
    while (walked == WalkStatus::MissingFolder && missing == MissingFolders::Create) {
        if (::mkdirat(walk.Folder(), walk.Name(), 0755) != 0 && errno != EEXIST)
            Fail(path, errno);
        walked = walk.Resume();
    }
    // A link is followed unless another user made it in a folder that
    // others can write, where its owner can point it at any file at any
    // moment (which is how a rewrite by a privileged user would be turned
    // against a file of the attacker's choosing), nor one of anyone's in a
    // folder where others may swap it for their own.
    switch (walked) {
    case WalkStatus::Ok: break;
    case WalkStatus::MissingFolder: Fail(path, ENOENT);
    case WalkStatus::Failed: Fail(path, walk.Error());
    case WalkStatus::ForeignLink:
        throw Failure(path, "is a symbolic link of another user in a folder that others can write; it is not "
                            "followed (name the file it leads to)");
    case WalkStatus::SwappableLink:
        throw Failure(path, "goes through a symbolic link in a folder that others can write and that is not "
                            "sticky, where anyone could swap it for their own; it is not followed (name the file "
                            "it leads to)");
    case WalkStatus::LinkToFolder: throw Failure(path, "is a symbolic link to a folder, not a file");
    case WalkStatus::TooManyLinks: Fail(path, ELOOP);
    case WalkStatus::PathTooLong: Fail(path, ENAMETOOLONG);
    }
    std::string name = walk.Name();
    if (name == "." || name == "..")
        throw Failure(path, "names a folder, not a file");
    return Place(walk.ReleaseFolder(), folderPath.empty() ? "." : std::move(folderPath), std::move(name), path,
                 walk.ThroughLink());
}

Place::Place(Place&& other) noexcept
    : folder_(other.folder_), folderPath_(std::move(other.folderPath_)), name_(std::move(other.name_)),
      shown_(std::move(other.shown_)), throughLink_(other.throughLink_)
{
    other.folder_ = -1;
}

Place::~Place()
{
    if (folder_ >= 0)
        ::close(folder_);
}

PathInfo Place::Inspect() const
{
    struct stat st;
    if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        Fail(shown_, errno);
    }
    return InfoOf(st);
}

File Place::OpenForReading() const
{
    const int fd = RetryInterrupted([&] {
        return ::openat(folder_, name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    });
    if (fd < 0) {
        if (errno == ELOOP)
            throw Failure(shown_, "became a symbolic link while being opened; nothing was changed");
        Fail(shown_, errno);
    }
    File file(fd, true, shown_);
    if (file.Info().Kind == PathKind::Directory)
        Fail(shown_, EISDIR);
    return file;
}

File Place::OpenForWriting() const
{
    const int fd = RetryInterrupted(
        [&] { return ::openat(folder_, name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW); });
    if (fd < 0)
        Fail(shown_, errno);
    return File::StreamOnly(File(fd, true, shown_));
}

File Place::CreateNew(unsigned mode) const
{
    const int fd = RetryInterrupted([&] {
        return ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                        mode);
    });
    if (fd < 0)
        Fail(shown_, errno);
    return File(fd, true, shown_);
}

File Place::CreatePrivate() const
{
    File file = CreateNew(0600);
    if (::fchmod(file.handle_, 0600) != 0) {
        const int error = errno;
        Remove(file.Info().Id);
        Fail(shown_, error);
    }
    return file;
}

TemporaryFile Place::CreateBeside(const File& model, Inherit inherit) const
{
    const PathInfo from = model.Info();
    std::optional<std::string> name;
    int fd = RetryInterrupted(
        [&] { return ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600); });
    // A filesystem without unnamed files gets a hidden named one, removed on
    // every signal that can be caught.
    while (fd < 0) {
        if (name && errno != EEXIST)
            Fail(shown_, errno);
        name = HiddenNameBeside(name_);
        fd = RetryInterrupted([&] {
            return ::openat(folder_, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            0600);
        });
    }
    TemporaryFile copy{File(fd, true, shown_ + " (its new copy)"), name, {}, {}};
    if (name)
        copy.Removal.Register(*this, *name);
    try {
        if (inherit == Inherit::Everything)
            copy.Notice = KeepProtection(model.handle_, from, fd, shown_);
        else if (from.Kind == PathKind::Regular)
            KeepReaders(model.handle_, from, fd, copy.Handle.Name());
        else if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0)
            Fail(copy.Handle.Name(), errno);
    } catch (...) {
        if (name)
            RemoveBeside(*name, copy.Handle.Info().Id);
        throw;
    }
    return copy;
}

void Place::Replace(TemporaryFile copy, const FileId& expected, const WriteWatch* watch) const
{
    copy.Handle.Sync();
    const FileId written = copy.Handle.Info().Id;
    HoldSignals();
    try {
        if (!copy.Name) {
            copy.Name = LinkIn(copy.Handle.handle_, folder_, name_, shown_);
            copy.Removal.Register(*this, *copy.Name);
        }
        copy.Handle.Close();
        // Right before the exchange: the name must still be the file that
        // was read, and nothing have written to it.
        if (Inspect().Id != expected)
            throw Failure(shown_, "was replaced by another file meanwhile; it was left as it is");
        if (watch != nullptr)
            watch->RefuseWritten();
        const char* hidden = copy.Name->c_str();
        // Exchanged rather than renamed over, so that the original keeps a
        // name until a last look after the step: a file swapped under the
        // name in the instant, or a writer that came then, gets it back.
        if (::renameat2(folder_, hidden, folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat st;
            const bool swapped = ::fstatat(folder_, hidden, &st, AT_SYMLINK_NOFOLLOW) != 0 || InfoOf(st).Id != expected;
            if (swapped || (watch != nullptr && watch->Written(true))) {
                if (::renameat2(folder_, hidden, folder_, name_.c_str(), RENAME_EXCHANGE) != 0)
                    throw Failure(shown_, "was changed as it was replaced, and could not be put back: it is now " +
                                              ShownName(*copy.Name) + " (" + std::strerror(errno) + ")");
                throw Failure(shown_, swapped ? "was replaced by another file meanwhile; it was left as it is"
                                              : "was changed by another program as it was replaced; it was left "
                                                "as that program made it");
            }
            RemoveEntry(folder_, hidden, expected);
        } else if (errno != EINVAL || ::renameat(folder_, hidden, folder_, name_.c_str()) != 0) {
            // EINVAL: a filesystem without exchanges, where the copy is
            // renamed over the entry just checked.
            Fail(shown_, errno);
        }
    } catch (...) {
        if (copy.Name)
            RemoveBeside(*copy.Name, written);
        // Before a held signal comes: there is nothing left to remove.
        copy.Removal.Dismiss();
        ReleaseSignals();
        throw;
    }
    SyncFolder(folder_, folderPath_);
}

void Place::Publish(TemporaryFile copy) const
{
    copy.Handle.Sync();
    const FileId written = copy.Handle.Info().Id;
    HoldSignals();
    bool named = false;
    try {
        // Never over an entry that appeared meanwhile: whoever made it may
        // own it.
        if (copy.Name)
            named = RenameNew(folder_, copy.Name->c_str(), name_.c_str());
        else
            named = LinkUnnamed(copy.Handle.handle_, folder_, name_.c_str());
        if (!named) {
            if (errno == EEXIST)
                throw Failure(shown_, "was created by another program meanwhile; it was left as it is");
            Fail(shown_, errno);
        }
        copy.Handle.Close();
    } catch (...) {
        if (named)
            Remove(written);
        else if (copy.Name)
            RemoveBeside(*copy.Name, written);
        // Before a held signal comes: there is nothing left to remove.
        copy.Removal.Dismiss();
        ReleaseSignals();
        throw;
    }
    SyncFolder(folder_, folderPath_);
}

void Place::RefusePlanted(const PathInfo& entry) const
{
    if (IsTrusted(entry.Owner) || !OthersCanWrite(folder_, shown_))
        return;
    throw Failure(shown_, "belongs to another user, in a folder that others can write; nothing is written to "
                           "it (name a file of your own)");
}

void Place::Remove(const FileId& expected) const noexcept
{
    RemoveEntry(folder_, name_.c_str(), expected);
}

void Place::RemoveBeside(const std::string& hidden, const FileId& expected) const noexcept
{
    RemoveEntry(folder_, hidden.c_str(), expected);
}

void InterruptRemoval::Register(const Place& place, const std::string& hidden)
{
    if (hidden.size() >= sizeof InterruptName)
        return;
    std::memcpy(InterruptName, hidden.c_str(), hidden.size() + 1);
    InterruptFolder = place.folder_;
    InterruptArmed.store(true);
    armed_ = true;
    for (int signal = 1; signal < NSIG; ++signal) {
        // A signal the caller chose to ignore stays ignored.
        struct sigaction current;
        if (!EndsProcess(signal) || ::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction removing {};
        removing.sa_handler = RemoveAndRaise;
        sigfillset(&removing.sa_mask);
        ::sigaction(signal, &removing, nullptr);
    }
}

void InterruptRemoval::Dismiss() noexcept
{
    if (armed_)
        InterruptArmed.store(false);
    armed_ = false;
}

void ReleaseHeldSignals()
{
    ReleaseSignals();
}

namespace {
FileId IdOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? InfoOf(st).Id : FileId{};
}

// The names in the folder open as fd, sorted; a failure to list it is
// told by its error number, with the names read until then.
std::vector<std::string> Listing(int fd, int& error)
{
    std::vector<std::string> names;
    error = 0;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
        error = errno;
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    error = errno;
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// A subfolder or the root opened without following a link, and accepted
// only as the folder expected; -1 with errno set otherwise (ESTALE: another
// folder is there now).
int OpenFolderExpected(int parent, const char* name, int flags, const FileId& expected)
{
    const int fd = RetryInterrupted([&] { return ::openat(parent, name, flags | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        // A link or a file where the folder was.
        if (errno == ENOTDIR || errno == ELOOP)
            errno = ESTALE;
        return -1;
    }
    if (IdOf(fd) != expected) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// The folder with index target of tree, opened from the root down by names,
// each checked to be the folder walked.
int ReopenFromRoot(const FolderTree& tree, std::size_t target, int flags)
{
    std::vector<std::size_t> chain;
    for (std::size_t at = target; at != 0; at = tree.Folders[at].Parent)
        chain.push_back(at);
    int fd = OpenFolderExpected(AT_FDCWD, tree.Folders.front().Name.c_str(), flags | O_NOFOLLOW,
                                tree.Folders.front().Id);
    for (auto at = chain.rbegin(); fd >= 0 && at != chain.rend(); ++at) {
        const int inner =
            OpenFolderExpected(fd, tree.Folders[*at].Name.c_str(), flags | O_NOFOLLOW, tree.Folders[*at].Id);
        ::close(fd);
        fd = inner;
    }
    return fd;
}

// From the folder open as fd (index at) to its parent: by "..", checked to
// be the parent walked, else from the root again. Closes fd; -1 with errno
// set when the parent is no longer reached.
int ClimbToParent(const FolderTree& tree, int fd, std::size_t at, int flags)
{
    const std::size_t parent = tree.Folders[at].Parent;
    int up = OpenFolderExpected(fd, "..", flags, tree.Folders[parent].Id);
    ::close(fd);
    if (up < 0)
        up = ReopenFromRoot(tree, parent, flags);
    return up;
}

std::string WalkReason(int error)
{
    return error == ESTALE ? "was moved or replaced while the tree was walked; it was left out"
                           : std::strerror(error);
}
} // namespace

// Depth first, in name order: each folder's names are read whole before
// its first subfolder is entered, so that only the folder being looked at
// is held open; the walk comes back up by "..", checked to be the parent.
FolderTree WalkFolder(const std::string& folder)
{
    FolderTree tree;
    int fd = RetryInterrupted(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        tree.Unreadable.push_back({folder, std::strerror(errno)});
        return tree;
    }
    tree.Folders.push_back({0, folder, IdOf(fd)});
    struct Level {
        std::size_t Folder;
        std::vector<std::string> Names;
        std::size_t Next = 0;
    };
    std::vector<Level> levels;
    const auto enter = [&](std::size_t index) {
        int error = 0;
        levels.push_back({index, Listing(fd, error)});
        if (error != 0)
            tree.Unreadable.push_back({tree.PathOf(index), std::strerror(error)});
    };
    enter(0);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.Next == level.Names.size()) {
            const std::size_t done = level.Folder;
            levels.pop_back();
            if (levels.empty())
                break;
            fd = ClimbToParent(tree, fd, done, O_PATH);
            if (fd < 0) {
                tree.Unreadable.push_back({tree.PathOf(levels.back().Folder), WalkReason(errno)});
                break;
            }
            continue;
        }
        const std::size_t at = level.Folder;
        const std::string name = level.Names[level.Next++];
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the listing: nothing to rewrite.
            if (errno != ENOENT)
                tree.Unreadable.push_back({tree.PathOf(at, name), std::strerror(errno)});
        } else if (S_ISREG(st.st_mode)) {
            tree.Files.push_back({at, name, InfoOf(st).Id, InfoOf(st).Size});
        } else if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW and the identity: a folder turned into a link, or
            // swapped, since fstatat is not entered.
            const int inner = OpenFolderExpected(fd, name.c_str(), O_RDONLY | O_NOFOLLOW, InfoOf(st).Id);
            if (inner < 0) {
                tree.Unreadable.push_back({tree.PathOf(at, name), WalkReason(errno)});
                continue;
            }
            ::close(fd);
            fd = inner;
            tree.Folders.push_back({at, name, InfoOf(st).Id});
            enter(tree.Folders.size() - 1);
        } else {
            tree.Skipped.push_back({tree.PathOf(at, name), S_ISLNK(st.st_mode)
                                                               ? "is a symbolic link, which a walk does not follow"
                                                               : "is not a regular file"});
        }
    }
    if (fd >= 0)
        ::close(fd);
    return tree;
}

TreeCursor::~TreeCursor()
{
    CloseAll();
}

void TreeCursor::CloseAll() noexcept
{
    for (const auto& [index, fd] : open_)
        ::close(fd);
    open_.clear();
}

// Up to the nearest folder that holds target, then down to it by names.
void TreeCursor::Reach(std::size_t target)
{
    if (!open_.empty() && open_.back().first == target)
        return;
    const auto depth = [this](std::size_t at) {
        std::size_t levels = 0;
        for (; at != 0; at = tree_.Folders[at].Parent)
            ++levels;
        return levels;
    };
    // The folders from target up to the one open, or to the root.
    std::vector<std::size_t> down;
    std::size_t meet = target;
    if (!open_.empty()) {
        std::size_t at = open_.back().first;
        std::size_t atDepth = depth(at);
        std::size_t meetDepth = depth(meet);
        while (meetDepth > atDepth) {
            down.push_back(meet);
            meet = tree_.Folders[meet].Parent;
            --meetDepth;
        }
        int fd = open_.back().second;
        open_.clear();
        while (fd >= 0 && atDepth > meetDepth) {
            fd = ClimbToParent(tree_, fd, at, O_PATH);
            at = tree_.Folders[at].Parent;
            --atDepth;
        }
        while (fd >= 0 && at != meet) {
            fd = ClimbToParent(tree_, fd, at, O_PATH);
            at = tree_.Folders[at].Parent;
            down.push_back(meet);
            meet = tree_.Folders[meet].Parent;
        }
        if (fd < 0)
            throw Failure(tree_.PathOf(at), WalkReason(errno));
        open_.emplace_back(meet, fd);
    } else {
        for (; meet != 0; meet = tree_.Folders[meet].Parent)
            down.push_back(meet);
        const int fd = ReopenFromRoot(tree_, 0, O_PATH);
        if (fd < 0)
            throw Failure(tree_.PathOf(0), WalkReason(errno));
        open_.emplace_back(0, fd);
    }
    for (auto at = down.rbegin(); at != down.rend(); ++at) {
        const FolderTree::Folder& folder = tree_.Folders[*at];
        const int fd = OpenFolderExpected(open_.back().second, folder.Name.c_str(), O_PATH | O_NOFOLLOW, folder.Id);
        if (fd < 0)
            throw Failure(tree_.PathOf(*at), WalkReason(errno));
        CloseAll();
        open_.emplace_back(*at, fd);
    }
}

Place TreeCursor::PlaceOf(const FolderTree::Found& file)
{
    Reach(file.Folder);
    const int fd = ::fcntl(open_.back().second, F_DUPFD_CLOEXEC, 0);
    const std::string folder = tree_.PathOf(file.Folder);
    if (fd < 0)
        Fail(folder, errno);
    return Place(fd, folder, file.Name, tree_.PathOf(file.Folder, file.Name), false);
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void FillRandom(unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = RetryInterrupted([&] { return ::getrandom(data, size, 0); });
        if (got < 0)
            Fail("random source", errno);
        data += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::vector<std::string> CommandLine(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void PrepareProcess()
{
    // A core file would hold the key and the plain text of the run.
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        throw Failure(std::string("core dumps cannot be turned off: ") + std::strerror(errno));
    std::signal(SIGPIPE, SIG_IGN);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF)
            continue;
        StandardClosed[stream] = true;
        // The lowest free number: this stream's.
        if (::open("/dev/null", (stream == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY) != stream)
            throw Failure("/dev/null", "cannot stand in for a closed standard stream");
    }
    if (::getuid() != ::geteuid() || ::getgid() != ::getegid())
        throw Failure("refuses to run with other user or group ids than its runner's (a setuid or setgid copy): "
                      "it would read and write files for anyone who starts it");
}

} // namespace tarv::tool
