#include "commands.hpp"

#include "destination.hpp"
#include "entry/default_key.hpp"
#include "file.hpp"
#include "key_source.hpp"
#include "report.hpp"
#include "transform.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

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

void Run(const Recipe& recipe, File& input, Destination& destination, Progress& progress, TextRule rule)
{
    input.AwaitInput();
    const PathInfo read = input.Info();
    progress.StartFile(read.Kind == PathKind::Regular ? std::optional<std::uint64_t>(read.Size) : std::nullopt);
    Transform(recipe, input, destination.Output(), progress, rule);
    // Windows replaces no file that is still open.
    input.Close();
    destination.Finish();
}

// The file read is the file replaced: it is opened once, and the rename
// goes ahead only if its name still refers to it.
void RewriteInPlace(const Recipe& recipe, const std::string& path, bool force, TextRule rule, Progress& progress)
{
    const std::string notRegular = "is not a regular file, so it cannot be rewritten in place";
    Place place = Place::Find(path);
    // The system's own links, such as /dev/stdin's to a pipe, lead nowhere
    // a walk can follow.
    if (place.Inspect().Kind == PathKind::Missing && place.ThroughLink()) {
        const PathKind resolved = Inspect(path).Kind;
        if (resolved != PathKind::Missing && resolved != PathKind::Regular)
            throw Failure(path, notRegular);
    }
    File input = place.OpenForReading();
    const PathInfo original = input.Info();
    if (original.Kind != PathKind::Regular)
        throw Failure(path, notRegular);
    if (original.Links > 1 && !force)
        throw Failure(path, "has " + std::to_string(original.Links - 1) +
                                " other name(s) (hard links), which would keep the old text; use --force to "
                                "rewrite this name only");
    Destination destination = Destination::Rewrite(std::move(place), input);
    Run(recipe, input, destination, progress, rule);
}

// The files that the names stand for: each name a file, or with recursive
// a folder whose tree is walked. Says why a name stands for none.
std::vector<std::string> FilesNamed(const FileOptions& options, bool& failed)
{
    std::vector<std::string> files;
    const auto refuse = [&failed](const std::string& name, const std::string& reason) {
        ReportError(Failure(name, reason).what());
        failed = true;
    };
    for (const std::string& name : options.Names) {
        PathKind kind;
        try {
            const Place place = Place::Find(name);
            kind = place.Inspect().Kind;
            if (kind == PathKind::Link && Inspect(name).Kind == PathKind::Directory) {
                refuse(name, "is a symbolic link to a folder, which is not walked; name the folder itself");
                continue;
            }
        } catch (const Failure& failure) {
            ReportError(failure.what());
            failed = true;
            continue;
        }
        if (kind != PathKind::Directory) {
            files.push_back(name);
            continue;
        }
        if (!options.Recursive) {
            refuse(name, "is a folder; -r rewrites the files in it");
            continue;
        }
        FolderTree tree = WalkFolder(name);
        for (const FolderTree::Entry& entry : tree.Unreadable)
            refuse(entry.Path, entry.Reason);
        for (const FolderTree::Entry& entry : tree.Skipped)
            ReportVerbose("skipped " + ShownName(entry.Path) + ": " + entry.Reason);
        files.insert(files.end(), std::make_move_iterator(tree.Files.begin()),
                     std::make_move_iterator(tree.Files.end()));
    }
    return files;
}

// Whether the user named file, rather than -r finding it in a folder named.
bool NamedByUser(const FileOptions& options, const std::string& file)
{
    return std::find(options.Names.begin(), options.Names.end(), file) != options.Names.end();
}

// The bytes of the files together, as far as they can be told before the
// run: the total of a progress line.
std::uint64_t TotalSize(const std::vector<std::string>& files)
{
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        try {
            total += Inspect(file).Size;
        } catch (const Failure&) {
            // Reported when the file's turn comes.
        }
    }
    return total;
}

// Each file whole or not at all; a failure is reported and the next file
// is done all the same. A binary file that -r found is passed over.
int RewriteFiles(const Recipe& recipe, const FileOptions& options, const char* done)
{
    bool failed = false;
    const std::vector<std::string> files = FilesNamed(options, failed);
    Progress progress(files.size());
    if (progress.Shown())
        progress.SetTotal(TotalSize(files));
    const TextRule rule = options.Binary ? TextRule::AnyBytes : TextRule::NoNulBytes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            ReleaseHeldSignals();
        try {
            RewriteInPlace(recipe, files[i], options.Force, rule, progress);
            ReportVerbose(std::string(done) + " " + ShownName(files[i]));
        } catch (const BinaryText& binary) {
            if (NamedByUser(options, files[i])) {
                ReportError(binary.what());
                failed = true;
            } else {
                ReportVerbose(std::string("skipped ") + binary.what());
            }
        } catch (const Failure& failure) {
            ReportError(failure.what());
            failed = true;
        }
        progress.FileDone();
    }
    return failed ? 1 : 0;
}

bool NamesStandardInput(const FileOptions& options)
{
    return options.Names.empty() || (options.Names.size() == 1 && options.Names.front() == "-");
}

void Stream(const Recipe& recipe, const std::string& input, const std::string& output, bool force)
{
    File source = OpenInput(input);
    RefuseOutputOverInput(source, OutputEntry(output));
    Destination destination = Destination::Path(output, force, source);
    RefuseOutputOverInput(source, destination.Overwrites());
    Progress progress(1);
    Run(recipe, source, destination, progress, TextRule::AnyBytes);
}

const char* DoneWord(Direction direction)
{
    return direction == Direction::Encipher ? "enciphered" : "deciphered";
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

// The file key-check looks at, told first: the one named, or the default
// key's path in force and what chose it.
std::string AnnouncedKeyFile(const std::optional<std::string>& path)
{
    if (path) {
        std::printf("Checking %s as a default key file.\n", ShownName(*path).c_str());
        return *path;
    }
    const DefaultKeyLocation location = DefaultKeyInForce();
    std::printf("The default key is looked for at %s (%s).\n", ShownName(location.Path).c_str(),
                location.Choice == KeyPathChoice::Variable
                    ? "set by TARV_DEFAULT_KEY_FILE"
                    : "the installation's setting; TARV_DEFAULT_KEY_FILE overrides it");
    return location.Path;
}

// A new key file at target, kept only where the library would take it.
void WriteNewKey(const std::string& target)
{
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
        file.Discard();
        place.Remove(created);
        throw;
    }
    // Its folders, the links on its way and the protection it inherited
    // decide as much as the file itself.
    const KeyFileStatus status = CheckKeyFile(target);
    if (status != KeyFileStatus::Ok) {
        place.Remove(created);
        throw Failure(Explain(target, status) + "; no key was kept there");
    }
}

} // namespace

int RunCipher(const CipherOptions& options)
{
    const Recipe recipe{{options.Direction, LoadRows(options.Key)}};
    if (options.InPlace)
        return RewriteFiles(recipe, options.Files, DoneWord(options.Direction));
    Stream(recipe, NamesStandardInput(options.Files) ? "-" : options.Files.Names.front(), options.Output,
           options.Files.Force);
    return 0;
}

int RunRekey(const RekeyOptions& options)
{
    const KeyRows old = LoadRows(options.Old);
    const KeyRows replacement = LoadRows(options.New);
    if (std::equal(std::begin(old.Row), std::end(old.Row), std::begin(replacement.Row)))
        throw Failure("the old and the new key are the same, so every text would stay as it is; nothing was "
                      "changed");
    const Recipe recipe{{Direction::Decipher, old}, {Direction::Encipher, replacement}};
    if (NamesStandardInput(options.Files)) {
        Stream(recipe, "-", "-", false);
        return 0;
    }
    return RewriteFiles(recipe, options.Files, "rekeyed");
}

void RunKeygen(const std::optional<std::string>& path)
{
    const std::string target = path ? *path : DefaultKeyInForce().Path;
    try {
        WriteNewKey(target);
    } catch (const AccessDenied& denied) {
        if (path)
            throw;
        throw Failure(std::string(denied.what()) + "; to write a key elsewhere, name it with 'tarv keygen -o FILE' "
                                                   "and point TARV_DEFAULT_KEY_FILE at it");
    }
    std::printf("Wrote a new key to %s.\n", ShownName(target).c_str());
}

int RunKeyCheck(const std::optional<std::string>& path)
{
    const std::string location = AnnouncedKeyFile(path);
    const KeyFileStatus status = CheckKeyFile(location);
    std::printf("%s.\n", Explain(location, status).c_str());
    return status == KeyFileStatus::Ok ? 0 : 1;
}

} // namespace tarv::tool
