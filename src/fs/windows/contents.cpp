// Reading files to compare their data, and what a folder's files are kept
// on, on Windows.

#include "platform.h"
#include "win32.h"
#include "win32path.h"

#include "fs/filecontents.h"

#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrim {

using win32::kShareAll;
using win32::systemError;

namespace {

// Whether the volume `root` ("C:\") lies on a disk that seeks; no where
// the system cannot tell.
bool seeks(const std::wstring& root)
{
    if (root.size() != 3 || root[1] != L':')
        return false;
    const std::wstring volume = L"\\\\.\\" + root.substr(0, 2);
    // No right on the volume is asked for: only its description is read.
    const NativeHandle handle(::CreateFileW(volume.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                            0, nullptr));
    if (!handle)
        return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
    DWORD bytes = 0;
    return ::DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                             &answer, sizeof answer, &bytes, nullptr)
        && bytes >= sizeof answer && answer.IncursSeekPenalty;
}

// A link that leads nowhere, described by itself: its size as a listing
// gives it, and the data of its reparse point as the text it holds. One
// whose data cannot be read stays of no kind that another is the same as.
std::error_code lookAtLink(const std::wstring& path, const WIN32_FILE_ATTRIBUTE_DATA& link,
                           platform::EntryToCompare& entry)
{
    entry.size = std::int64_t((std::uint64_t(link.nFileSizeHigh) << 32) | link.nFileSizeLow);
    constexpr DWORD kThePointItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    const NativeHandle point(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                           OPEN_EXISTING, kThePointItself, nullptr));
    std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
    DWORD bytes = 0;
    if (!point
        || !::DeviceIoControl(point.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                              DWORD(data.size()), &bytes, nullptr))
        return {};
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(point.get(), &info))
        entry.identity = {info.dwVolumeSerialNumber,
                          (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    data.resize(bytes);
    entry.kind = platform::EntryToCompare::Kind::Link;
    entry.target = std::move(data);
    return {};
}

// The path of a file to compare, and its "\\?\" form: reached without a
// reparse point on the way beneath its top, and with no name too long.
std::error_code pathToCompare(const TreePath& place, Path& path, std::wstring& systemPath)
{
    if (const std::error_code reason =
            win32::CheckNoReparsePoint(place, false, FileErrc::FolderBecameLink))
        return reason;
    path = place.joined();
    systemPath = SystemPath(path);
    if (win32::HasTooLongName(systemPath))
        return systemError(ERROR_FILENAME_EXCED_RANGE);
    return {};
}

} // namespace

std::error_code platform::LookAtEntry(const TreePath& place, EntryToCompare& entry)
{
    entry = {};
    Path path;
    std::wstring systemPath;
    if (const std::error_code reason = pathToCompare(place, path, systemPath))
        return reason;
    // Only its attributes are asked for: its data is not opened.
    const NativeHandle handle(::CreateFileW(systemPath.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                            nullptr));
    if (!handle) {
        const DWORD error = ::GetLastError();
        WIN32_FILE_ATTRIBUTE_DATA link;
        if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
             || error == ERROR_CANT_RESOLVE_FILENAME)
            && ::GetFileAttributesExW(systemPath.c_str(), GetFileExInfoStandard, &link)
            && (link.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return lookAtLink(systemPath, link, entry);
        return systemError(error);
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
        return {};
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle.get(), &info))
        return systemError(::GetLastError());
    entry.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? EntryToCompare::Kind::Folder
                     : EntryToCompare::Kind::Regular;
    entry.size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    entry.identity = {info.dwVolumeSerialNumber,
                      (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return {};
}

bool win32::StampOf(HANDLE file, SourceStamp& stamp)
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

std::error_code platform::OpenToRead(const TreePath& place, FileToRead& file)
{
    file = {};
    Path path;
    std::wstring systemPath;
    if (const std::error_code reason = pathToCompare(place, path, systemPath))
        return reason;
    // Others may go on reading and writing it; a change is seen after.
    NativeHandle handle(::CreateFileW(systemPath.c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle) {
        const DWORD error = ::GetLastError();
        // A link whose target is missing is a file of its own to a listing,
        // yet holds no data to read.
        const DWORD attributes = ::GetFileAttributesW(systemPath.c_str());
        if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
             || error == ERROR_CANT_RESOLVE_FILENAME)
            && attributes != INVALID_FILE_ATTRIBUTES
            && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return {};
        return systemError(error);
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
        return {};
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle.get(), &info) || !win32::StampOf(handle.get(), file.stamp))
        return systemError(::GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return {};
    file.identity = {info.dwVolumeSerialNumber,
                     (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    file.regular = true;
    file.handle = std::move(handle);
    return {};
}

std::error_code platform::StampOf(const NativeHandle& file, SourceStamp& stamp)
{
    if (!win32::StampOf(file.get(), stamp))
        return systemError(::GetLastError());
    return {};
}

std::error_code platform::ReadPiece(const NativeHandle& file, char* into, std::size_t size,
                                    std::size_t& got)
{
    got = 0;
    while (got < size) {
        const DWORD want = DWORD(std::min<std::size_t>(size - got, std::size_t(1) << 30));
        DWORD n = 0;
        if (!::ReadFile(file.get(), into + got, want, &n, nullptr))
            return systemError(::GetLastError());
        if (n == 0)
            break;
        got += n;
    }
    return {};
}

Storage StorageOf(const Path& folder)
{
    const std::wstring systemPath = SystemPath(folder);
    std::vector<wchar_t> root(systemPath.size() + 2);
    if (!::GetVolumePathNameW(systemPath.c_str(), root.data(), DWORD(root.size())))
        return Storage::SolidState;
    const std::wstring volume(root.data());
    switch (::GetDriveTypeW(volume.c_str())) {
    case DRIVE_REMOTE:
        return Storage::Remote;
    case DRIVE_RAMDISK:
        return Storage::Memory;
    default:
        break;
    }
    // "\\?\C:\" is the root that the system asks the volume of.
    const std::wstring plain = volume.rfind(L"\\\\?\\", 0) == 0 ? volume.substr(4) : volume;
    return seeks(plain) ? Storage::Spinning : Storage::SolidState;
}

} // namespace kestrim
