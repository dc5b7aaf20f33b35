// What the POSIX and the Windows folder walks share.
#include "walk.hpp"

#include <string>
#include <vector>

namespace tarv::tool {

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
