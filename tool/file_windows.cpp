#include "file.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <atomic>

namespace tarv::tool {

namespace {
std::string Reason(DWORD error)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        --length;
    if (length == 0)
        return "error " + std::to_string(error);
    return std::string(text, length);
}

[[noreturn]] void Fail(const std::string& name, DWORD error)
{
    throw Failure(name + ": " + Reason(error));
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::size_t FolderEnd(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]) && path[end - 1] != ':')
        --end;
    return end;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t end = FolderEnd(path);
    return end == 0 ? "." : path.substr(0, end);
}

HANDLE Open(const std::string& path, DWORD access, DWORD disposition)
{
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool IsBrokenPipe(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// The path a console event removes; the handler runs on its own thread.
char InterruptPath[MAX_PATH + 1];
std::atomic<bool> InterruptArmed{false};

BOOL WINAPI RemoveOnConsoleEvent(DWORD)
{
    if (InterruptArmed.load())
        DeleteFileA(InterruptPath);
    return FALSE;
}
} // namespace

File::~File()
{
    if (owned_)
        CloseHandle(handle_);
}

File File::StandardInput()
{
    return File(GetStdHandle(STD_INPUT_HANDLE), false, "standard input");
}

File File::StandardOutput()
{
    return File(GetStdHandle(STD_OUTPUT_HANDLE), false, "standard output");
}

File File::OpenForReading(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw Failure(path + ": Is a directory");
    const HANDLE handle = Open(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        Fail(path, GetLastError());
    return File(handle, true, path);
}

File File::CreateNew(const std::string& path, unsigned)
{
    const HANDLE handle = Open(path, GENERIC_WRITE, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE)
        Fail(path, GetLastError());
    return File(handle, true, path);
}

File File::OpenForWriting(const std::string& path)
{
    const HANDLE handle = Open(path, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        Fail(path, GetLastError());
    return File(handle, true, path);
}

std::size_t File::Read(unsigned char* data, std::size_t capacity)
{
    DWORD got = 0;
    if (!ReadFile(handle_, data, static_cast<DWORD>(capacity), &got, nullptr)) {
        const DWORD error = GetLastError();
        // A pipe whose writer has finished reads as the end of the input.
        if (error == ERROR_BROKEN_PIPE)
            return 0;
        Fail(name_, error);
    }
    return got;
}

void File::Write(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(handle_, data, static_cast<DWORD>(size), &put, nullptr)) {
            const DWORD error = GetLastError();
            if (IsBrokenPipe(error))
                throw BrokenPipe{};
            Fail(name_, error);
        }
        data += put;
        size -= put;
    }
}

void File::Sync()
{
    if (!FlushFileBuffers(handle_))
        Fail(name_, GetLastError());
}

void File::Close()
{
    if (!owned_)
        return;
    owned_ = false;
    if (!CloseHandle(handle_))
        Fail(name_, GetLastError());
}

PathInfo Inspect(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        Fail(path, error);
    }
    PathInfo info;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.Kind = PathKind::Directory;
        return info;
    }
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        Fail(path, GetLastError());
    BY_HANDLE_FILE_INFORMATION details;
    const bool known = GetFileInformationByHandle(handle, &details) != 0;
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    info.Kind = disk ? PathKind::Regular : PathKind::Other;
    if (known) {
        info.Device = details.dwVolumeSerialNumber;
        info.Node = (static_cast<std::uint64_t>(details.nFileIndexHigh) << 32) | details.nFileIndexLow;
    }
    return info;
}

std::string FollowLinks(const std::string& path)
{
    return path;
}

TemporaryFile CreateBeside(const std::string& target)
{
    const std::string stem = FolderOf(target) + "\\." + target.substr(FolderEnd(target)) + ".tarv-";
    for (;;) {
        unsigned char random[4];
        FillRandom(random, sizeof random);
        char suffix[9];
        for (int i = 0; i < 4; ++i) {
            suffix[2 * i] = "0123456789abcdef"[random[i] >> 4];
            suffix[2 * i + 1] = "0123456789abcdef"[random[i] & 15];
        }
        suffix[8] = '\0';
        const std::string path = stem + suffix;
        const HANDLE handle = Open(path, GENERIC_WRITE, CREATE_NEW);
        if (handle != INVALID_HANDLE_VALUE)
            return TemporaryFile{File(handle, true, target + " (its new copy " + path + ")"), path};
        if (GetLastError() != ERROR_FILE_EXISTS)
            Fail(FolderOf(target), GetLastError());
    }
}

void Replace(const std::string& source, const std::string& target)
{
    if (!MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail(target, GetLastError());
}

void RemoveQuietly(const std::string& path) noexcept
{
    DeleteFileA(path.c_str());
}

void RemoveOnInterrupt(const std::string& path)
{
    if (path.size() >= sizeof InterruptPath)
        return;
    path.copy(InterruptPath, path.size());
    InterruptPath[path.size()] = '\0';
    InterruptArmed.store(true);
    SetConsoleCtrlHandler(RemoveOnConsoleEvent, TRUE);
}

void KeepOnInterrupt()
{
    InterruptArmed.store(false);
}

void CreateParentFolders(const std::string& path)
{
    std::size_t end = FolderEnd(path);
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    if (end == 0 || path[end - 1] == ':')
        return;
    const std::string folder = path.substr(0, end);
    if (Inspect(folder).Kind == PathKind::Directory)
        return;
    CreateParentFolders(folder);
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        Fail(folder, GetLastError());
}

void FillRandom(unsigned char* data, std::size_t size)
{
    if (BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw Failure("random source: BCryptGenRandom failed");
}

void PrepareProcess()
{
    // A file on a missing drive or medium is an error message, not a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

} // namespace tarv::tool
