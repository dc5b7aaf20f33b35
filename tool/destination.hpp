// Where the tool's output goes, and when it becomes final: a file the tool
// writes is put in place, or kept, only once every byte of it is written.
#pragma once

#include "file.hpp"

#include <string>

namespace tarv::tool {

class Destination {
public:
    static Destination StandardOutput();
    // A new file; an existing one only with overwrite: a regular file is then
    // replaced whole once the new one is complete, and a device or FIFO is
    // written directly.
    static Destination Path(const std::string& path, bool overwrite);
    // The existing file itself, replaced whole once the new one is complete.
    static Destination Rewrite(const std::string& path);

    Destination(Destination&& other) noexcept;
    Destination& operator=(Destination&&) = delete;
    // Without Finish, removes whatever the tool created.
    ~Destination();

    File& Output() { return file_; }
    void Finish();

private:
    enum class Ending { Keep, RemoveOnFailure, ReplaceTarget };
    Destination(File file, std::string written, std::string target, Ending ending);
    static Destination Replacement(const std::string& target);

    File file_;
    std::string written_;
    std::string target_;
    Ending ending_;
    bool settled_ = false;
};

} // namespace tarv::tool
