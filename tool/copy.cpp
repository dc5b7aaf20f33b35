// What the POSIX and the Windows copies share.
#include "copy.hpp"

#include "failure.hpp"
#include "process.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace tarv::tool {

void WriteWatch::RefuseWritten() const
{
    if (Written(false))
        throw Failure(shown_, "was changed by another program during the rewrite; it was left as that program "
                              "made it");
}

std::string HiddenNameBeside(const std::string& name)
{
    unsigned char random[4];
    FillRandom(random, sizeof random);
    char suffix[15];
    std::snprintf(suffix, sizeof suffix, ".tarv-%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
    // A name holds at most 255 bytes on Linux and 255 UTF-16 units on
    // Windows, which 255 bytes of UTF-8 never exceed: a long NAME is cut,
    // between two characters since Windows takes the name in UTF-16.
    constexpr std::size_t longest = 255;
    std::size_t kept = std::min(name.size(), longest - 1 - (sizeof suffix - 1));
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return "." + name.substr(0, kept) + suffix;
}

} // namespace tarv::tool
