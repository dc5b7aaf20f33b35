// What the tool tells its user besides errors: notes, the names of files as
// they are done (-v), and a progress line on a terminal, all on one screen
// without one drawing over another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarv::tool {

enum class Verbosity {
    Quiet,   // errors only
    Normal,  // errors and notes
    Verbose, // and each file's name as it is done
};

void SetVerbosity(Verbosity verbosity);

// "tarv: NAME: TEXT" on standard error: an error, shown at every verbosity.
void ReportError(const std::string& message);

// "tarv: NAME: TEXT" on standard error, unless quiet.
void ReportNote(const std::string& name, const std::string& text);

// A line on standard output, with -v only, e.g. "enciphered notes.txt".
void ReportVerbose(const std::string& line);

// A line on standard error that shows how far a run over files has come
// (files done, bytes, rate; with a total, how much of it and the time
// left), redrawn in place at most ten times a second and removed at the
// end. Shown only on a terminal, never when quiet, and only for a run long
// enough to want one: several files, or one larger than about 1 GiB.
class Progress {
public:
    explicit Progress(std::size_t files);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // Whether the line is on its way to the screen.
    bool Shown() const { return shown_; }
    // The bytes of all the files together.
    void SetTotal(std::uint64_t bytes) { total_ = bytes; }
    // The next file's size, if it has one (a pipe has none).
    void StartFile(std::optional<std::uint64_t> size);
    void AddBytes(std::uint64_t bytes);
    void FileDone();

private:
    void Draw();

    bool wanted_;
    bool shown_ = false;
    std::size_t files_;
    std::size_t filesDone_ = 0;
    std::uint64_t bytesDone_ = 0;
    std::optional<std::uint64_t> total_;
    double started_;
    // When the line was last drawn; none yet.
    std::optional<double> drawn_;
};

} // namespace tarv::tool
