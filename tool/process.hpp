// The process and its console: its arguments, its randomness, its standard
// error, and how it is set up to run. Implemented in file_posix.cpp and
// file_windows.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarv::tool {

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
