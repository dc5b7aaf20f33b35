#include "report.hpp"

#include "file.hpp"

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

void Progress::StartFile(std::uint64_t size)
{
    shown_ = shown_ || (wanted_ && size > LargeFile);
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
    Draw(false);
}

void Progress::FileDone()
{
    ++filesDone_;
    Draw(true);
}

void Progress::Draw(bool now)
{
    if (!shown_)
        return;
    const double time = Seconds();
    if (!now && time - drawn_ < 0.1)
        return;
    drawn_ = time;
    const double elapsed = time - started_;
    char line[160];
    const int length = std::snprintf(line, sizeof line, "tarv: %zu of %zu files, %s, %s/s", filesDone_, files_,
                                     Size(static_cast<double>(bytesDone_)).c_str(),
                                     Size(elapsed > 0 ? static_cast<double>(bytesDone_) / elapsed : 0).c_str());
    const std::size_t drawn = length > 0 ? static_cast<std::size_t>(length) : 0;
    // Padded over the end of a longer line drawn before.
    std::fprintf(stderr, "\r%s%*s", line, static_cast<int>(DrawnLength > drawn ? DrawnLength - drawn : 0), "");
    std::fflush(stderr);
    DrawnLength = std::max(drawn, DrawnLength);
}

} // namespace tarv::tool
