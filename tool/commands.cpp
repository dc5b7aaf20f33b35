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

// Writing over the input while reading it would destroy it.
void RefuseOutputOverInput(const CipherOptions& options)
{
    if (options.Input == "-" || options.Output == "-")
        return;
    const PathInfo input = Inspect(options.Input);
    const PathInfo output = Inspect(options.Output);
    if (output.Kind == PathKind::Regular && input.Device == output.Device && input.Node == output.Node)
        throw Failure(options.Output + ": is the input too; use --in-place to rewrite a file");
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

std::string Remedy(KeyFileStatus status, const std::string& location)
{
    switch (status) {
    case KeyFileStatus::Missing: return "provision one with 'tarv keygen'";
#ifdef _WIN32
    case KeyFileStatus::Unprotected:
        if (const SharingGroup* group = GroupSharing(location))
            return "that group is " + std::string(group->Name) + "; remove its access with 'icacls \"" + location +
                   "\" /inheritance:d /remove:g *" + group->Sid + "'";
        return "remove the entries of groups with 'icacls'";
#else
    case KeyFileStatus::Unprotected: return "restrict it, e.g. with 'chmod 600' or 'chmod 640'";
#endif
    case KeyFileStatus::ForeignOwner: return "give it to the user who reads it or to root, e.g. with 'chown root'";
    case KeyFileStatus::SharedByAcl: return "remove the extra entries, e.g. with 'setfacl -b'";
    case KeyFileStatus::Unreadable: return "check its permissions and owner";
    case KeyFileStatus::PathTooLong: return "choose a shorter path";
    default: return "replace it with one written by 'tarv keygen'";
    }
}

void ExplainWhere(const std::optional<std::string>& path, const std::string& location)
{
    if (path) {
        std::printf("Checking %s as a default key file.\n", location.c_str());
        return;
    }
    std::printf("The default key is looked for at %s (%s).\n", location.c_str(),
                DefaultKeyPathIsSet() ? "set by TARV_DEFAULT_KEY_FILE"
                                      : "the installation's setting; TARV_DEFAULT_KEY_FILE overrides it");
}

} // namespace

void RunCipher(const CipherOptions& options)
{
    const KeyRows rows = LoadRows(options.KeyFile);
    File input = OpenInput(options.Input);
    RefuseOutputOverInput(options);
    Destination destination =
        options.InPlace ? Destination::Rewrite(options.Input) : Destination::Path(options.Output, options.Overwrite);
    Transform(options.Pass, rows, input, destination.Output());
    // Windows replaces no file that is still open.
    input.Close();
    destination.Finish();
}

void RunKeygen(const std::optional<std::string>& path)
{
    const std::string target = path ? *path : DefaultKeyLocation();
    if (Inspect(target).Kind != PathKind::Missing)
        throw Failure(target + ": already exists; a key is never overwritten, since text enciphered under it "
                               "could no longer be deciphered");
    CreateParentFolders(target);
    File file = File::CreateNew(target, 0600);
    try {
        DefaultKey key = NewKey();
        file.Write(key.data(), key.size());
        key.fill(0);
        file.Write(reinterpret_cast<const unsigned char*>("\n"), 1);
        file.Sync();
        file.Close();
    } catch (...) {
        { const File closing = std::move(file); }
        RemoveQuietly(target);
        throw;
    }
    std::printf("Wrote a new key to %s.\n", target.c_str());
}

int RunKeyCheck(const std::optional<std::string>& path)
{
    const std::string location = path ? *path : DefaultKeyLocation();
    ExplainWhere(path, location);
    const KeyFileStatus status = CheckKeyFile(location);
    if (status == KeyFileStatus::Ok) {
        std::printf("%s %s.\n", location.c_str(), Describe(status));
        return 0;
    }
    std::printf("%s %s; %s.\n", location.c_str(), Describe(status), Remedy(status, location).c_str());
    return 1;
}

} // namespace tarv::tool
