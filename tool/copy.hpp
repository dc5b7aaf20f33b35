// A rewrite's copy and its cleanup: the hidden file beside the one it
// replaces, what it takes from its model, the watch on other writers, and
// its removal when a signal interrupts the run. Implemented with file.hpp's
// services (file_posix.cpp, file_windows.cpp, and copy.cpp for the code they
// share).
#pragma once

#include "file.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarv::tool {

// A hidden name beside name that no other run picks: ".NAME.tarv-" and 8
// random hexadecimal digits, for a copy on its way to replacing NAME; a
// NAME too long for that is shortened, so that any name the system allows
// can be rewritten.
std::string HiddenNameBeside(const std::string& name);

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

// Between two files of a run: a signal held since the last copy was put in
// place (see Place::Replace) ends the program now, with every file either
// as it was or wholly rewritten. Windows holds no signals: there a console
// event ends the run at once, and removes the copy not yet in place.
void ReleaseHeldSignals();

} // namespace tarv::tool
