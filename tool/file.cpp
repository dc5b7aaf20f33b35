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

namespace {
#ifdef _WIN32
constexpr char Separator = '\\';
#else
constexpr char Separator = '/';
#endif

void Append(std::string& path, const std::string& name)
{
    if (!path.empty() && path.back() != '/' && path.back() != Separator)
        path += Separator;
    path += name;
}
} // namespace

std::string FolderTree::PathOf(std::size_t folder) const
{
    std::vector<const std::string*> names;
    for (; folder != 0; folder = Folders[folder].Parent)
        names.push_back(&Folders[folder].Name);
    std::string path = Folders.front().Name;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        Append(path, **name);
    return path;
}

std::string FolderTree::PathOf(std::size_t folder, const std::string& name) const
{
    std::string path = PathOf(folder);
    Append(path, name);
    return path;
}

} // namespace tarv::tool
