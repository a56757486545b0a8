// Lookups and listings on Windows: what stands at a path, the names of a
// folder, and what the system tells of the folder and the program.

#include "directoryhandle.h"
#include "platform.h"
#include "win32.h"
#include "win32path.h"

#include "fs/caserule.h"
#include "fs/folderlookup.h"
#include "fs/nativehandle.h"
#include "fs/timeresolution.h"

#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

namespace kestrim {

using win32::HasTooLongName;
using win32::kShareAll;
using win32::systemError;

const char PathSeparator = '\\';

namespace {

// Nothing stands at the path: these answer "no" rather than fail.
bool isAbsence(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
        || error == ERROR_DIRECTORY;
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

// What a lookup of `folder`\name answers, told by the folder's enumeration
// (`folder` in the form of SystemPath): the entry carries the attributes,
// size and times that GetFileAttributesExW reads. Not for a reparse point,
// which a lookup follows to what it leads to while the entry describes the
// point itself; nor for a name or a path too long for a lookup, which fails:
// those answers are the lookup's own to give (Kind None). NTFS brings a
// folder's entry up to date lazily: a file open for writing, or a hard link
// written through another of its names, may show an older size and time in
// the entry than its lookup gives.
FileInfo infoFromEntry(const std::wstring& folder, const WIN32_FIND_DATAW& entry)
{
    // The system takes a path of a little over 32,760 characters, the exact
    // limit depending on its form; well below it a lookup surely takes it.
    constexpr std::size_t kSurePathLength = 32'000;
    const std::size_t name = std::wcslen(entry.cFileName);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        || name > win32::kLongestName || folder.size() + 1 + name > kSurePathLength)
        return {};
    return infoFromAttributes(entry.dwFileAttributes, entry.nFileSizeHigh, entry.nFileSizeLow,
                              entry.ftLastWriteTime);
}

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
    FileInfo info = infoFromAttributes(link.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_DIRECTORY},
                                       link.nFileSizeHigh, link.nFileSizeLow,
                                       link.ftLastWriteTime);
    return info;
}

} // namespace

// Windows marks hidden and system files by attribute (FileInfo::hidden),
// never by name.
bool IsHiddenName(const Path&)
{
    return false;
}

FileInfo platform::LookUp(const Path& path, std::error_code& reason)
{
    const std::wstring system = SystemPath(path);
    if (HasTooLongName(system)) {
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

std::error_code platform::ReadNames(const TreePath& place, DirectoryListing::Filter filter,
                                    std::vector<Path>& names, std::vector<Path>& leftOut,
                                    std::vector<FileInfo>& statuses,
                                    FolderReading* tree, const std::atomic<bool>* cancelled)
{
    if (const std::error_code reason =
            win32::CheckNoReparsePoint(place, true, FileErrc::LinkInPlaceOfFolderToRead))
        return reason;
    const Path directory = place.joined();
    // A walk follows no reparse point, so it cannot reach a folder twice: no
    // identity.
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

    // One call gives kind, attributes, size and time with each name: each
    // name's status, which spares a comparison its lookups (a network round
    // trip each on a share).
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
        // A batch of names comes with a request of its own now and then.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::make_error_code(std::errc::operation_canceled);
        const std::wstring_view name(data.cFileName);
        const DWORD attributes = data.dwFileAttributes;
        if (name == L"." || name == L"..")
            continue;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or a link to a folder is not walked into, and a
            // listing of plain files hides its hidden folders as its files.
            const bool hides = plainOnly
                && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
            if (tree && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                tree->linkedFolders.emplace_back(std::wstring(name));
            else if (tree)
                (hides ? tree->hiddenFolders : tree->folders).emplace_back(std::wstring(name));
            continue;
        }
        if (plainOnly && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
            leftOut.emplace_back(std::wstring(name));
            continue;
        }
        statuses.push_back(infoFromEntry(system, data));
        names.emplace_back(std::wstring(name));
    } while (::FindNextFileW(search.get(), &data));
    // The walk ends at the last name or at a failure (a share gone away).
    const DWORD error = ::GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::error_code() : systemError(error);
}

std::error_code platform::ReadEveryName(
    const TreePath& place, FolderLimits& limits,
    const std::function<void(std::basic_string_view<Path::value_type>, bool mayBeLeftOut)>& add,
    const std::atomic<bool>* cancelled)
{
    if (const std::error_code reason =
            win32::CheckNoReparsePoint(place, true, FileErrc::LinkInPlaceOfFolderToRead))
        return reason;
    const Path folder = place.joined();
    // The folder the joined paths "folder\name" reach.
    const std::wstring system = SystemPath(JoinPath(folder, Path(L"*")));
    limits.longestName = win32::kLongestName; // see HasTooLongName
    limits.longestPath = 32'767;
    WIN32_FIND_DATAW data;
    const DirectoryHandle search(::FindFirstFileExW(system.c_str(), FindExInfoBasic, &data,
                                                    FindExSearchNameMatch, nullptr,
                                                    FIND_FIRST_EX_LARGE_FETCH));
    // Even an empty folder lists "." and "..": no first name is a failure
    // (a missing folder, a file), and the lookups answer for themselves.
    if (!search)
        return systemError(::GetLastError());
    do {
        // A batch of names comes with a request of its own now and then.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::make_error_code(std::errc::operation_canceled);
        const std::wstring_view name(data.cFileName);
        const DWORD attributes = data.dwFileAttributes;
        // As ReadNames leaves them out of a listing of plain files.
        if (name != L"." && name != L"..")
            add(name, !(attributes & FILE_ATTRIBUTE_DIRECTORY)
                          && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)));
    } while (::FindNextFileW(search.get(), &data));
    const DWORD error = ::GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::error_code() : systemError(error);
}

std::error_code platform::ReadFolderLimits(const Path&, FolderLimits& limits)
{
    // As ReadEveryName: the system's own, whatever the folder.
    limits.longestName = win32::kLongestName; // see HasTooLongName
    limits.longestPath = 32'767;
    return {};
}

bool platform::MissingNamesAreCheap(const Path&)
{
    // Every lookup passes the file system's filters, and a share is a
    // network round trip.
    return false;
}

FolderLookup::FolderLookup(const Path& folder)
    : folder_(folder)
{
    // Each lookup is one call on the joined path already; there is nothing
    // of the folder's to keep open.
}

FolderLookup::FolderLookup(const Path& folder, const NativeHandle&)
    : FolderLookup(folder)
{
}

FileInfo FolderLookup::lookUp(const Path& name, std::error_code& reason) const
{
    return platform::LookUp(path(name), reason);
}

bool FolderIgnoresCase(const Path&)
{
    // Windows takes names as one whatever their case, on every volume (a
    // folder marked case-sensitive aside, which the program does not ask).
    return true;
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

bool MayWriteInto(const Path& folder)
{
    if (folder.empty())
        return false;
    // Opening the folder for adding files checks the user's rights on it
    // against its access list, without making anything there.
    const std::wstring path = SystemPath(folder);
    const NativeHandle handle(::CreateFileW(path.c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                                            kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle)
        return false;
    DWORD flags = 0;
    if (::GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, &flags,
                                        nullptr, 0)
        && (flags & FILE_READ_ONLY_VOLUME))
        return false;
    return true;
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

} // namespace kestrim
