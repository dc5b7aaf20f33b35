// A file and its names: the operating-system services the tool reads and
// writes files through, behind one interface with a POSIX and a Windows
// implementation (file_posix.cpp, file_windows.cpp) and the code they share
// (file.cpp). Failures throw Failure with a message that names the file and
// the reason. What a rewrite's copy needs is in copy.hpp.
#pragma once

#include "failure.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace tarv::tool {

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

enum class PathKind {
    Missing,
    Regular,
    Directory,
    Link,
    Stream, // a character device or a FIFO: written as it is, never replaced
    Other,
};

struct FileId {
    std::uint64_t Device = 0;
    std::uint64_t Node = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// Whether two handles are of one file. A node or device of 0 is unknown:
// Wine gives no volume for inherited standard handles, so a device of 0
// matches any.
inline bool SameFile(const FileId& a, const FileId& b)
{
    return a.Node != 0 && a.Node == b.Node && (a.Device == b.Device || a.Device == 0 || b.Device == 0);
}

struct PathInfo {
    PathKind Kind = PathKind::Missing;
    // Equal for two names of the same file.
    FileId Id;
    std::uint64_t Links = 1;
    // In bytes, for a regular file.
    std::uint64_t Size = 0;
    // A Stream that is a FIFO or a pipe: read and written by one run, it
    // would wait for itself.
    bool Pipe = false;
    // Permissions and owner that a replacement keeps (POSIX).
    unsigned Mode = 0;
    unsigned Owner = 0;
    unsigned Group = 0;
};

class File {
public:
    static File StandardInput();
    static File StandardOutput();
    // By path, links followed; a FIFO is opened without waiting for its writer
    // (see AwaitInput).
    static File OpenForReading(const std::string& path);
    // An existing character device or FIFO, links followed; refused when the
    // name turns out to be anything else once opened.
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
    // What the handle refers to, whatever its name has become.
    PathInfo Info() const;
    // Waits for a FIFO's writer: called once nothing is left to refuse.
    void AwaitInput();

    // Until capacity bytes or the end of the input, so that short reads from a
    // pipe never end a buffer early; less than capacity only at the end.
    std::size_t Read(unsigned char* data, std::size_t capacity)
    {
        std::size_t size = 0;
        while (size < capacity) {
            const std::size_t got = ReadSome(data + size, capacity - size);
            if (got == 0)
                break;
            size += got;
        }
        return size;
    }
    void Write(const unsigned char* data, std::size_t size);
    // Flushes the written bytes to the storage device.
    void Sync();
    // Reports a failure of the last write-back, which a dropped handle would hide.
    void Close();
    // Closes an owned handle without reporting: for a file given up after
    // another failure. Windows removes no file that is still open.
    void Discard() noexcept;

    // An owned handle is closed with the File.
    File(NativeHandle handle, bool owned, std::string name)
        : handle_(handle), owned_(owned), name_(std::move(name))
    {
    }

private:
    friend class Place;
    friend class WriteWatch;

    // The file opened for writing, once it is seen to be a character device
    // or a FIFO: opening wrote nothing, so a name changed meanwhile into a
    // regular file is refused untouched.
    static File StreamOnly(File opened);

    // Up to capacity bytes; 0 only at the end of the input.
    std::size_t ReadSome(unsigned char* data, std::size_t capacity);

    NativeHandle handle_;
    bool owned_;
    std::string name_;
};

// What path refers to, links followed.
PathInfo Inspect(const std::string& path);

// A rewrite's copy and what its new file takes from its model (copy.hpp).
struct TemporaryFile;
class WriteWatch;
enum class Inherit;

// A file's name as every later step of a run reaches it. What each
// platform guarantees differs:
// - POSIX: the place holds its folder open and names the entry in it, so
//   every step acts on that folder's entry whatever happens to the path
//   meanwhile. A symbolic link as the last name is followed only by the
//   link rule of the path walk (entry/path_walk.hpp). Replace puts the copy in
//   place of the entry that was read: the entry is checked right before the
//   rename, and one that appears in the instant after the check is itself
//   replaced, never a file a link leads to.
// - Windows: the place holds no folder, only the final path an existing
//   file's name leads to (Windows renames over a link itself), and each
//   step opens that path again. Replace checks the file at the path right
//   before the rename: a file swapped there after the check, or a folder
//   on the path swapped by someone allowed to change it, goes unnoticed.
//   The folder's DACL, not the tool, decides who may do so. A walked
//   file's place (TreeCursor) holds its folder too, is inspected and read
//   relative to it, and counts as gone once the path leads elsewhere.
//   The copy is renamed by its own handle, its delete disposition cleared
//   just before.
class Place {
public:
    enum class MissingFolders { Refuse, Create };
    // With Create, folders missing on the way are made (mode 0755 & ~umask)
    // as the walk reaches them, so that no folder is made through a link
    // the link rule refuses.
    static Place Find(const std::string& path, MissingFolders missing = MissingFolders::Refuse);
    Place(Place&& other) noexcept;
    Place& operator=(Place&&) = delete;
    ~Place();

    // The path as the user gave it, for messages.
    const std::string& Shown() const { return shown_; }
    // Whether the last name was a symbolic link, followed to get here.
    bool ThroughLink() const { return throughLink_; }
    // The entry as it is now, a link not followed.
    PathInfo Inspect() const;

    File OpenForReading() const;
    // An existing character device or FIFO; refused when the entry turns out
    // to be anything else once opened.
    File OpenForWriting() const;
    // Fails when the name exists. On POSIX the new file gets mode & ~umask.
    File CreateNew(unsigned mode) const;
    // A new file that only its owner may read or write, whatever the umask.
    File CreatePrivate() const;
    // A new file in the same folder, unnamed where the system allows, whose
    // protection comes from model as inherit says, and none from the folder
    // (a POSIX default ACL) unless model is not a regular file; all of it
    // is in place before a byte is written.
    TemporaryFile CreateBeside(const File& model, Inherit inherit) const;
    // Completes copy (flushed to disk) and puts it in place of the entry in
    // one step, durably, if the entry is still the file expected (as far as
    // the platform tells, see above) and, with a watch, nothing wrote to it;
    // otherwise refuses with the entry left as it is and the copy removed.
    // On POSIX, from just before that step to the end of the run, a signal
    // no longer ends the program: the run has succeeded once the copy is in
    // place (see ReleaseHeldSignals).
    void Replace(TemporaryFile copy, const FileId& expected, const WriteWatch* watch) const;
    // Completes copy and gives it the place's name, which must still be
    // free; otherwise refuses with the copy removed. Signals as for Replace.
    void Publish(TemporaryFile copy) const;
    // Refuses an existing entry that another user (not root) owns in a
    // folder that others can write: its owner could read what is written
    // there, or swap it for another file at any moment.
    void RefusePlanted(const PathInfo& entry) const;
    // Removes the place's own entry if it still refers to the file expected.
    void Remove(const FileId& expected) const noexcept;
    // Removes a hidden copy's name from the folder if it still refers to
    // the file expected.
    void RemoveBeside(const std::string& hidden, const FileId& expected) const noexcept;

private:
    friend class InterruptRemoval;
    friend class TreeCursor;
    friend class WriteWatch;

    Place(NativeHandle folder, std::string folderPath, std::string name, std::string shown, bool throughLink)
        : folder_(folder), folderPath_(std::move(folderPath)), name_(std::move(name)), shown_(std::move(shown)),
          throughLink_(throughLink)
    {
    }

    NativeHandle folder_; // POSIX: the folder, held open; Windows: a walked file's folder, or none
    std::string folderPath_;
    std::string name_;
    std::string shown_;
    bool throughLink_;
};

} // namespace tarv::tool
