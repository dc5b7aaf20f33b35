// The Windows side of file.hpp, copy.hpp, walk.hpp and process.hpp, in one
// source: they share its helpers (handles opened relative to a folder, a
// reason for an error code).
#include "copy.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "process.hpp"
#include "walk.hpp"

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace tarv::tool {

namespace {
std::string Reason(DWORD error)
{
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, text, sizeof text / sizeof text[0], nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L'.'))
        --length;
    if (length == 0)
        return "error " + std::to_string(error);
    text[length] = L'\0';
    return Utf8(text);
}

[[noreturn]] void Fail(const std::string& name, DWORD error)
{
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        throw AccessDenied(name, Reason(error));
    throw Failure(name, Reason(error));
}

// Wine hands a standard stream that the caller closed over as a handle
// that fails when it is used (Windows gives none; see Standard).
bool IsClosedStream(bool owned, DWORD error)
{
    return !owned && (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION);
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::size_t FolderEnd(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]) && path[end - 1] != ':')
        --end;
    return end;
}

HANDLE Open(const std::string& path, DWORD access, DWORD disposition, SECURITY_ATTRIBUTES* security = nullptr)
{
    return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ, security, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

PathInfo InfoOfHandle(HANDLE handle)
{
    PathInfo info;
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        info.Kind = PathKind::Stream;
        info.Pipe = type == FILE_TYPE_PIPE;
        return info;
    }
    info.Kind = PathKind::Regular;
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        info.Kind = standard.Directory ? PathKind::Directory : PathKind::Regular;
        info.Links = standard.NumberOfLinks;
        info.Size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    }
    // The file ID class answers for inherited standard handles too, where
    // GetFileInformationByHandle fails under Wine.
    FILE_ID_INFO id;
    BY_HANDLE_FILE_INFORMATION details;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t halves[2];
        std::memcpy(halves, id.FileId.Identifier, sizeof halves);
        info.Id = {id.VolumeSerialNumber, halves[0] ^ halves[1]};
    } else if (GetFileInformationByHandle(handle, &details)) {
        info.Id = {details.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(details.nFileIndexHigh) << 32) | details.nFileIndexLow};
    }
    return info;
}

// The owner and DACL of the file open as model, read from its handle, for a
// new file to be created with: both, or the DACL alone.
class CopiedSecurity {
public:
    explicit CopiedSecurity(HANDLE model)
    {
        const DWORD error = GetSecurityInfo(model, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION |
                                            DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                                            &descriptor_);
        if (error != ERROR_SUCCESS)
            descriptor_ = nullptr;
        read_ = error;
        attributes_.lpSecurityDescriptor = descriptor_;
    }
    CopiedSecurity(const CopiedSecurity&) = delete;
    CopiedSecurity& operator=(const CopiedSecurity&) = delete;
    ~CopiedSecurity() { LocalFree(descriptor_); }

    // ERROR_SUCCESS once read.
    DWORD Read() const { return read_; }

    // From now on the DACL alone, still where it is in the descriptor read:
    // the new file's owner is then the runner.
    void LeaveOutOwner()
    {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        constexpr SECURITY_DESCRIPTOR_CONTROL inheritance = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
        if (!InitializeSecurityDescriptor(&bare_, SECURITY_DESCRIPTOR_REVISION) ||
            !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted) ||
            !SetSecurityDescriptorDacl(&bare_, present, dacl, defaulted) ||
            !GetSecurityDescriptorControl(descriptor_, &control, &revision) ||
            !SetSecurityDescriptorControl(&bare_, inheritance, control & inheritance))
            Fail("the DACL to copy", GetLastError());
        attributes_.lpSecurityDescriptor = &bare_;
    }

    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    DWORD read_ = ERROR_SUCCESS;
    SECURITY_DESCRIPTOR bare_{};
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Where path leads once every link on it is followed: its final path,
// "\\?\C:\...". Path itself when it names nothing on disk.
std::string FinalPath(const std::string& path)
{
    const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return path;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return path;
    }
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    if (length >= final.size()) {
        final.resize(length);
        length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    const DWORD error = length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    CloseHandle(handle);
    if (length == 0 || length >= final.size())
        Fail(path, error);
    final.resize(length);
    return Utf8(final.c_str());
}

// A DACL of the file's own, nothing inherited: full access for the creating
// user, SYSTEM and Administrators, and none for anyone else. Given when the
// file is created, since one set afterwards may leave wider access behind.
class PrivateSecurity {
public:
    PrivateSecurity()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            Fail("the creating user's account", GetLastError());
        alignas(8) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &size) != 0;
        const DWORD error = GetLastError();
        CloseHandle(token);
        wchar_t* sid = nullptr;
        if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid))
            Fail("the creating user's account", known ? GetLastError() : error);
        const std::wstring dacl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")(A;;FA;;;SY)(A;;FA;;;BA)";
        LocalFree(sid);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                  nullptr))
            Fail("a private DACL", GetLastError());
        attributes_.lpSecurityDescriptor = descriptor_;
    }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
    ~PrivateSecurity() { LocalFree(descriptor_); }

    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

bool IsBrokenPipe(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// A copy's delete disposition, set on its handle as soon as it is made:
// the system removes the file when its last handle closes, however the
// process ends, until the commit clears it.
bool SetDeletedOnClose(HANDLE copy, bool deleted)
{
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted)};
    return SetFileInformationByHandle(copy, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Renames the file open as handle (with DELETE access) to path; over an
// existing file only with replace.
bool RenameOpen(HANDLE handle, const std::wstring& path, bool replace)
{
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

// The size and times of the file open as handle; false when unknown.
bool Stamps(HANDLE handle, std::uint64_t& size, std::int64_t& modified, std::int64_t& changed)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return false;
    size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    modified = basic.LastWriteTime.QuadPart;
    changed = basic.ChangeTime.QuadPart;
    return true;
}

// The entry name in the folder open as folder, not following a link or
// junction: INVALID_HANDLE_VALUE with error set when it cannot be opened.
HANDLE OpenRelative(HANDLE folder, const std::string& name, ACCESS_MASK access, ULONG share, ULONG options,
                    DWORD& error)
{
    std::wstring wide = Wide(name);
    UNICODE_STRING object;
    object.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    object.MaximumLength = object.Length;
    object.Buffer = wide.data();
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, FILE_OPEN,
                     options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) {
        error = RtlNtStatusToDosError(status);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool IsReparsePoint(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag;
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
} // namespace

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        throw Failure(utf8, "is not a valid UTF-8 name");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Utf8(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        throw Failure("a name that is not valid UTF-16");
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

std::vector<std::string> CommandLine(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        throw Failure("the command line: " + Reason(GetLastError()));
    std::vector<std::string> arguments;
    try {
        for (int i = 0; i < count; ++i)
            arguments.push_back(Utf8(wide[i]));
    } catch (...) {
        LocalFree(wide);
        throw;
    }
    LocalFree(wide);
    return arguments;
}

File::~File()
{
    if (owned_)
        CloseHandle(handle_);
}

namespace {
File Standard(DWORD stream, const char* name)
{
    const HANDLE handle = GetStdHandle(stream);
    // A stream closed by the caller has no handle.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        throw Failure(name, "is closed");
    return File(handle, false, name);
}
} // namespace

File File::StandardInput()
{
    return Standard(STD_INPUT_HANDLE, "standard input");
}

File File::StandardOutput()
{
    return Standard(STD_OUTPUT_HANDLE, "standard output");
}

namespace {
// The file at path, named shown in messages.
File OpenToRead(const std::string& path, const std::string& shown)
{
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw Failure(shown, "Is a directory");
    const HANDLE handle = Open(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        Fail(shown, GetLastError());
    return File(handle, true, shown);
}

File OpenToWrite(const std::string& path, const std::string& shown)
{
    const HANDLE handle = Open(path, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        Fail(shown, GetLastError());
    return File(handle, true, shown);
}
} // namespace

File File::OpenForReading(const std::string& path)
{
    return OpenToRead(path, path);
}

File File::OpenForWriting(const std::string& path)
{
    return StreamOnly(OpenToWrite(path, path));
}

PathInfo File::Info() const
{
    return InfoOfHandle(handle_);
}

void File::AwaitInput()
{
}

std::size_t File::ReadSome(unsigned char* data, std::size_t capacity)
{
    DWORD got = 0;
    if (!ReadFile(handle_, data, static_cast<DWORD>(capacity), &got, nullptr)) {
        const DWORD error = GetLastError();
        // A pipe whose writer has finished reads as the end of the input.
        if (error == ERROR_BROKEN_PIPE)
            return 0;
        if (IsClosedStream(owned_, error))
            throw Failure(name_, "is closed");
        Fail(name_, error);
    }
    return got;
}

void File::Write(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(handle_, data, static_cast<DWORD>(size), &put, nullptr)) {
            const DWORD error = GetLastError();
            if (IsBrokenPipe(error))
                throw BrokenPipe{};
            if (IsClosedStream(owned_, error))
                throw Failure(name_, "is closed");
            Fail(name_, error);
        }
        data += put;
        size -= put;
    }
}

void File::Sync()
{
    if (!FlushFileBuffers(handle_))
        Fail(name_, GetLastError());
}

void File::Close()
{
    if (!owned_)
        return;
    owned_ = false;
    if (!CloseHandle(handle_))
        Fail(name_, GetLastError());
}

PathInfo Inspect(const std::string& path)
{
    // Opening answers for devices too (Wine gives no attributes for
    // /dev/null); backup semantics open a folder as well.
    const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        Fail(path, error);
    }
    const PathInfo info = InfoOfHandle(handle);
    CloseHandle(handle);
    return info;
}

namespace {
// Creates every missing folder above path.
void CreateParentFolders(const std::string& path)
{
    std::size_t end = FolderEnd(path);
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    if (end == 0 || path[end - 1] == ':')
        return;
    const std::string folder = path.substr(0, end);
    if (Inspect(folder).Kind == PathKind::Directory)
        return;
    CreateParentFolders(folder);
    if (!CreateDirectoryW(Wide(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        Fail(folder, GetLastError());
}

} // namespace

// folderPath_ is the folder part of the path the place acts on, separator
// included, so that the path is folderPath_ + name_: for an existing file,
// the final path that the given one leads to.
Place Place::Find(const std::string& path, MissingFolders missing)
{
    if (path.empty())
        throw Failure("the file name is empty");
    const std::size_t end = FolderEnd(path);
    if (end == path.size() || path.substr(end) == "." || path.substr(end) == "..")
        throw Failure(path, "names a folder, not a file");
    if (missing == MissingFolders::Create)
        CreateParentFolders(path);
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const std::string target = FinalPath(path);
    const std::size_t targetEnd = FolderEnd(target);
    return Place(nullptr, target.substr(0, targetEnd), target.substr(targetEnd), path, link);
}

Place::Place(Place&& other) noexcept
    : folder_(other.folder_), folderPath_(std::move(other.folderPath_)), name_(std::move(other.name_)),
      shown_(std::move(other.shown_)), throughLink_(other.throughLink_)
{
    other.folder_ = nullptr;
}

Place::~Place()
{
    if (folder_ != nullptr)
        CloseHandle(folder_);
}

// A walked file's place names its entry in the folder held, never
// following a link or junction; and since the steps that go by path reach
// the folder by folderPath_, the entry counts as gone (no identity) once
// that path leads elsewhere, so that Replace, which inspects right before
// it renames, refuses.
PathInfo Place::Inspect() const
{
    if (folder_ == nullptr)
        return tool::Inspect(folderPath_ + name_);
    if (!SameFile(tool::Inspect(folderPath_).Id, InfoOfHandle(folder_).Id))
        return {};
    DWORD error = ERROR_SUCCESS;
    const HANDLE handle = OpenRelative(folder_, name_, FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, error);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        Fail(shown_, error);
    }
    PathInfo info = InfoOfHandle(handle);
    if (IsReparsePoint(handle))
        info.Kind = PathKind::Link;
    CloseHandle(handle);
    return info;
}

File Place::OpenForReading() const
{
    if (folder_ == nullptr)
        return OpenToRead(folderPath_ + name_, shown_);
    DWORD error = ERROR_SUCCESS;
    const HANDLE handle =
        OpenRelative(folder_, name_, FILE_GENERIC_READ, FILE_SHARE_READ, FILE_NON_DIRECTORY_FILE, error);
    if (handle == INVALID_HANDLE_VALUE)
        Fail(shown_, error);
    File file(handle, true, shown_);
    if (IsReparsePoint(handle))
        throw Failure(shown_, "became a symbolic link while being opened; nothing was changed");
    return file;
}

File Place::OpenForWriting() const
{
    return File::StreamOnly(OpenToWrite(folderPath_ + name_, shown_));
}

File Place::CreateNew(unsigned mode) const
{
    // A mode that grants the group and others nothing asks for a DACL of the
    // file's own.
    std::optional<PrivateSecurity> security;
    if ((mode & 077) == 0)
        security.emplace();
    const HANDLE handle =
        Open(folderPath_ + name_, GENERIC_WRITE, CREATE_NEW, security ? security->Attributes() : nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        Fail(shown_, GetLastError());
    return File(handle, true, shown_);
}

File Place::CreatePrivate() const
{
    return CreateNew(0600);
}

// The copy's security is given as it is created, before a byte is written:
// a DACL set afterwards would leave it open to anyone for a while. A DACL
// that cannot be read is not guessed: a copy that must keep it is refused,
// an output of an input file is made private.
TemporaryFile Place::CreateBeside(const File& model, Inherit inherit) const
{
    CopiedSecurity copied(model.handle_);
    std::optional<PrivateSecurity> own;
    SECURITY_ATTRIBUTES* security = copied.Attributes();
    bool ownerKept = inherit == Inherit::Everything;
    if (inherit == Inherit::Everything && copied.Read() != ERROR_SUCCESS)
        throw Failure(shown_, "its owner and DACL cannot be read, so a copy could not keep them: " +
                      Reason(copied.Read()));
    if (inherit == Inherit::Permissions) {
        if (model.Info().Kind != PathKind::Regular)
            security = nullptr; // a new file's defaults, from the folder
        else if (copied.Read() != ERROR_SUCCESS)
            security = own.emplace().Attributes();
        else
            copied.LeaveOutOwner();
    }
    for (;;) {
        std::string name = HiddenNameBeside(name_);
        const std::string path = folderPath_ + name;
        // DELETE: for the disposition and the rename. Shared for deleting,
        // so that a failure can remove it by name while it is open.
        const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, security, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            TemporaryFile copy{File(handle, true, shown_ + " (its new copy " + path + ")"), std::move(name), {}, {}};
            if (!SetDeletedOnClose(handle, true)) {
                const DWORD error = GetLastError();
                copy.Handle.Discard();
                DeleteFileW(Wide(path).c_str());
                Fail(shown_, error);
            }
            return copy;
        }
        const DWORD error = GetLastError();
        // Only a runner with the right to may give a file another owner; the
        // copy is then the runner's, as on POSIX.
        if (error == ERROR_INVALID_OWNER && ownerKept) {
            copied.LeaveOutOwner();
            ownerKept = false;
        } else if (error != ERROR_FILE_EXISTS) {
            Fail(shown_, error);
        }
    }
}

namespace {
// Set while a commit runs: a console event, handled on a thread of its
// own, ends the process only once the copy is in place or again removed
// with its handle.
std::atomic<bool> Committing{false};

BOOL WINAPI AwaitCommit(DWORD)
{
    while (Committing.load())
        Sleep(1);
    return FALSE;
}

// Gives the copy its final name, the entry at target replaced only with
// replace: the delete disposition is cleared first, and set again when the
// rename fails.
bool Commit(HANDLE copy, const std::wstring& target, bool replace)
{
    // Added once: a handler added twice is called twice.
    static const bool awaited = SetConsoleCtrlHandler(AwaitCommit, TRUE) != 0;
    Committing.store(awaited);
    bool named = SetDeletedOnClose(copy, false);
    if (named && !RenameOpen(copy, target, replace)) {
        const DWORD error = GetLastError();
        SetDeletedOnClose(copy, true);
        SetLastError(error);
        named = false;
    }
    Committing.store(false);
    return named;
}
} // namespace

void Place::Replace(TemporaryFile copy, const FileId& expected, const WriteWatch* watch) const
{
    const std::string source = folderPath_ + *copy.Name;
    try {
        copy.Handle.Sync();
        if (Inspect().Id != expected)
            throw Failure(shown_, "was replaced by another file meanwhile; it was left as it is");
        if (watch != nullptr)
            watch->RefuseWritten();
        if (!Commit(copy.Handle.handle_, Wide(folderPath_ + name_), true))
            Fail(shown_, GetLastError());
    } catch (...) {
        copy.Handle.Discard();
        DeleteFileW(Wide(source).c_str());
        throw;
    }
    // The rename, durably.
    copy.Handle.Sync();
    copy.Handle.Close();
}

void Place::Publish(TemporaryFile copy) const
{
    const std::string source = folderPath_ + *copy.Name;
    try {
        copy.Handle.Sync();
        // Never over a file that appeared meanwhile.
        if (!Commit(copy.Handle.handle_, Wide(folderPath_ + name_), false)) {
            const DWORD error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                throw Failure(shown_, "was created by another program meanwhile; it was left as it is");
            Fail(shown_, error);
        }
    } catch (...) {
        copy.Handle.Discard();
        DeleteFileW(Wide(source).c_str());
        throw;
    }
    copy.Handle.Sync();
    copy.Handle.Close();
}

// A Windows folder's DACL, not a shared sticky folder, decides who may
// plant a file in it.
void Place::RefusePlanted(const PathInfo&) const {}

namespace {
void RemoveFile(const std::string& path, const FileId& expected) noexcept
{
    try {
        if (tool::Inspect(path).Id == expected)
            DeleteFileW(Wide(path).c_str());
    } catch (...) {
        // A file that cannot even be inspected is not one this run made.
    }
}
} // namespace

void Place::Remove(const FileId& expected) const noexcept
{
    RemoveFile(folderPath_ + name_, expected);
}

void Place::RemoveBeside(const std::string& hidden, const FileId& expected) const noexcept
{
    RemoveFile(folderPath_ + hidden, expected);
}

// The copy's delete disposition removes it (see SetDeletedOnClose): there
// is nothing to register.
void InterruptRemoval::Register(const Place&, const std::string&) {}

void InterruptRemoval::Dismiss() noexcept {}

// Windows holds no signals: whatever ends the run, the system removes the
// copy that is not yet in place.
void ReleaseHeldSignals() {}

WriteWatch::WriteWatch(const Place& place, const File& original)
    : handle_(nullptr), shown_(original.Name()), path_(place.folderPath_ + place.name_)
{
    if (!Stamps(original.handle_, size_, modified_, changed_))
        Fail(shown_, GetLastError());
}

WriteWatch::WriteWatch(WriteWatch&& other) noexcept
    : handle_(other.handle_), shown_(std::move(other.shown_)), path_(std::move(other.path_)), size_(other.size_),
      modified_(other.modified_), changed_(other.changed_), leased_(other.leased_)
{
}

WriteWatch::~WriteWatch() = default;

bool WriteWatch::Written(bool renamed) const
{
    const HANDLE handle = CreateFileW(Wide(path_).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    const bool known = Stamps(handle, size, modified, changed);
    CloseHandle(handle);
    return !known || size != size_ || modified != modified_ || (!renamed && changed != changed_);
}

namespace {
// Folders are held shared for reading and writing but not deletion: while
// held, none can be renamed, removed or replaced by a link.
constexpr ULONG FolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK FolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// The walk holds a handle for each folder from the root down, and Wine a
// descriptor for each handle: a bound on the depth bounds both. Wine's
// time to open a folder grows with its depth too.
constexpr std::size_t MaxWalkDepth = 512;

// A folder given by its path, as the root of a walk: a link or junction is
// refused there, as the walk refuses one inside.
HANDLE OpenRoot(const std::string& path, DWORD& error)
{
    // Wine tells a Unix symbolic link by its attributes only.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ERROR_REPARSE_TAG_MISMATCH;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle =
        CreateFileW(Wide(path).c_str(), FolderAccess, FolderShare, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return handle;
    }
    if (IsReparsePoint(handle) || InfoOfHandle(handle).Kind != PathKind::Directory) {
        CloseHandle(handle);
        error = ERROR_REPARSE_TAG_MISMATCH;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// A subfolder of parent, not through a link or junction, and only as the
// folder expected (unless expected is unknown, Node 0); error
// ERROR_FILE_INVALID when another folder is there now.
HANDLE OpenFolderExpected(HANDLE parent, const std::string& name, const FileId& expected, DWORD& error)
{
    const HANDLE handle = OpenRelative(parent, name, FolderAccess, FolderShare,
                                       FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, error);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    if (IsReparsePoint(handle) || (expected.Node != 0 && !SameFile(InfoOfHandle(handle).Id, expected))) {
        CloseHandle(handle);
        error = ERROR_FILE_INVALID;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

std::string WalkReason(DWORD error)
{
    if (error == ERROR_FILE_INVALID)
        return "was moved or replaced while the tree was walked; it was left out";
    if (error == ERROR_REPARSE_TAG_MISMATCH)
        return "is a symbolic link or junction to a folder, which is not walked; name the folder itself";
    return Reason(error);
}

struct Listed {
    std::string Name;
    DWORD Attributes;
    FileId Id;
};

// The entries of the folder open as handle, sorted by name.
std::vector<Listed> Listing(HANDLE handle, std::uint64_t volume, DWORD& error)
{
    std::vector<Listed> entries;
    error = ERROR_SUCCESS;
    alignas(8) unsigned char buffer[64 * 1024];
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(handle, kind, buffer, sizeof buffer)) {
            const DWORD last = GetLastError();
            if (last != ERROR_NO_MORE_FILES)
                error = last;
            break;
        }
        for (std::size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
            const std::wstring wide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (wide != L"." && wide != L"..") {
                std::uint64_t node;
                std::memcpy(&node, &entry->FileId, sizeof node);
                entries.push_back({Utf8(wide.c_str()), entry->FileAttributes, {volume, node}});
            }
            if (entry->NextEntryOffset == 0)
                break;
            offset += entry->NextEntryOffset;
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
    return entries;
}
} // namespace

// Depth first, in name order, in a loop: the folders from the root to the
// one being listed are held open, each opened from its parent's handle.
FolderTree WalkFolder(const std::string& folder)
{
    FolderTree tree;
    DWORD error = ERROR_SUCCESS;
    const HANDLE root = OpenRoot(folder, error);
    if (root == INVALID_HANDLE_VALUE) {
        tree.Unreadable.push_back({folder, WalkReason(error)});
        return tree;
    }
    const FileId rootId = InfoOfHandle(root).Id;
    tree.Folders.push_back({0, folder, rootId});
    struct Level {
        std::size_t Folder;
        HANDLE Handle;
        std::vector<Listed> Entries;
        std::size_t Next = 0;
    };
    std::vector<Level> levels;
    const auto enter = [&](std::size_t index, HANDLE handle) {
        levels.push_back({index, handle, Listing(handle, rootId.Device, error)});
        if (error != ERROR_SUCCESS)
            tree.Unreadable.push_back({tree.PathOf(index), Reason(error)});
    };
    enter(0, root);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.Next == level.Entries.size()) {
            CloseHandle(level.Handle);
            levels.pop_back();
            continue;
        }
        const std::size_t at = level.Folder;
        const HANDLE parent = level.Handle;
        const Listed entry = level.Entries[level.Next++];
        // Symbolic links and junctions alike: a walk never leaves the tree.
        if ((entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            tree.Skipped.push_back({tree.PathOf(at, entry.Name), "is a symbolic link, which a walk does not follow"});
        } else if ((entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (levels.size() > MaxWalkDepth) {
                tree.Unreadable.push_back({tree.PathOf(at, entry.Name),
                                           "lies more than " + std::to_string(MaxWalkDepth) +
                                               " folders deep in the tree, which a walk does not enter on Windows; "
                                               "it was left out"});
                continue;
            }
            // As listed: a folder swapped since for a link or another
            // folder is not entered.
            const HANDLE inner = OpenFolderExpected(parent, entry.Name, entry.Id, error);
            if (inner == INVALID_HANDLE_VALUE) {
                tree.Unreadable.push_back({tree.PathOf(at, entry.Name), WalkReason(error)});
                continue;
            }
            tree.Folders.push_back({at, entry.Name, InfoOfHandle(inner).Id});
            enter(tree.Folders.size() - 1, inner);
        } else if ((entry.Attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
            tree.Skipped.push_back({tree.PathOf(at, entry.Name), "is not a regular file"});
        } else {
            // The identity as a handle gives it, which is what a rewrite
            // compares.
            const HANDLE file = OpenRelative(parent, entry.Name, FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             FILE_NON_DIRECTORY_FILE, error);
            if (file == INVALID_HANDLE_VALUE) {
                if (error != ERROR_FILE_NOT_FOUND)
                    tree.Unreadable.push_back({tree.PathOf(at, entry.Name), Reason(error)});
                continue;
            }
            const bool link = IsReparsePoint(file);
            const PathInfo info = InfoOfHandle(file);
            const FileId id = info.Id;
            CloseHandle(file);
            if (link)
                tree.Skipped.push_back(
                    {tree.PathOf(at, entry.Name), "is a symbolic link, which a walk does not follow"});
            else if (entry.Id.Node != 0 && !SameFile(id, entry.Id))
                tree.Unreadable.push_back({tree.PathOf(at, entry.Name), WalkReason(ERROR_FILE_INVALID)});
            else
                tree.Files.push_back({at, entry.Name, id, info.Size});
        }
    }
    return tree;
}

TreeCursor::~TreeCursor()
{
    CloseAll();
}

void TreeCursor::CloseAll() noexcept
{
    for (const auto& [index, handle] : open_)
        CloseHandle(handle);
    open_.clear();
}

// The chain from the root to target, kept where it is shared with the
// chain held, opened and checked by identity below that.
void TreeCursor::Reach(std::size_t target)
{
    std::vector<std::size_t> chain;
    for (std::size_t at = target; at != 0; at = tree_.Folders[at].Parent)
        chain.push_back(at);
    chain.push_back(0);
    std::reverse(chain.begin(), chain.end());
    std::size_t kept = 0;
    while (kept < open_.size() && kept < chain.size() && open_[kept].first == chain[kept])
        ++kept;
    while (open_.size() > kept) {
        CloseHandle(open_.back().second);
        open_.pop_back();
    }
    for (std::size_t level = kept; level < chain.size(); ++level) {
        const FolderTree::Folder& folder = tree_.Folders[chain[level]];
        DWORD error = ERROR_SUCCESS;
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (level == 0) {
            handle = OpenRoot(folder.Name, error);
            if (handle != INVALID_HANDLE_VALUE && !SameFile(InfoOfHandle(handle).Id, folder.Id)) {
                CloseHandle(handle);
                handle = INVALID_HANDLE_VALUE;
                error = ERROR_FILE_INVALID;
            }
        } else {
            handle = OpenFolderExpected(open_.back().second, folder.Name, folder.Id, error);
        }
        if (handle == INVALID_HANDLE_VALUE)
            throw Failure(tree_.PathOf(chain[level]), WalkReason(error));
        open_.emplace_back(chain[level], handle);
    }
}

// The place's path, for the steps that still go by path, is the root's
// final path as its handle gives it now and the names of the chain held,
// none of which can be renamed or removed meanwhile.
Place TreeCursor::PlaceOf(const FolderTree::Found& file)
{
    Reach(file.Folder);
    const std::string shown = tree_.PathOf(file.Folder, file.Name);
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(open_.front().second, final.data(), static_cast<DWORD>(final.size()), 0);
    if (length >= final.size()) {
        final.resize(length);
        length = GetFinalPathNameByHandleW(open_.front().second, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    if (length == 0 || length >= final.size())
        Fail(shown, length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    final.resize(length);
    std::string path = Utf8(final.c_str());
    for (std::size_t level = 1; level < open_.size(); ++level) {
        if (!IsSeparator(path.back()))
            path += '\\';
        path += tree_.Folders[open_[level].first].Name;
    }
    if (!IsSeparator(path.back()))
        path += '\\';
    HANDLE held = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), open_.back().second, GetCurrentProcess(), &held, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        Fail(shown, GetLastError());
    return Place(held, path, file.Name, shown, false);
}

bool StandardErrorIsTerminal()
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void FillRandom(unsigned char* data, std::size_t size)
{
    if (BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw Failure("random source: BCryptGenRandom failed");
}

namespace {
UINT ConsoleCodePage = 0;

void RestoreConsoleCodePage()
{
    SetConsoleOutputCP(ConsoleCodePage);
}
} // namespace

void PrepareProcess()
{
    // A file on a missing drive or medium is an error message, not a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The tool writes names in UTF-8; a console shows them so only while
    // set to it, and gets its own setting back at exit.
    ConsoleCodePage = GetConsoleOutputCP();
    if (ConsoleCodePage != 0 && ConsoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreConsoleCodePage);
}

} // namespace tarv::tool
