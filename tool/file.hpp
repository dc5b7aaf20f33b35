// The operating-system services the tool needs, behind one interface with a
// POSIX and a Windows implementation (file_posix.cpp, file_windows.cpp) and
// the code they share (file.cpp). Failures throw Failure with a message that
// names the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarv::tool {

// A file's name as messages show it: as given, or in double quotes with
// C escapes when it holds a control character (C0 or C1, or a
// bidirectional control that reorders what follows) or a byte of no UTF-8
// character, so that no name can pass for a line or a message of its own
// or rewrite the screen.
std::string ShownName(const std::string& name);

// Reported as "tarv: <what()>" with exit status 1: the work failed, for a
// file (and its reason) or as a whole.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
    Failure(const std::string& name, const std::string& reason) : std::runtime_error(ShownName(name) + ": " + reason)
    {
    }
};

// A failure because the system refused access (permissions, a read-only
// file system): one a different place or user would not meet.
struct AccessDenied : Failure {
    using Failure::Failure;
};

// The reader of the output went away: the program ends without a message.
struct BrokenPipe {};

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

// A hidden name beside name that no other run picks: ".NAME.tarv-" and 8
// random hexadecimal digits, for a copy on its way to replacing NAME; a
// NAME too long for that is shortened, so that any name the system allows
// can be rewritten.
std::string HiddenNameBeside(const std::string& name);

class Place;

// Another program's writes to a file being rewritten, from the watch's
// start to the rewrite's commit (see Place::Replace), which they stop: the
// file is then left as that program made it. On Linux, for a file the
// runner owns (or any, as root), a lease tells of every open for writing
// at once, and lets that program go on at once; elsewhere a change of the
// file's size or times tells. On Windows the rewrite's reading handle
// shares no writing, so other programs cannot write until it is closed.
class WriteWatch {
public:
    // Refuses a file that another program holds open for writing, where
    // the system tells: what it wrote after the rewrite would go to the
    // file replaced, not to the new one.
    WriteWatch(const Place& place, const File& original);
    WriteWatch(WriteWatch&& other) noexcept;
    WriteWatch& operator=(WriteWatch&&) = delete;
    ~WriteWatch();

    // Whether the file may have been written since the start. Renamed: the
    // file was just renamed, which changes its change time but writes
    // nothing.
    bool Written(bool renamed) const;
    // Throws Failure when Written.
    void RefuseWritten() const;

private:
    NativeHandle handle_; // POSIX: the file, holding the lease; Windows: none
    std::string shown_;
    std::string path_; // Windows: the file's path, opened again to look at it
    std::uint64_t size_ = 0;
    std::int64_t modified_ = 0; // nanoseconds (POSIX) or 100 ns units (Windows)
    std::int64_t changed_ = 0;
    bool leased_ = false;
};

// A hidden copy that an interrupting signal removes from its place's
// folder before the program ends (POSIX): registered once, when the copy
// gets its hidden name, and dismissed once, when the guard ends with the
// copy put in place or removed. One copy at a time. On Windows the copy is
// made with a delete disposition, which removes it with its handle however
// the process ends, so the guard holds nothing.
class InterruptRemoval {
public:
    InterruptRemoval() = default;
    InterruptRemoval(InterruptRemoval&& other) noexcept : armed_(other.armed_) { other.armed_ = false; }
    InterruptRemoval& operator=(InterruptRemoval&&) = delete;
    ~InterruptRemoval() { Dismiss(); }

    // From now on an interrupt removes the entry hidden of place's folder.
    void Register(const Place& place, const std::string& hidden);
    // From now on an interrupt leaves it; once dismissed, a guard stays so.
    void Dismiss() noexcept;

private:
    bool armed_ = false;
};

// A new file beside a place's file, with a hidden name or none yet (an
// unnamed file, on POSIX where the system allows).
struct TemporaryFile {
    File Handle;
    std::optional<std::string> Name;
    InterruptRemoval Removal; // armed while Name is the copy's
    // What the copy could not keep of its model, for the user; empty when
    // it kept everything asked.
    std::string Notice;
};

// What a new file beside a place takes from its model file.
enum class Inherit {
    // The model is the file it will replace: its owner, group, permissions
    // and access control (POSIX ACLs and extended attributes; the owner and
    // DACL on Windows).
    Everything,
    // The model is the input it is made from: the file belongs to the user
    // running the tool and no one may read it who may not read the input.
    // POSIX: the input's group, then its mode or its access ACL, or the
    // owner's bits alone when the runner may not give it that group;
    // Windows: the input's DACL. A new file's defaults when the input is
    // not a regular file.
    Permissions,
};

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

// Between two files of a run: a signal held since the last copy was put in
// place (see Place::Replace) ends the program now, with every file either
// as it was or wholly rewritten. Windows holds no signals: there a console
// event ends the run at once, and removes the copy not yet in place.
void ReleaseHeldSignals();

// What a walk of a folder found: its folders, each opened from its
// parent's handle without following a link (so never outside the folder),
// the regular files in them in name order, and the entries it left out,
// with why. The walk is a loop, not a recursion, and holds few handles at a
// time on POSIX, so that no depth of tree exhausts the stack or the
// descriptors; on Windows it holds one a level, and enters at most 512
// levels.
struct FolderTree {
    struct Folder {
        std::size_t Parent; // its index in Folders; the root's own is 0
        std::string Name;   // the root's: its path as given
        FileId Id;
    };
    struct Found {
        std::size_t Folder;
        std::string Name;
        FileId Id;
        std::uint64_t Size; // in bytes
    };
    struct Entry {
        std::string Path;
        std::string Reason;
    };
    std::vector<Folder> Folders; // the root first, each folder after its parent
    std::vector<Found> Files;
    std::vector<Entry> Skipped;    // symbolic links, devices, FIFOs and such
    std::vector<Entry> Unreadable; // folders that could not be listed

    // A folder's path, and a name's in it, as messages show them.
    std::string PathOf(std::size_t folder) const;
    std::string PathOf(std::size_t folder, const std::string& name) const;
};
FolderTree WalkFolder(const std::string& folder);

// Reaches the folders of a walked tree again for its files: each folder
// opened from its parent's handle without following a link and checked to
// be the very folder the walk listed, so that no folder swapped for a link,
// or moved, since the walk leads out of the tree.
class TreeCursor {
public:
    explicit TreeCursor(const FolderTree& tree) : tree_(tree) {}
    TreeCursor(const TreeCursor&) = delete;
    TreeCursor& operator=(const TreeCursor&) = delete;
    ~TreeCursor();

    // The place of a file the walk found, in its folder as walked; refused
    // when a folder on the way is no longer the one walked.
    Place PlaceOf(const FolderTree::Found& file);

private:
    // Makes the last of open_ the folder with index target.
    void Reach(std::size_t target);
    void CloseAll() noexcept;

    const FolderTree& tree_;
    // Folders open, by index: POSIX holds the last one reached only and
    // climbs by "..", checked; Windows holds the chain from the root, each
    // folder shared for reading and writing but not deletion, so that none
    // on the way can be renamed or removed while it is held.
    std::vector<std::pair<std::size_t, NativeHandle>> open_;
};

bool StandardErrorIsTerminal();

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
// A closed standard stream is refused when it is used, and no file opened
// meanwhile takes its place. Refuses to run with ids other than the
// runner's (a setuid or setgid copy), which would read files for anyone.
void PrepareProcess();

} // namespace tarv::tool
