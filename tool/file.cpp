// What the POSIX and the Windows file layers share.
#include "file.hpp"

#include <cstdio>

namespace tarv::tool {

void File::Discard() noexcept
{
    const File closing(handle_, owned_, name_);
    owned_ = false;
}

File File::StreamOnly(File opened)
{
    if (opened.Info().Kind != PathKind::Stream)
        throw Failure(opened.Name(), "changed while being opened; nothing was written");
    return opened;
}

std::string HiddenNameBeside(const std::string& name)
{
    unsigned char random[4];
    FillRandom(random, sizeof random);
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
    return "." + name + ".tarv-" + suffix;
}

} // namespace tarv::tool
