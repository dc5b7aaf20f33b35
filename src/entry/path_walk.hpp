// The walk of a path one name at a time from folder descriptors, with the
// folder and link rules that both the default key's reader and the tool
// apply to the paths they are given. It knows nothing of what the path is
// for: it stops where a rule or a failure stops it, and its caller says
// what that means for the path. Exception-free and allocation-free, as the
// library must be. Linux only (folders are held by O_PATH descriptors).
#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace tarv {

// Calls call again while it fails with EINTR.
template <typename Call>
auto RetryInterrupted(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// The owners whose entries are trusted: the effective user, and root, who
// could change anything anyway.
bool IsTrusted(uid_t owner);

// Whether others than the trusted owners can add, remove or rename entries
// in the folder of this status.
bool OthersCanWrite(const struct stat& folder);

// Whether others than the trusted owners can rename or replace any entry in
// the folder of this status: it is theirs, or they may write it and it is
// not sticky.
bool OthersCanSwap(const struct stat& folder);

enum class WalkStatus {
    Ok,            // Folder() holds Name(), which was no link when looked at, or does not exist
    MissingFolder, // Name(), a folder on the way, does not exist in Folder()
    Failed,        // a system call failed with Error()
    ForeignLink,   // Name() is another user's link in a folder that others can write; not followed
    SwappableLink, // a link was followed in a folder where others could swap it for their own
    LinkToFolder,  // the last name was a link whose text ends in '/'; followed
    TooManyLinks,  // more links (or names that changed while walked) than the system follows
    PathTooLong,   // the path, a name, or the names left with a link's text, do not fit
};

// A walk from the root or the working folder, one name at a time. Every
// symbolic link on the way, the last name's included, is judged by the link
// rule before its text takes its place: another user's link in a folder
// that others can write is not followed, since its owner can point it at
// any file at any moment. The entry reached is then the one its folder
// holds, and Folder() is that folder, opened with O_PATH (which needs no
// right to list it). The last name is looked at but not opened.
//
// A walk that stopped may be resumed: a name that stopped it is taken
// again, a link that stopped it (SwappableLink, LinkToFolder) has been
// followed. A folder told missing is taken again once (its caller may have
// made it), then fails with ENOENT.
class PathWalk {
public:
    // The walk's room holds the names still to walk at its end and a link's
    // text in front of them: at least the path, its NUL and PATH_MAX.
    PathWalk(char* room, std::size_t size) : room_(room), size_(size) {}
    PathWalk(const PathWalk&) = delete;
    PathWalk& operator=(const PathWalk&) = delete;
    ~PathWalk();

    WalkStatus Begin(const char* path);
    WalkStatus Resume();
    // The last name, told Ok, was found a link when opened without
    // following links: it is followed by the rule, as one on the way is.
    WalkStatus FollowLast();

    int Folder() const { return folder_; }
    // The folder, to be closed by the caller; the walk holds none after.
    int ReleaseFolder();
    const char* Name() const { return name_; }
    int Error() const { return error_; }
    // Whether the last name was a link, followed.
    bool ThroughLink() const { return throughLink_; }
    // Whether a folder that a name (not "." or "..") or a followed link was
    // taken from is one that others than the trusted owners could change:
    // theirs, or writable by others and not sticky, so that they could swap
    // a link or a folder on the way for one of their own. The last name's
    // own folder is not judged, unless a link was taken from it.
    bool PassedSwappableFolder() const { return swappable_; }

private:
    WalkStatus Fail(int error);
    bool OpenRoot();
    void SetFolder(int folder);
    void JudgeFolder();

    char* room_;
    std::size_t size_;
    std::size_t start_ = 0; // of the names still to walk, in room_
    int folder_ = -1;
    int links_ = 0;
    int error_ = 0;
    bool lastIsLink_ = false;
    bool retrying_ = false;
    bool throughLink_ = false;
    bool swappable_ = false;
    char name_[NAME_MAX + 1] = "";
};

} // namespace tarv
