#include "report.hpp"

#include "failure.hpp"
#include "process.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tarv::tool {

namespace {
Verbosity Level = Verbosity::Normal;
// The length of the progress line on the screen now; 0 when none is.
std::size_t DrawnLength = 0;

// A line is overwritten with spaces rather than an escape sequence, which
// not every Windows console knows.
void ClearLine()
{
    if (DrawnLength == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(DrawnLength), "");
    std::fflush(stderr);
    DrawnLength = 0;
}

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Size(double bytes)
{
    const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

// "42 s", "3 min 5 s", "2 h 10 min".
std::string Duration(double seconds)
{
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    if (whole < 60)
        return std::to_string(whole) + " s";
    if (whole < 3600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min";
}

constexpr std::uint64_t LargeFile = std::uint64_t{1} << 30;
} // namespace

void SetVerbosity(Verbosity verbosity)
{
    Level = verbosity;
}

void ReportError(const std::string& message)
{
    ClearLine();
    std::fprintf(stderr, "tarv: %s\n", message.c_str());
}

void ReportNote(const std::string& name, const std::string& text)
{
    if (Level == Verbosity::Quiet)
        return;
    ClearLine();
    std::fprintf(stderr, "tarv: %s: %s\n", ShownName(name).c_str(), text.c_str());
}

void ReportVerbose(const std::string& line)
{
    if (Level != Verbosity::Verbose)
        return;
    ClearLine();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Progress::Progress(std::size_t files)
    : wanted_(Level != Verbosity::Quiet && StandardErrorIsTerminal()), shown_(wanted_ && files > 1),
      files_(files), started_(Seconds())
{
}

void Progress::StartFile(std::optional<std::uint64_t> size)
{
    if (files_ == 1)
        total_ = size;
    shown_ = shown_ || (wanted_ && size.value_or(0) > LargeFile);
}

Progress::~Progress()
{
    if (!shown_)
        return;
    ClearLine();
}

void Progress::AddBytes(std::uint64_t bytes)
{
    bytesDone_ += bytes;
    Draw();
}

void Progress::FileDone()
{
    ++filesDone_;
    Draw();
}

void Progress::Draw()
{
    if (!shown_)
        return;
    const double time = Seconds();
    if (drawn_ && time - *drawn_ < 0.1)
        return;
    drawn_ = time;
    const double elapsed = time - started_;
    const double done = static_cast<double>(bytesDone_);
    std::string line = "tarv: ";
    if (files_ > 1)
        line += std::to_string(filesDone_) + " of " + std::to_string(files_) + " files, ";
    line += Size(done);
    if (total_) {
        const double total = static_cast<double>(*total_);
        const int percent = total > 0 ? static_cast<int>(std::min(100.0, 100 * done / total)) : 100;
        line += " of " + Size(total) + " (" + std::to_string(percent) + "%)";
    }
    line += ", " + Size(elapsed > 0 ? done / elapsed : 0) + "/s";
    if (total_ && bytesDone_ > 0 && bytesDone_ < *total_)
        line += ", " + Duration(elapsed * static_cast<double>(*total_ - bytesDone_) / done) + " left";
    // Padded over the end of a longer line drawn before.
    std::fprintf(stderr, "\r%s%*s", line.c_str(),
                 static_cast<int>(DrawnLength > line.size() ? DrawnLength - line.size() : 0), "");
    std::fflush(stderr);
    DrawnLength = std::max(line.size(), DrawnLength);
}

} // namespace tarv::tool
