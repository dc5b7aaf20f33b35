// A folder walk: the tree a folder holds, and the way back to its files,
// never leading outside it. Implemented in file_posix.cpp and
// file_windows.cpp, and in walk.cpp for the code they share.
#pragma once

#include "file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarv::tool {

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

} // namespace tarv::tool
