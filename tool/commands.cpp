#include "commands.hpp"

#include "destination.hpp"
#include "copy.hpp"
#include "entry/default_key.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "key_source.hpp"
#include "process.hpp"
#include "report.hpp"
#include "transform.hpp"
#include "walk.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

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

// A file that holds a key of the run, by identity: what it is, for messages.
struct KeyInForce {
    FileId Id;
    std::string What;
};
using KeysInForce = std::vector<KeyInForce>;

// The default key's file, whether the run uses it or not, and the key files
// named: rewriting one would lose every text enciphered under it, for good,
// since a row maps several digits to one symbol.
KeysInForce KeysOfRun(std::initializer_list<std::pair<const KeySource*, const char*>> sources)
{
    KeysInForce keys;
    const auto add = [&keys](const std::string& path, const std::string& what) {
        const PathInfo info = Inspect(path);
        if (info.Kind == PathKind::Regular)
            keys.push_back({info.Id, what});
    };
    try {
        add(DefaultKeyInForce().Path, "the default key");
    } catch (const Failure&) {
        // No default key's file to keep from harm.
    }
    for (const auto& [source, option] : sources) {
        if (source->File)
            add(*source->File, std::string("the key of ") + option);
    }
    return keys;
}

const KeyInForce* KeyHeldBy(const KeysInForce& keys, const FileId& id)
{
    for (const KeyInForce& key : keys)
        if (SameFile(key.Id, id))
            return &key;
    return nullptr;
}

std::string KeyReason(const KeyInForce& key)
{
    return "holds " + key.What + " of this run; a key is never rewritten, since the texts under it could not be "
           "deciphered again";
}

constexpr const char KeyShapedReason[] =
    "holds exactly a key as 'tarv keygen' writes it, so it is taken for a key and left as it is; "
    "--include-key-files rewrites it all the same";

// Whether a file of size bytes can hold a key as keygen writes it: 32
// characters and at most a CRLF.
bool KeySized(std::uint64_t size)
{
    return size >= KeyLength && size <= KeyLength + 2;
}

// Whether the regular file at place, entry as inspected, holds exactly a
// key as keygen writes it.
bool HoldsKeygenKey(const Place& place, const PathInfo& entry)
{
    if (entry.Kind != PathKind::Regular || !KeySized(entry.Size))
        return false;
    try {
        File file = place.OpenForReading();
        unsigned char bytes[KeyLength + 3];
        const std::size_t size = file.Read(bytes, sizeof bytes);
        DefaultKey key;
        const bool keygen = ParseKeyFile(bytes, size, key) == KeyFileStatus::Ok;
        key.fill(0);
        std::fill(std::begin(bytes), std::end(bytes), 0);
        return keygen;
    } catch (const Failure&) {
        // Told when the file is opened to be rewritten.
        return false;
    }
}

// Nothing is written over a key as -o either.
void RefuseOutputOverKey(const std::string& output, const KeysInForce& keys, bool keyShaped)
{
    if (output == "-")
        return;
    const Place place = Place::Find(output);
    const PathInfo entry = place.Inspect();
    if (const KeyInForce* key = KeyHeldBy(keys, entry.Id))
        throw Failure(output, KeyReason(*key));
    if (!keyShaped && HoldsKeygenKey(place, entry))
        throw Failure(output, KeyShapedReason);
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
// goes ahead only if its name still refers to it. It must be the file found
// when the run began (listed), so that no file is rewritten twice.
void RewriteInPlace(const Recipe& recipe, Place place, const FileId& listed, bool force, TextRule rule,
                    Progress& progress)
{
    const std::string path = place.Shown();
    const std::string notRegular = "is not a regular file, so it cannot be rewritten in place";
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
    if (!SameFile(original.Id, listed))
        throw Failure(path, "is another file than when the run began (it was replaced meanwhile); it was left as "
                            "it is");
    if (original.Links > 1 && !force)
        throw Failure(path, "has " + std::to_string(original.Links - 1) +
                                " other name(s) (hard links), which would keep the old text; use --force to "
                                "rewrite this name only");
    Destination destination = Destination::Rewrite(std::move(place), input);
    Run(recipe, input, destination, progress, rule);
}

// The files of a run, found before the first is rewritten: named ones,
// found again by their names, and walked ones, reached again in their
// trees.
struct RunFiles {
    static constexpr std::size_t Named = static_cast<std::size_t>(-1);
    struct File {
        std::size_t Tree; // Named, or an index in Trees
        std::size_t Index; // in Names, or in its tree's Files
        FileId Id;
    };
    std::vector<FolderTree> Trees;
    std::vector<File> Files;
};

// Whether name can only be a folder's: it ends in a separator, "." or
// "..", which Place::Find refuses. Such a name is no link itself.
bool FolderForm(const std::string& name)
{
#ifdef _WIN32
    const std::string separators = "/\\";
#else
    const std::string separators = "/";
#endif
    const std::size_t last = name.find_last_of(separators);
    const std::string final = last == std::string::npos ? name : name.substr(last + 1);
    return final.empty() || final == "." || final == "..";
}

// The files that the names stand for, each once: each name a file, or with
// recursive a folder whose tree is walked. Says why a name stands for none,
// and which files it leaves out.
RunFiles FilesNamed(const FileOptions& options, const KeysInForce& keys, bool& failed)
{
    RunFiles run;
    const auto refuse = [&failed](const std::string& name, const std::string& reason) {
        ReportError(Failure(name, reason).what());
        failed = true;
    };
    // Each file by identity, with the name it was first reached by.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> firstNames;
    const auto takeOnce = [&firstNames](const FileId& id, const std::string& name) {
        if (id.Node == 0)
            return true;
        const auto [first, taken] = firstNames.try_emplace({id.Device, id.Node}, name);
        if (taken)
            return true;
        ReportNote(name, first->second == name ? "is reached more than once; it is rewritten once"
                                               : "is the same file as " + ShownName(first->second) +
                                                     ", which this run rewrites; it is rewritten once");
        return false;
    };
    std::set<std::pair<std::uint64_t, std::uint64_t>> walked;
    for (std::size_t n = 0; n < options.Names.size(); ++n) {
        const std::string& name = options.Names[n];
        PathInfo entry;
        try {
            std::optional<Place> found;
            if (FolderForm(name)) {
                entry = Inspect(name);
            } else {
                entry = found.emplace(Place::Find(name)).Inspect();
                if (entry.Kind == PathKind::Directory && found->ThroughLink()) {
                    refuse(name, "is a symbolic link to a folder, which is not walked; name the folder itself");
                    continue;
                }
            }
            if (entry.Kind != PathKind::Directory) {
                if (!found)
                    throw Failure(name, "names a folder, not a file");
                const Place& place = *found;
                if (const KeyInForce* key = KeyHeldBy(keys, entry.Id)) {
                    refuse(name, KeyReason(*key));
                    continue;
                }
                if (!takeOnce(entry.Id, name))
                    continue;
                if (!options.KeyShaped && HoldsKeygenKey(place, entry)) {
                    refuse(name, KeyShapedReason);
                    continue;
                }
                run.Files.push_back({RunFiles::Named, n, entry.Id});
                continue;
            }
        } catch (const Failure& failure) {
            ReportError(failure.what());
            failed = true;
            continue;
        }
        if (!options.Recursive) {
            refuse(name, "is a folder; -r rewrites the files in it");
            continue;
        }
        if (walked.count({entry.Id.Device, entry.Id.Node}) != 0) {
            ReportNote(name, "is a folder this run walks already; its files are rewritten once");
            continue;
        }
        FolderTree tree = WalkFolder(name);
        for (const FolderTree::Entry& unreadable : tree.Unreadable)
            refuse(unreadable.Path, unreadable.Reason);
        for (const FolderTree::Entry& skipped : tree.Skipped)
            ReportVerbose("skipped " + ShownName(skipped.Path) + ": " + skipped.Reason);
        for (const FolderTree::Folder& folder : tree.Folders)
            walked.insert({folder.Id.Device, folder.Id.Node});
        {
            TreeCursor cursor(tree);
            for (std::size_t i = 0; i < tree.Files.size(); ++i) {
                const FolderTree::Found& found = tree.Files[i];
                if (const KeyInForce* key = KeyHeldBy(keys, found.Id)) {
                    ReportVerbose("skipped " + ShownName(tree.PathOf(found.Folder, found.Name)) + ": " +
                                  KeyReason(*key));
                    continue;
                }
                const std::string path = tree.PathOf(found.Folder, found.Name);
                if (!takeOnce(found.Id, path))
                    continue;
                if (!options.KeyShaped && KeySized(found.Size)) {
                    try {
                        const Place place = cursor.PlaceOf(found);
                        if (HoldsKeygenKey(place, place.Inspect())) {
                            ReportVerbose("skipped " + ShownName(path) + ": " + KeyShapedReason);
                            continue;
                        }
                    } catch (const Failure&) {
                        // Told when the file is reached to be rewritten.
                    }
                }
                run.Files.push_back({run.Trees.size(), i, found.Id});
            }
        }
        run.Trees.push_back(std::move(tree));
    }
    return run;
}

// The bytes of the files together, as far as they can be told before the
// run: the total of a progress line.
std::uint64_t TotalSize(const RunFiles& run, const FileOptions& options)
{
    std::uint64_t total = 0;
    for (const RunFiles::File& file : run.Files) {
        if (file.Tree != RunFiles::Named) {
            total += run.Trees[file.Tree].Files[file.Index].Size;
            continue;
        }
        try {
            total += Inspect(options.Names[file.Index]).Size;
        } catch (const Failure&) {
            // Reported when the file's turn comes.
        }
    }
    return total;
}

// Each file whole or not at all; a failure is reported and the next file
// is done all the same. A binary file that -r found is passed over.
int RewriteFiles(const Recipe& recipe, const FileOptions& options, const KeysInForce& keys, const char* done)
{
    bool failed = false;
    const RunFiles run = FilesNamed(options, keys, failed);
    Progress progress(run.Files.size());
    if (progress.Shown())
        progress.SetTotal(TotalSize(run, options));
    const TextRule rule = options.Binary ? TextRule::AnyBytes : TextRule::NoNulBytes;
    // One tree's folders open at a time.
    std::optional<TreeCursor> cursor;
    std::size_t cursorTree = RunFiles::Named;
    for (std::size_t i = 0; i < run.Files.size(); ++i) {
        if (i > 0)
            ReleaseHeldSignals();
        const RunFiles::File& file = run.Files[i];
        std::string shown = file.Tree == RunFiles::Named ? options.Names[file.Index] : std::string();
        try {
            if (file.Tree == RunFiles::Named) {
                RewriteInPlace(recipe, Place::Find(shown), file.Id, options.Force, rule, progress);
            } else {
                if (cursorTree != file.Tree) {
                    cursor.reset();
                    cursor.emplace(run.Trees[file.Tree]);
                    cursorTree = file.Tree;
                }
                const FolderTree::Found& found = run.Trees[file.Tree].Files[file.Index];
                shown = run.Trees[file.Tree].PathOf(found.Folder, found.Name);
                RewriteInPlace(recipe, cursor->PlaceOf(found), file.Id, options.Force, rule, progress);
            }
            ReportVerbose(std::string(done) + " " + ShownName(shown));
        } catch (const BinaryText& binary) {
            if (file.Tree == RunFiles::Named) {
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

void Stream(const Recipe& recipe, const std::string& input, const std::string& output, const FileOptions& options,
            const KeysInForce& keys)
{
    File source = OpenInput(input);
    RefuseOutputOverInput(source, OutputEntry(output));
    RefuseOutputOverKey(output, keys, options.KeyShaped);
    Destination destination = Destination::Path(output, options.Force, source);
    RefuseOutputOverInput(source, destination.Overwrites());
    if (const KeyInForce* key = KeyHeldBy(keys, destination.Overwrites().Id))
        throw Failure(output, KeyReason(*key));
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
    const KeysInForce keys = KeysOfRun(
        {{&options.Key, options.Key.Form == KeyFileForm::Keygen ? "--key-file" : "--host-key-file"}});
    if (options.InPlace)
        return RewriteFiles(recipe, options.Files, keys, DoneWord(options.Direction));
    Stream(recipe, NamesStandardInput(options.Files) ? "-" : options.Files.Names.front(), options.Output,
           options.Files, keys);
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
        Stream(recipe, "-", "-", options.Files, {});
        return 0;
    }
    const KeysInForce keys = KeysOfRun(
        {{&options.Old, options.Old.Form == KeyFileForm::Keygen ? "--old-key-file" : "--old-host-key-file"},
         {&options.New, options.New.Form == KeyFileForm::Keygen ? "--new-key-file" : "--new-host-key-file"}});
    return RewriteFiles(recipe, options.Files, keys, "rekeyed");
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
