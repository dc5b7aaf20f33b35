// Where the tool's output goes, and when it becomes final: a file the tool
// writes is put in place, or kept, only once every byte of it is written.
#pragma once

#include "copy.hpp"
#include "file.hpp"

#include <optional>
#include <string>

namespace tarv::tool {

class Destination {
public:
    static Destination StandardOutput();
    // A new file, named once complete; an existing regular one only with
    // overwrite, then replaced whole once the new one is complete; a
    // character device or a FIFO is written directly. The file written
    // belongs to the user running the tool, and no one may read it who may
    // not read input (see Inherit::Permissions).
    static Destination Path(const std::string& path, bool overwrite, const File& input);
    // The file at place, which was read as original, replaced whole once the
    // new one is complete, provided the name still refers to it then and no
    // other program wrote to it meanwhile (see WriteWatch); the new file
    // keeps the original's owner, group and permissions.
    static Destination Rewrite(Place place, const File& original);

    Destination(Destination&& other) noexcept;
    Destination& operator=(Destination&&) = delete;
    // Without Finish, removes whatever the tool created.
    ~Destination();

    File& Output() { return copy_.Handle; }
    // The existing file whose contents the output changes: the one written
    // directly or replaced; Missing for a new file.
    const PathInfo& Overwrites() const { return overwrites_; }
    void Finish();

private:
    enum class Ending { Keep, Publish, Replace };
    Destination(TemporaryFile output, std::optional<Place> place, PathInfo overwrites, Ending ending);

    // The file written: a copy beside place_ until it is final, or with
    // Keep, the file itself.
    TemporaryFile copy_;
    // A rewrite's: the file replaced.
    std::optional<WriteWatch> watch_;
    std::optional<Place> place_;
    PathInfo overwrites_;
    FileId created_;
    Ending ending_;
    bool settled_ = false;
};

} // namespace tarv::tool
