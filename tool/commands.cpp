#include "commands.hpp"

#include "destination.hpp"
#include "entry/default_key.hpp"
#include "file.hpp"
#include "key_source.hpp"
#include "transform.hpp"

#include <cstdio>

namespace tarv::tool {

namespace {
File OpenInput(const std::string& path)
{
    return path == "-" ? File::StandardInput() : File::OpenForReading(path);
}

// Writing into the file being read would feed the output back into the
// input, growing it without end, and a FIFO read and written by one run
// waits for itself; like cat, refuse before writing a byte.
void RefuseOutputOverInput(const File& input, const PathInfo& written)
{
    const PathInfo read = input.Info();
    const bool looped = read.Kind == PathKind::Regular || read.Pipe;
    if (looped && read.Kind == written.Kind && read.Pipe == written.Pipe && SameFile(read.Id, written.Id))
        throw Failure(input.Name(), "input file is also the output");
}

// The entry an -o name leads to, by the walk the output takes: refused as
// the input before --force, or a FIFO's writer, comes into it.
PathInfo OutputEntry(const std::string& path)
{
    return path == "-" ? PathInfo{} : Place::Find(path).Inspect();
}

void Run(Direction direction, const KeyRows& rows, File& input, Destination& destination)
{
    input.AwaitInput();
    Transform(direction, rows, input, destination.Output());
    // Windows replaces no file that is still open.
    input.Close();
    destination.Finish();
}

// The file read is the file replaced: it is opened once, and the rename
// goes ahead only if its name still refers to it.
void RewriteInPlace(const CipherOptions& options, const KeyRows& rows)
{
    const std::string notRegular = "is not a regular file, so it cannot be rewritten in place";
    Place place = Place::Find(options.Input);
    // The system's own links, such as /dev/stdin's to a pipe, lead nowhere
    // a walk can follow.
    if (place.Inspect().Kind == PathKind::Missing && place.ThroughLink()) {
        const PathKind resolved = Inspect(options.Input).Kind;
        if (resolved != PathKind::Missing && resolved != PathKind::Regular)
            throw Failure(options.Input, notRegular);
    }
    File input = place.OpenForReading();
    const PathInfo original = input.Info();
    if (original.Kind != PathKind::Regular)
        throw Failure(options.Input, notRegular);
    if (original.Links > 1 && !options.Overwrite)
        throw Failure(options.Input, "has " + std::to_string(original.Links - 1) +
                                         " other name(s) (hard links), which would keep the old text; use --force "
                                         "to rewrite this name only");
    Destination destination = Destination::Rewrite(std::move(place), input);
    Run(options.Pass, rows, input, destination);
}

// Uniform over "1" to "9": a byte is kept only below 252, the largest
// multiple of 9 that fits, so that no digit is likelier than another.
DefaultKey NewKey()
{
    DefaultKey key;
    std::size_t filled = 0;
    while (filled < key.size()) {
        unsigned char random[64];
        FillRandom(random, sizeof random);
        for (const unsigned char byte : random)
            if (byte < 252 && filled < key.size())
                key[filled++] = static_cast<unsigned char>('1' + byte % 9);
    }
    return key;
}

void ExplainWhere(const std::optional<std::string>& path, const std::string& location)
{
    if (path) {
        std::printf("Checking %s as a default key file.\n", ShownName(location).c_str());
        return;
    }
    std::printf("The default key is looked for at %s (%s).\n", ShownName(location).c_str(),
                DefaultKeyPathIsSet() ? "set by TARV_DEFAULT_KEY_FILE"
                                      : "the installation's setting; TARV_DEFAULT_KEY_FILE overrides it");
}

} // namespace

void RunCipher(const CipherOptions& options)
{
    const KeyRows rows = LoadRows(options.Key);
    if (options.InPlace)
        return RewriteInPlace(options, rows);
    File input = OpenInput(options.Input);
    RefuseOutputOverInput(input, OutputEntry(options.Output));
    Destination destination = Destination::Path(options.Output, options.Overwrite, input);
    RefuseOutputOverInput(input, destination.Overwrites());
    Run(options.Pass, rows, input, destination);
}

void RunKeygen(const std::optional<std::string>& path)
{
    const std::string target = path ? *path : DefaultKeyLocation();
    const Place place = Place::Find(target, Place::MissingFolders::Create);
    if (place.Inspect().Kind != PathKind::Missing)
        throw Failure(target, "already exists; a key is never overwritten, since text enciphered under it could "
                              "no longer be deciphered");
    if (place.ThroughLink())
        throw Failure(target, "is a symbolic link to a file that does not exist; a key is written only to a new "
                              "file");
    File file = place.CreatePrivate();
    const FileId created = file.Info().Id;
    try {
        DefaultKey key = NewKey();
        file.Write(key.data(), key.size());
        key.fill(0);
        file.Write(reinterpret_cast<const unsigned char*>("\n"), 1);
        file.Sync();
        file.Close();
    } catch (...) {
        { const File closing = std::move(file); }
        place.Remove({}, created);
        throw;
    }
    std::printf("Wrote a new key to %s.\n", ShownName(target).c_str());
}

int RunKeyCheck(const std::optional<std::string>& path)
{
    const std::string location = path ? *path : DefaultKeyLocation();
    ExplainWhere(path, location);
    const KeyFileStatus status = CheckKeyFile(location);
    std::printf("%s.\n", Explain(location, status).c_str());
    return status == KeyFileStatus::Ok ? 0 : 1;
}

} // namespace tarv::tool
