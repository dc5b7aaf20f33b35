#include "destination.hpp"

#include "report.hpp"

namespace tarv::tool {

Destination::Destination(File file, std::optional<Place> place, std::string written, PathInfo overwrites,
                         Ending ending)
    : file_(std::move(file)), place_(std::move(place)), written_(std::move(written)), overwrites_(overwrites),
      ending_(ending)
{
    if (ending_ != Ending::Keep)
        created_ = file_.Info().Id;
}

Destination::Destination(Destination&& other) noexcept
    : file_(std::move(other.file_)), place_(std::move(other.place_)), written_(std::move(other.written_)),
      overwrites_(other.overwrites_), created_(other.created_), ending_(other.ending_),
      settled_(other.settled_)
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
    // An unnamed copy has vanished with its handle.
    if (!written_.empty())
        place_->Remove(written_, created_);
}

Destination Destination::StandardOutput()
{
    File output = File::StandardOutput();
    const PathInfo info = output.Info();
    return Destination(std::move(output), std::nullopt, {}, info, Ending::Keep);
}

Destination Destination::Rewrite(Place place, const File& original)
{
    TemporaryFile copy = place.CreateBeside(original, Inherit::Everything);
    if (!copy.Notice.empty())
        ReportNote(place.Shown(), copy.Notice);
    return Destination(std::move(copy.Handle), std::move(place), std::move(copy.Name), original.Info(),
                       Ending::Replace);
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
        return Destination(std::move(output), std::nullopt, {}, info, Ending::Keep);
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
    return Destination(std::move(copy.Handle), std::move(place), std::move(copy.Name), existing,
                       replaces ? Ending::Replace : Ending::Publish);
}

void Destination::Finish()
{
    switch (ending_) {
    case Ending::Replace: place_->Replace(TemporaryFile{std::move(file_), written_, {}}, overwrites_.Id); break;
    case Ending::Publish: place_->Publish(TemporaryFile{std::move(file_), written_, {}}); break;
    case Ending::Keep: file_.Close(); break;
    }
    KeepOnInterrupt();
    settled_ = true;
}

} // namespace tarv::tool
