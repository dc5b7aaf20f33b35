// The operating-system services the tool needs, behind one interface with a
// POSIX and a Windows implementation. Failures throw Failure with a message
// that names the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarv::tool {

// Reported as "tarv: <what()>" with exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reader of the output went away: the program ends without a message.
struct BrokenPipe {};

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

class File {
public:
    static File StandardInput();
    static File StandardOutput();
    static File OpenForReading(const std::string& path);
    // Fails when path exists. On POSIX the new file gets mode & ~umask; on
    // Windows a mode that grants the group and others nothing gives it a
    // DACL of its own (the creating user, SYSTEM and Administrators).
    static File CreateNew(const std::string& path, unsigned mode);
    // An existing file that is not a regular one, such as a device or a FIFO.
    static File OpenForWriting(const std::string& path);

    File(File&& other) noexcept
        : handle_(other.handle_), owned_(other.owned_), name_(std::move(other.name_))
    {
        other.owned_ = false;
    }
    File& operator=(File&&) = delete;
    File(const File&) = delete;
    ~File();

    const std::string& Name() const { return name_; }
    // Up to capacity bytes; 0 only at the end of the input.
    std::size_t Read(unsigned char* data, std::size_t capacity);
    void Write(const unsigned char* data, std::size_t size);
    // Flushes the written bytes to the storage device.
    void Sync();
    // Reports a failure of the last write-back, which a dropped handle would hide.
    void Close();

    // An owned handle is closed with the File.
    File(NativeHandle handle, bool owned, std::string name)
        : handle_(handle), owned_(owned), name_(std::move(name))
    {
    }

private:
    NativeHandle handle_;
    bool owned_;
    std::string name_;
};

enum class PathKind { Missing, Regular, Directory, Other };

struct PathInfo {
    PathKind Kind = PathKind::Missing;
    // Equal for two names of the same file.
    std::uint64_t Device = 0;
    std::uint64_t Node = 0;
};

PathInfo Inspect(const std::string& path);

// The file a symbolic link leads to, so that rewriting it keeps the link.
std::string FollowLinks(const std::string& path);

struct TemporaryFile {
    File Handle;
    std::string Path;
};

// A new, hidden file in the folder of target, with target's permissions
// (and owner, where allowed) when target exists.
TemporaryFile CreateBeside(const std::string& target);

// Puts source in target's place in one step and makes that durable.
void Replace(const std::string& source, const std::string& target);

void RemoveQuietly(const std::string& path) noexcept;

// While armed, an interrupting signal (or console event) removes path
// before the program ends, so an interrupted rewrite leaves nothing behind.
void RemoveOnInterrupt(const std::string& path);
void KeepOnInterrupt();

// Creates every missing folder above path.
void CreateParentFolders(const std::string& path);

// Bytes from the operating system's random source.
void FillRandom(unsigned char* data, std::size_t size);

// The program's arguments in UTF-8. Windows passes them in UTF-16, which
// the tool reads itself rather than through the ANSI code page.
std::vector<std::string> CommandLine(int argc, char** argv);

#ifdef _WIN32
// The tool's names are UTF-8 inside; Windows takes them as UTF-16.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* wide);
#endif

// Prepares the process: a closed output pipe becomes an error of a write
// rather than a signal, and failures show as errors rather than dialogs.
void PrepareProcess();

} // namespace tarv::tool
