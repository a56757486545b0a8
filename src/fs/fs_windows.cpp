// The file system services on Windows. Every Win32 file call of the core is
// made here, each with the path in its "\\?\" form (see SystemPath).

#include "copyrules.h"
#include "directoryhandle.h"
#include "directorylisting.h"
#include "fileservices.h"
#include "folderlookup.h"
#include "nativehandle.h"
#include "platform.h"
#include "timeresolution.h"
#include "win32path.h"

#include <windows.h>
#include <winioctl.h>
// The services' own names, not the macros of <windows.h> for the W calls.
#undef CopyFile

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrim {

const char PathSeparator = '\\';

void NativeHandle::reset(Native native) noexcept
{
    const Native old = std::exchange(native_, native);
    if (old == none())
        return;
    // A handle closed on the way out of a failed step keeps its reason.
    const DWORD error = ::GetLastError();
    ::CloseHandle(old);
    ::SetLastError(error);
}

bool NativeHandle::close() noexcept
{
    const Native old = release();
    return old == none() || ::CloseHandle(old) != 0;
}

void DirectoryHandle::reset(Native native) noexcept
{
    const Native old = std::exchange(native_, native);
    if (old == none())
        return;
    const DWORD error = ::GetLastError();
    ::FindClose(old);
    ::SetLastError(error);
}

namespace {

std::error_code systemError(DWORD code)
{
    return {static_cast<int>(code), std::system_category()};
}

// Nothing stands at the path: these answer "no" rather than fail.
bool isAbsence(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
        || error == ERROR_DIRECTORY;
}

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// No file system of Windows keeps a name longer than 255 characters. Such a
// name is said to be too long here rather than left to the system, which
// answers differently by version (and Wine as if it were missing).
constexpr std::size_t kMaxNameLength = 255;

bool hasTooLongName(const std::wstring& systemPath)
{
    std::size_t length = 0;
    for (const wchar_t c : systemPath) {
        length = c == L'\\' ? 0 : length + 1;
        if (length > kMaxNameLength)
            return true;
    }
    return false;
}

// FILETIME counts 100 ns steps since 1601; FileTime counts whole seconds
// since 1970, cut towards the past.
FileTime toFileTime(const FILETIME& time)
{
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kEpochDifference = 11'644'473'600; // seconds, 1601 to 1970
    const std::int64_t ticks = std::int64_t(
        (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    std::int64_t seconds = ticks / kTicksPerSecond;
    if (ticks % kTicksPerSecond < 0)
        --seconds;
    return seconds - kEpochDifference;
}

// The part of a second that toFileTime cuts off, in nanoseconds.
std::int32_t nanosecondsOf(const FILETIME& time)
{
    const std::int64_t ticks = std::int64_t(
        (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    const std::int64_t rest = ((ticks % 10'000'000) + 10'000'000) % 10'000'000;
    return std::int32_t(rest * 100);
}

std::int64_t toSize(DWORD high, DWORD low)
{
    return std::int64_t((std::uint64_t(high) << 32) | low);
}

FileInfo infoFromAttributes(DWORD attributes, DWORD sizeHigh, DWORD sizeLow,
                            const FILETIME& written)
{
    FileInfo info;
    info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileInfo::Kind::Directory
                                                        : FileInfo::Kind::File;
    info.size = info.kind == FileInfo::Kind::File ? toSize(sizeHigh, sizeLow) : 0;
    info.modified = toFileTime(written);
    info.modifiedNanoseconds = nanosecondsOf(written);
    info.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    return info;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Follows a link (a reparse point) to what it leads to; a link that leads
// nowhere is described by itself, as a file.
FileInfo followLink(const std::wstring& path, const WIN32_FILE_ATTRIBUTE_DATA& link)
{
    const NativeHandle target(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION data;
    if (target && ::GetFileInformationByHandle(target.get(), &data))
        return infoFromAttributes(data.dwFileAttributes, data.nFileSizeHigh,
                                  data.nFileSizeLow, data.ftLastWriteTime);
    FileInfo info = infoFromAttributes(link.dwFileAttributes & ~FILE_ATTRIBUTE_DIRECTORY,
                                       link.nFileSizeHigh, link.nFileSizeLow,
                                       link.ftLastWriteTime);
    return info;
}

// Whether `path`, a link itself rather than what it leads to, is the entry
// that `entry` describes.
bool sameEntry(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& entry)
{
    const NativeHandle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    BY_HANDLE_FILE_INFORMATION data;
    return handle && ::GetFileInformationByHandle(handle.get(), &data)
        && data.dwVolumeSerialNumber == entry.dwVolumeSerialNumber
        && data.nFileIndexHigh == entry.nFileIndexHigh && data.nFileIndexLow == entry.nFileIndexLow;
}

// A file created exclusively under a short random name beside the target,
// removed again unless it was moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring folder)
        : folder_(std::move(folder))
    {
    }
    ~TemporaryFile()
    {
        handle_.reset();
        if (!path_.empty())
            ::DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Answers 0 or the error of the failure.
    DWORD create()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring path = folder_ + L'\\' + NewTemporaryName();
            NativeHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file) {
                handle_ = std::move(file);
                path_ = std::move(path);
                return 0;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return error;
        }
        return ERROR_FILE_EXISTS;
    }

    HANDLE handle() const { return handle_.get(); }

    DWORD close() { return handle_.close() ? 0 : ::GetLastError(); }

    DWORD moveTo(const std::wstring& target)
    {
        if (!::MoveFileExW(path_.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ::GetLastError();
        path_.clear();
        return 0;
    }

private:
    std::wstring folder_;
    NativeHandle handle_;
    std::wstring path_;
};

bool stampOf(HANDLE file, SourceStamp& stamp)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
        || !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        return false;
    stamp = {standard.EndOfFile.QuadPart, {basic.LastWriteTime.QuadPart, 0},
             {basic.ChangeTime.QuadPart, 0}};
    return true;
}

bool allZero(const char* data, DWORD size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

struct CopyStatus {
    DWORD error = 0;
    bool reading = false; // whether the source or the target failed
    bool cancelled = false;
};

// Copies from the start of `in` to the end of its data. Runs of zeros in a
// sparse source are skipped over, so they stay holes in a sparse copy.
CopyStatus copyData(HANDLE in, HANDLE out, bool sparse, CopyMonitor* monitor)
{
    constexpr DWORD kBufferSize = DWORD(1) << 20;
    std::vector<char> buffer(kBufferSize);
    bool skipped = false;
    for (;;) {
        if (monitor && monitor->cancelled)
            return {0, false, true};
        DWORD n = 0;
        if (!::ReadFile(in, buffer.data(), kBufferSize, &n, nullptr))
            return {::GetLastError(), true};
        if (n == 0)
            break;
        if (sparse && allZero(buffer.data(), n)) {
            LARGE_INTEGER step;
            step.QuadPart = n;
            if (!::SetFilePointerEx(out, step, nullptr, FILE_CURRENT))
                return {::GetLastError(), false};
            skipped = true;
        } else {
            for (DWORD done = 0; done < n;) {
                DWORD written = 0;
                if (!::WriteFile(out, buffer.data() + done, n - done, &written, nullptr))
                    return {::GetLastError(), false};
                done += written;
            }
            skipped = false;
        }
        if (monitor)
            monitor->bytesCopied += n;
    }
    // A hole at the end still counts towards the size.
    if (skipped && !::SetEndOfFile(out))
        return {::GetLastError(), false};
    return {};
}

// The absolute form of a path without any prefix, "\" between components.
std::wstring absoluteText(const std::wstring& text)
{
    const auto driveAbsolute = [](const std::wstring& t) {
        return t.size() >= 3 && t[1] == L':' && isSeparator(t[2]);
    };
    if (driveAbsolute(text) || (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])))
        return text;
    // Relative, drive-relative ("C:x") or rooted on the current drive ("\x"):
    // the system knows the current folder of each drive.
    const DWORD needed = ::GetFullPathNameW(text.empty() ? L"." : text.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return text;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(text.empty() ? L"." : text.c_str(), needed,
                                            full.data(), nullptr);
    full.resize(length < needed ? length : 0);
    if (full.empty())
        return text;
    // GetFullPathNameW trims trailing dots and spaces of the last name; the
    // name itself stays as it was written.
    std::size_t cut = text.size();
    while (cut > 0 && !isSeparator(text[cut - 1]) && text[cut - 1] != L':')
        --cut;
    const std::wstring last = text.substr(cut);
    if (!last.empty() && last != L"." && last != L"..") {
        std::size_t start = full.size();
        while (start > 0 && !isSeparator(full[start - 1]))
            --start;
        full.replace(start, std::wstring::npos, last);
    }
    return full;
}

} // namespace

std::wstring SystemPath(const Path& path)
{
    const std::wstring& text = path.native();
    if (text.size() >= 4 && isSeparator(text[0]) && isSeparator(text[1])
        && (text[2] == L'?' || text[2] == L'.') && isSeparator(text[3]))
        return text;
    const std::wstring full = absoluteText(text);

    // The root that ".." never climbs above, and the rest split into names.
    std::wstring result;
    std::size_t rest;
    if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1])) {
        // \\server\share\...
        std::size_t server = 2;
        while (server < full.size() && !isSeparator(full[server]))
            ++server;
        std::size_t share = server + 1;
        while (share < full.size() && !isSeparator(full[share]))
            ++share;
        result = L"\\\\?\\UNC\\" + full.substr(2, server - 2);
        if (server < full.size())
            result += L"\\" + full.substr(server + 1, share - server - 1);
        rest = share;
    } else {
        result = L"\\\\?\\" + full.substr(0, 2);
        rest = 2;
    }
    const std::size_t rootLength = result.size();

    std::size_t i = rest;
    while (i < full.size()) {
        while (i < full.size() && isSeparator(full[i]))
            ++i;
        std::size_t end = i;
        while (end < full.size() && !isSeparator(full[end]))
            ++end;
        const std::wstring_view name(full.data() + i, end - i);
        if (name.empty() || name == L".") {
            // nothing
        } else if (name == L"..") {
            const std::size_t slash = result.rfind(L'\\');
            if (result.size() > rootLength)
                result.resize(std::max(slash, rootLength));
        } else {
            result += L'\\';
            result += name;
        }
        i = end;
    }
    if (result.size() == rootLength)
        result += L'\\'; // the root itself: "\\?\C:\"
    return result;
}

// Windows marks hidden and system files by attribute (FileInfo::hidden),
// never by name.
bool IsHiddenName(const Path&)
{
    return false;
}

FileInfo platform::LookUp(const Path& path, std::error_code& reason)
{
    const std::wstring system = SystemPath(path);
    if (hasTooLongName(system)) {
        reason = systemError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        if (!isAbsence(error))
            reason = systemError(error);
        return {};
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return followLink(system, data);
    return infoFromAttributes(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                              data.ftLastWriteTime);
}

Failure CopyFile(const Path& source, const Path& target, CopyMonitor* monitor)
{
    using Op = Failure::Step;
    auto failure = [](Op step, const Path& path, std::error_code code) {
        return Failure{step, path, code};
    };
    auto readFailure = [&](DWORD error) { return failure(Op::ReadSource, source, systemError(error)); };
    auto writeFailure = [&](DWORD error) { return failure(Op::WriteTarget, target, systemError(error)); };

    const std::wstring sourcePath = SystemPath(source);
    if (hasTooLongName(sourcePath))
        return readFailure(ERROR_FILENAME_EXCED_RANGE);
    WIN32_FILE_ATTRIBUTE_DATA look;
    if (::GetFileAttributesExW(sourcePath.c_str(), GetFileExInfoStandard, &look)
        && (look.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        && !(look.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return failure(Op::ReadSource, source, std::make_error_code(std::errc::is_a_directory));
    // Others may go on reading and writing it; a change is seen below.
    const NativeHandle in(::CreateFileW(sourcePath.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in)
        return readFailure(::GetLastError());
    if (::GetFileType(in.get()) != FILE_TYPE_DISK)
        return failure(Op::ReadSource, source, make_error_code(FileErrc::NotRegularFile));
    BY_HANDLE_FILE_INFORMATION src;
    SourceStamp before;
    if (!::GetFileInformationByHandle(in.get(), &src) || !stampOf(in.get(), before))
        return readFailure(::GetLastError());
    if (src.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return failure(Op::ReadSource, source, std::make_error_code(std::errc::is_a_directory));

    const Path name = target.filename();
    if (name.empty())
        return failure(Op::WriteTarget, target, std::make_error_code(std::errc::is_a_directory));
    const std::wstring targetPath = SystemPath(target);
    if (hasTooLongName(targetPath))
        return writeFailure(ERROR_FILENAME_EXCED_RANGE);
    const std::wstring folder = targetPath.substr(0, targetPath.rfind(L'\\'));

    {
        // The target as it stands, a link itself rather than what it leads
        // to. Asking for the right to delete it tells at once when another
        // program holds it open without sharing, before anything is copied.
        const NativeHandle old(::CreateFileW(targetPath.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                             kShareAll, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS
                                                 | FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
        if (old) {
            BY_HANDLE_FILE_INFORMATION existing;
            if (!::GetFileInformationByHandle(old.get(), &existing))
                return writeFailure(::GetLastError());
            if (existing.dwVolumeSerialNumber == src.dwVolumeSerialNumber
                && existing.nFileIndexHigh == src.nFileIndexHigh
                && existing.nFileIndexLow == src.nFileIndexLow)
                return {}; // the target is the source itself: it already holds the copy
            // A link at the target that is the very link named as the source:
            // replacing it by a copy of what it leads to would change the folder.
            if ((existing.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                && sameEntry(sourcePath, existing))
                return {};
            if (existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                return failure(Op::WriteTarget, target,
                               std::make_error_code(std::errc::is_a_directory));
            // The system refuses to replace a read-only file; say so before
            // copying, as every system does not check it alike.
            if (existing.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                return writeFailure(ERROR_ACCESS_DENIED);
        } else {
            const DWORD error = ::GetLastError();
            // Windows says "path not found" where a file stands in the way;
            // "not a folder" tells the user more.
            const DWORD folderAttributes = ::GetFileAttributesW(folder.c_str());
            if (error == ERROR_PATH_NOT_FOUND && folderAttributes != INVALID_FILE_ATTRIBUTES
                && !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return failure(Op::WriteTarget, target,
                               std::make_error_code(std::errc::not_a_directory));
            if (error != ERROR_FILE_NOT_FOUND)
                return writeFailure(error);
        }
    }

    TemporaryFile temp(folder);
    if (const DWORD error = temp.create())
        return writeFailure(error);

    const bool sparse = (src.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
    if (sparse) {
        // Where the folder's file system keeps no holes, the skipped runs are
        // written as zeros by the system: the content is the same.
        DWORD unused = 0;
        ::DeviceIoControl(temp.handle(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused,
                          nullptr);
    }
    const CopyStatus status = copyData(in.get(), temp.handle(), sparse, monitor);
    if (status.cancelled)
        return failure(Op::WriteTarget, target, std::make_error_code(std::errc::operation_canceled));
    if (status.error)
        return status.reading ? readFailure(status.error) : writeFailure(status.error);

    SourceStamp after;
    if (!stampOf(in.get(), after))
        return readFailure(::GetLastError());
    if (after != before) // someone writes it still: the copy would be neither old nor new
        return failure(Op::ReadSource, source, make_error_code(FileErrc::SourceChanged));

    if (!::SetFileTime(temp.handle(), nullptr, &src.ftLastAccessTime, &src.ftLastWriteTime))
        return writeFailure(::GetLastError());
    // The new content must be on the disk before the move is, or a crash
    // could leave neither the old file nor the new.
    if (!::FlushFileBuffers(temp.handle()))
        return writeFailure(::GetLastError());
    if (const DWORD error = temp.close())
        return writeFailure(error);
    if (const DWORD error = temp.moveTo(targetPath))
        return writeFailure(error);
    return {};
}

Failure MakeDirectory(const Path& path)
{
    const std::wstring system = SystemPath(path);
    if (hasTooLongName(system))
        return {Failure::Step::MakeFolder, path, systemError(ERROR_FILENAME_EXCED_RANGE)};
    if (::CreateDirectoryW(system.c_str(), nullptr))
        return {};
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(system.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return {Failure::Step::MakeFolder, path, systemError(error)};
}

Path ExecutablePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return Path(std::move(buffer));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::error_code platform::ReadNames(const Path& directory, DirectoryListing::Filter filter,
                                    std::vector<Path>& names)
{
    const std::wstring system = SystemPath(directory);
    // A missing folder, or a file, must fail rather than list nothing.
    std::error_code reason;
    const FileInfo info = platform::LookUp(directory, reason);
    if (reason)
        return reason;
    if (!info.exists())
        return systemError(ERROR_PATH_NOT_FOUND);
    if (info.kind != FileInfo::Kind::Directory)
        return systemError(ERROR_DIRECTORY);

    // One call gives kind, attributes, size and time with each name.
    WIN32_FIND_DATAW data;
    const std::wstring pattern = system + (system.back() == L'\\' ? L"*" : L"\\*");
    const DirectoryHandle search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                                    FindExSearchNameMatch, nullptr,
                                                    FIND_FIRST_EX_LARGE_FETCH));
    if (!search) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? std::error_code() : systemError(error);
    }
    const bool plainOnly = filter == DirectoryListing::Filter::PlainFiles;
    do {
        const std::wstring_view name(data.cFileName);
        const DWORD attributes = data.dwFileAttributes;
        const bool listed = name != L"." && name != L".."
            && !(attributes & FILE_ATTRIBUTE_DIRECTORY)
            && !(plainOnly && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)));
        if (listed)
            names.emplace_back(std::wstring(name));
    } while (::FindNextFileW(search.get(), &data));
    // The walk ends at the last name or at a failure (a share gone away).
    const DWORD error = ::GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::error_code() : systemError(error);
}

FolderLookup::FolderLookup(const Path& folder)
    : folder_(folder)
{
    // Each lookup is one call on the joined path already; there is nothing
    // of the folder's to keep open.
}

FileInfo FolderLookup::lookUp(const Path& name, std::error_code& reason) const
{
    return platform::LookUp(path(name), reason);
}

TimeResolution FolderTimeResolution(const Path& folder)
{
    // The volume names its own file system; FAT and exFAT keep even seconds.
    const std::wstring path = SystemPath(folder);
    const NativeHandle volume(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!volume)
        return TimeResolution::Second;
    wchar_t name[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(volume.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                         name, MAX_PATH + 1))
        return TimeResolution::Second;
    const std::wstring type(name);
    for (const wchar_t* fat : {L"FAT", L"FAT12", L"FAT16", L"FAT32", L"exFAT"}) {
        if (type == fat)
            return TimeResolution::TwoSeconds;
    }
    return TimeResolution::Second;
}

// Each copy here flushes its own file and moves it into place writing
// through, so the run has nothing left to wait for at its end. Leftovers of
// killed copies are not removed: a copy closes its temporary file before
// moving it into place, so a clean-up could not tell it from a leftover.
Failure CopyDestination::open(const Path& folder)
{
    path_ = folder;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(SystemPath(folder).c_str(), GetFileExInfoStandard, &data))
        return {Failure::Step::CheckFolder, folder, systemError(::GetLastError())};
    return {};
}

Failure CopyDestination::flush()
{
    return {};
}

} // namespace kestrim
