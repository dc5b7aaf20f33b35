// What the POSIX and the Windows file layers share.
#include "failure.hpp"
#include "file.hpp"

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

} // namespace tarv::tool
