#include "file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv::tool {

namespace {
[[noreturn]] void Fail(const std::string& name, int error)
{
    throw Failure(name + ": " + std::strerror(error));
}

template <typename Call>
auto RetryInterrupted(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a signal handler removes. A handler may only touch lock-free
// atomics and async-signal-safe calls, hence a fixed buffer and a flag.
char InterruptPath[PATH_MAX];
std::atomic<bool> InterruptArmed{false};

extern "C" void RemoveAndRaise(int signal)
{
    if (InterruptArmed.load())
        ::unlink(InterruptPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
} // namespace

File::~File()
{
    if (owned_)
        ::close(handle_);
}

File File::StandardInput()
{
    return File(STDIN_FILENO, false, "standard input");
}

File File::StandardOutput()
{
    return File(STDOUT_FILENO, false, "standard output");
}

File File::OpenForReading(const std::string& path)
{
    const int fd = RetryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0)
        Fail(path, errno);
    File file(fd, true, path);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        Fail(path, errno);
    if (S_ISDIR(st.st_mode))
        Fail(path, EISDIR);
    return file;
}

File File::CreateNew(const std::string& path, unsigned mode)
{
    const int fd = RetryInterrupted([&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    });
    if (fd < 0)
        Fail(path, errno);
    return File(fd, true, path);
}

File File::OpenForWriting(const std::string& path)
{
    const int fd = RetryInterrupted([&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0)
        Fail(path, errno);
    return File(fd, true, path);
}

std::size_t File::Read(unsigned char* data, std::size_t capacity)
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

PathInfo Inspect(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        Fail(path, errno);
    }
    PathInfo info;
    info.Kind = S_ISREG(st.st_mode) ? PathKind::Regular : S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
    info.Device = static_cast<std::uint64_t>(st.st_dev);
    info.Node = static_cast<std::uint64_t>(st.st_ino);
    return info;
}

std::string FollowLinks(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        Fail(path, errno);
    std::string result(resolved);
    std::free(resolved);
    return result;
}

TemporaryFile CreateBeside(const std::string& target)
{
    std::string pattern = FolderOf(target) + "/." + BaseName(target) + ".tarv-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        Fail(FolderOf(target), errno);
    TemporaryFile temporary{File(fd, true, target + " (its new copy " + pattern + ")"), pattern};

    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        // Only root may give a file away; anyone may keep a group they are in.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno == EPERM)
            (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            const int error = errno;
            RemoveQuietly(pattern);
            Fail(pattern, error);
        }
    }
    return temporary;
}

void Replace(const std::string& source, const std::string& target)
{
    if (::rename(source.c_str(), target.c_str()) != 0)
        Fail(target, errno);
    // The new name is durable only once the folder itself is on disk.
    const std::string folder = FolderOf(target);
    const int fd = RetryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        Fail(folder, errno);
    const int synced = RetryInterrupted([&] { return ::fsync(fd); });
    const int error = errno;
    ::close(fd);
    if (synced != 0 && error != EINVAL)
        Fail(folder, error);
}

void RemoveQuietly(const std::string& path) noexcept
{
    ::unlink(path.c_str());
}

void RemoveOnInterrupt(const std::string& path)
{
    if (path.size() >= sizeof InterruptPath)
        return;
    std::memcpy(InterruptPath, path.c_str(), path.size() + 1);
    InterruptArmed.store(true);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
        // A signal the caller chose to ignore stays ignored.
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            std::signal(signal, RemoveAndRaise);
    }
}

void KeepOnInterrupt()
{
    InterruptArmed.store(false);
}

void CreateParentFolders(const std::string& path)
{
    const std::string folder = FolderOf(path);
    if (folder == "." || folder == "/" || Inspect(folder).Kind == PathKind::Directory)
        return;
    CreateParentFolders(folder);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        Fail(folder, errno);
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
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace tarv::tool
