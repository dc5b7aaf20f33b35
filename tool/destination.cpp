#include "destination.hpp"

#include "copy.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "report.hpp"

namespace tarv::tool {

namespace {
TemporaryFile Kept(File file)
{
    return TemporaryFile{std::move(file), std::nullopt, {}, {}};
}
} // namespace

Destination::Destination(TemporaryFile output, std::optional<Place> place, PathInfo overwrites, Ending ending)
    : copy_(std::move(output)), place_(std::move(place)), overwrites_(overwrites), ending_(ending)
{
    if (ending_ != Ending::Keep)
        created_ = copy_.Handle.Info().Id;
}

Destination::Destination(Destination&& other) noexcept
    : copy_(std::move(other.copy_)), watch_(std::move(other.watch_)), place_(std::move(other.place_)),
      overwrites_(other.overwrites_),
      created_(other.created_), ending_(other.ending_), settled_(other.settled_)
{
    other.settled_ = true;
}

Destination::~Destination()
{
    if (settled_ || ending_ == Ending::Keep)
        return;
    // Closed first: Windows removes no file that is still open. An unnamed
    // copy vanishes with its handle.
    copy_.Handle.Discard();
    if (copy_.Name)
        place_->RemoveBeside(*copy_.Name, created_);
}

Destination Destination::StandardOutput()
{
    File output = File::StandardOutput();
    const PathInfo info = output.Info();
    return Destination(Kept(std::move(output)), std::nullopt, info, Ending::Keep);
}

Destination Destination::Rewrite(Place place, const File& original)
{
    // Before a byte is read: what the rewrite reads is then all another
    // program wrote, or the rewrite is refused.
    WriteWatch watch(place, original);
    TemporaryFile copy = place.CreateBeside(original, Inherit::Everything);
    if (!copy.Notice.empty())
        ReportNote(place.Shown(), copy.Notice);
    Destination rewrite(std::move(copy), std::move(place), original.Info(), Ending::Replace);
    rewrite.watch_.emplace(std::move(watch));
    return rewrite;
}

Destination Destination::Path(const std::string& path, bool overwrite, const File& input)
{
    if (path == "-")
        return StandardOutput();
    // Links are walked by the tool's rule first, whatever the output is.
    Place place = Place::Find(path);
    const PathInfo existing = place.Inspect();
    // A device or FIFO is written as it is: nothing is replaced there. The
    // system's own links to one, such as /dev/stdout's to a pipe, lead
    // nowhere a walk can follow, so those are opened as the system resolves
    // them.
    const bool systemLink =
        existing.Kind == PathKind::Missing && place.ThroughLink() && Inspect(path).Kind == PathKind::Stream;
    if (existing.Kind == PathKind::Stream || systemLink) {
        if (!systemLink)
            place.RefusePlanted(existing);
        File output = systemLink ? File::OpenForWriting(path) : place.OpenForWriting();
        const PathInfo info = output.Info();
        return Destination(Kept(std::move(output)), std::nullopt, info, Ending::Keep);
    }
    switch (existing.Kind) {
    case PathKind::Missing:
        if (place.ThroughLink())
            throw Failure(path, "is a symbolic link to a file that does not exist; nothing is written through it");
        break;
    case PathKind::Regular:
        if (!overwrite)
            throw Failure(path, "already exists; use --force to overwrite it");
        place.RefusePlanted(existing);
        break;
    case PathKind::Directory: throw Failure(path, "Is a directory");
    default: throw Failure(path, "is neither a regular file, a character device nor a FIFO");
    }
    TemporaryFile copy = place.CreateBeside(input, Inherit::Permissions);
    const bool replaces = existing.Kind == PathKind::Regular;
    return Destination(std::move(copy), std::move(place), existing, replaces ? Ending::Replace : Ending::Publish);
}

void Destination::Finish()
{
    // Replace and Publish remove the copy themselves when they fail.
    settled_ = true;
    switch (ending_) {
    case Ending::Replace: place_->Replace(std::move(copy_), overwrites_.Id, watch_ ? &*watch_ : nullptr); break;
    case Ending::Publish: place_->Publish(std::move(copy_)); break;
    case Ending::Keep: copy_.Handle.Close(); break;
    }
}

} // namespace tarv::tool
