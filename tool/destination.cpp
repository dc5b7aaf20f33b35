#include "destination.hpp"

namespace tarv::tool {

Destination::Destination(File file, std::string written, std::string target, Ending ending)
    : file_(std::move(file)), written_(std::move(written)), target_(std::move(target)), ending_(ending)
{
}

Destination::Destination(Destination&& other) noexcept
    : file_(std::move(other.file_)), written_(std::move(other.written_)), target_(std::move(other.target_)),
      ending_(other.ending_), settled_(other.settled_)
{
    other.settled_ = true;
}

Destination::~Destination()
{
    if (settled_ || ending_ == Ending::Keep)
        return;
    KeepOnInterrupt();
    {
        // Closed first: Windows removes no file that is still open.
        const File closing = std::move(file_);
    }
    RemoveQuietly(written_);
}

Destination Destination::StandardOutput()
{
    return Destination(File::StandardOutput(), {}, {}, Ending::Keep);
}

Destination Destination::Replacement(const std::string& target)
{
    TemporaryFile temporary = CreateBeside(target);
    RemoveOnInterrupt(temporary.Path);
    return Destination(std::move(temporary.Handle), temporary.Path, target, Ending::ReplaceTarget);
}

Destination Destination::Path(const std::string& path, bool overwrite)
{
    if (path == "-")
        return StandardOutput();
    const PathKind kind = Inspect(path).Kind;
    if (kind == PathKind::Directory)
        throw Failure(path + ": Is a directory");
    if (kind != PathKind::Missing && !overwrite)
        throw Failure(path + ": already exists; use --force to overwrite it");
    if (kind == PathKind::Regular)
        return Replacement(FollowLinks(path));
    if (kind == PathKind::Other)
        return Destination(File::OpenForWriting(path), path, path, Ending::Keep);
    File file = File::CreateNew(path, 0666);
    RemoveOnInterrupt(path);
    return Destination(std::move(file), path, path, Ending::RemoveOnFailure);
}

Destination Destination::Rewrite(const std::string& path)
{
    const std::string target = FollowLinks(path);
    if (Inspect(target).Kind != PathKind::Regular)
        throw Failure(path + ": is not a regular file, so it cannot be rewritten in place");
    return Replacement(target);
}

void Destination::Finish()
{
    if (ending_ == Ending::ReplaceTarget)
        file_.Sync();
    file_.Close();
    if (ending_ == Ending::ReplaceTarget)
        Replace(written_, target_);
    KeepOnInterrupt();
    settled_ = true;
}

} // namespace tarv::tool
