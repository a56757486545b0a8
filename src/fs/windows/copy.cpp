// Copies on Windows: one file through a temporary file beside its target,
// and the folder that a run of copies writes into.

#include "copyrules.h"
#include "directoryhandle.h"
#include "platform.h"
#include "win32.h"
#include "win32path.h"

#include "fs/nativehandle.h"
#include "seams/seams.h"

#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrim {

using win32::HasTooLongName;
using win32::kShareAll;
using win32::systemError;

namespace {

// A file created exclusively under a temporary name (NewTemporaryName)
// beside the target, removed again unless it was moved into place. It is
// held open without sharing until it stands under its target's name: any
// other open of it fails, which is how a clean-up tells it from a leftover.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring folder)
        : folder_(std::move(folder))
    {
    }
    // A leftover that cannot be removed now is removed by a later copy into
    // the folder.
    ~TemporaryFile() { static_cast<void>(discard()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Answers 0 or the error of the failure.
    DWORD create()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring name = NewTemporaryName();
            std::wstring path = folder_ + L'\\' + name;
            NativeHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                            0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
            if (file) {
                handle_ = std::move(file);
                path_ = std::move(path);
                name_ = std::move(name);
                return 0;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return error;
        }
        return ERROR_FILE_EXISTS;
    }

    HANDLE handle() const { return handle_.get(); }

    // The name in the folder.
    const std::wstring& name() const { return name_; }

    // Closes the file and removes it unless it was moved into place;
    // answers whether it is gone.
    [[nodiscard]] bool discard()
    {
        handle_.reset();
        if (path_.empty())
            return true;
        if (!::DeleteFileW(path_.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
        path_.clear();
        return true;
    }

    DWORD close() { return handle_.close() ? 0 : ::GetLastError(); }

    // Renames the open file over `target` (in the system's own form,
    // "\\?\..."), then flushes what the rename changed and closes it.
    DWORD moveTo(const std::wstring& target)
    {
        // The rename takes the native form of the path, "\??\..."; the
        // system's own conversion leaves that form as it is.
        const std::wstring native = L"\\??\\" + target.substr(4);
        const std::size_t bytes = native.size() * sizeof(wchar_t);
        std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + bytes);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = DWORD(bytes);
        std::memcpy(info->FileName, native.c_str(), bytes + sizeof(wchar_t));
        if (!::SetFileInformationByHandle(handle_.get(), FileRenameInfo, info,
                                          DWORD(buffer.size())))
            return ::GetLastError();
        path_.clear();
        if (!::FlushFileBuffers(handle_.get()))
            return ::GetLastError();
        return close();
    }

private:
    std::wstring folder_;
    NativeHandle handle_;
    std::wstring path_;
    std::wstring name_;
};

bool allZero(const char* data, DWORD size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

struct CopyStatus {
    DWORD error = 0;
    bool reading = false; // whether the source or the target failed
    bool cancelled = false;
};

// Copies from the start of `in` to the end of its data, in pieces of
// CopyPieceSize, the cancel looked at before each. In a sparse source, runs
// of whole blocks of zeros are skipped over, so they stay holes in a sparse
// copy.
CopyStatus copyFileData(HANDLE in, HANDLE out, bool sparse, CopyMonitor* monitor)
{
    // The unit in which a sparse file on NTFS keeps or drops its data.
    constexpr DWORD kBlock = DWORD(64) << 10;
    CopyPieceSize pieceSize;
    std::vector<char> buffer;
    bool skipped = false;
    for (;;) {
        if (monitor && monitor->cancelled)
            return {0, false, true};
        const DWORD want = DWORD(pieceSize.bytes());
        if (buffer.size() < want)
            buffer.resize(want);
        if (seams::beforeReadingPiece)
            seams::beforeReadingPiece();
        const auto start = CopyPieceSize::Clock::now();
        DWORD n = 0;
        if (!::ReadFile(in, buffer.data(), want, &n, nullptr))
            return {::GetLastError(), true};
        if (n == 0)
            break;
        auto zeros = [&](DWORD at) {
            return sparse && allZero(buffer.data() + at, std::min(kBlock, n - at));
        };
        // Each run of blocks of one kind is written, or skipped over as zeros.
        for (DWORD at = 0; at < n;) {
            const bool skip = zeros(at);
            DWORD end = std::min(n, at + kBlock);
            while (end < n && zeros(end) == skip)
                end = std::min(n, end + kBlock);
            if (skip) {
                LARGE_INTEGER step;
                step.QuadPart = end - at;
                if (!::SetFilePointerEx(out, step, nullptr, FILE_CURRENT))
                    return {::GetLastError(), false};
            } else {
                for (DWORD done = at; done < end;) {
                    DWORD written = 0;
                    if (!::WriteFile(out, buffer.data() + done, end - done, &written, nullptr))
                        return {::GetLastError(), false};
                    done += written;
                }
            }
            skipped = skip;
            at = end;
        }
        pieceSize.took(CopyPieceSize::Clock::now() - start);
        if (monitor)
            monitor->bytesCopied += n;
        if (seams::afterCopiedPiece)
            seams::afterCopiedPiece();
    }
    // A hole at the end still counts towards the size.
    if (skipped && !::SetEndOfFile(out))
        return {::GetLastError(), false};
    return {};
}

} // namespace

struct platform::CopyJob::System {
    System(const TreePath& from, const TreePath& to, CopyMonitor* watcher)
        : place(from)
        , targetPlace(to)
        , source(from.joined())
        , target(to.joined())
        , monitor(watcher)
    {
    }

    const TreePath& place;
    const TreePath& targetPlace;
    const Path source;
    const Path target;
    CopyMonitor* monitor;
    std::wstring sourcePath;
    NativeHandle in;
    // The source as opened.
    BY_HANDLE_FILE_INFORMATION src = {};
    std::wstring targetPath;
    std::wstring folder;
    std::optional<TemporaryFile> temp;
};

// Each copy checks its own paths for reparse points on the way, so the
// folders a run holds are not needed: it holds none.
platform::CopyJob::CopyJob(const TreePath& source, const TreePath& target,
                           CopyMonitor* monitor, const CopySource*, const CopyDestination*)
    : system_(std::make_unique<System>(source, target, monitor))
{
}

platform::CopyJob::~CopyJob() = default;

std::error_code platform::CopyJob::lookAtSource(CopyEntryKind& kind)
{
    System& s = *system_;
    if (const std::error_code reason =
            win32::CheckNoReparsePoint(s.place, false, FileErrc::LinkInPlaceOfFolderToRead))
        return reason;
    s.sourcePath = SystemPath(s.source);
    if (HasTooLongName(s.sourcePath))
        return systemError(ERROR_FILENAME_EXCED_RANGE);
    // Only a folder is told here; the open tells the rest.
    WIN32_FILE_ATTRIBUTE_DATA look;
    kind = ::GetFileAttributesExW(s.sourcePath.c_str(), GetFileExInfoStandard, &look)
            && (look.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            && !(look.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        ? CopyEntryKind::Folder
        : CopyEntryKind::Regular;
    return {};
}

std::error_code platform::CopyJob::openSource(CopyEntryKind& kind, SourceStamp& stamp)
{
    System& s = *system_;
    // Others may go on reading and writing it; a change is seen after.
    s.in.reset(::CreateFileW(s.sourcePath.c_str(), GENERIC_READ, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!s.in)
        return systemError(::GetLastError());
    if (::GetFileType(s.in.get()) != FILE_TYPE_DISK) {
        kind = CopyEntryKind::Other;
        return {};
    }
    if (!::GetFileInformationByHandle(s.in.get(), &s.src) || !win32::StampOf(s.in.get(), stamp))
        return systemError(::GetLastError());
    kind = (s.src.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? CopyEntryKind::Folder
                                                               : CopyEntryKind::Regular;
    return {};
}

namespace {

FolderIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber,
            (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

FolderIdentity platform::CopyJob::sourceIdentity() const
{
    return identityOf(system_->src);
}

bool platform::CopyJob::sourceEntryIs(const FolderIdentity& identity) const
{
    const NativeHandle handle(::CreateFileW(
        system_->sourcePath.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION data;
    return handle && ::GetFileInformationByHandle(handle.get(), &data)
        && identityOf(data) == identity;
}

std::error_code platform::CopyJob::openTargetFolder()
{
    System& s = *system_;
    if (const std::error_code reason =
            win32::CheckNoReparsePoint(s.targetPlace, false, FileErrc::LinkInPlaceOfFolder))
        return reason;
    s.targetPath = SystemPath(s.target);
    if (HasTooLongName(s.targetPath))
        return systemError(ERROR_FILENAME_EXCED_RANGE);
    s.folder = s.targetPath.substr(0, s.targetPath.rfind(L'\\'));
    return {};
}

std::error_code platform::CopyJob::lookAtTarget(CopyTargetEntry& entry)
{
    System& s = *system_;
    // The target as it stands, a link itself rather than what it leads to.
    // Asking for the right to delete it tells at once when another program
    // holds it open without sharing, before anything is copied.
    const NativeHandle old(::CreateFileW(s.targetPath.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                         kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    if (!old) {
        const DWORD error = ::GetLastError();
        // Windows says "path not found" where a file stands in the way;
        // "not a folder" tells the user more.
        const DWORD folderAttributes = ::GetFileAttributesW(s.folder.c_str());
        if (error == ERROR_PATH_NOT_FOUND && folderAttributes != INVALID_FILE_ATTRIBUTES
            && !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::make_error_code(std::errc::not_a_directory);
        if (error != ERROR_FILE_NOT_FOUND)
            return systemError(error);
        return {};
    }
    BY_HANDLE_FILE_INFORMATION existing;
    if (!::GetFileInformationByHandle(old.get(), &existing))
        return systemError(::GetLastError());
    entry.exists = true;
    entry.identity = identityOf(existing);
    entry.link = (existing.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.folder = (existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.plainFile = !entry.link && !entry.folder;
    // The system refuses to replace a read-only file; say so before
    // copying, as every system does not check it alike.
    if (existing.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        entry.refused = systemError(ERROR_ACCESS_DENIED);
    return {};
}

std::error_code platform::CopyJob::createTemporary()
{
    System& s = *system_;
    s.temp.emplace(s.folder);
    if (const DWORD error = s.temp->create())
        return systemError(error);
    return {};
}

platform::CopiedData platform::CopyJob::copyData()
{
    System& s = *system_;
    const bool sparse = (s.src.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
    if (sparse) {
        // Where the folder's file system keeps no holes, the skipped runs are
        // written as zeros by the system: the content is the same.
        DWORD unused = 0;
        ::DeviceIoControl(s.temp->handle(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused,
                          nullptr);
    }
    const CopyStatus status = copyFileData(s.in.get(), s.temp->handle(), sparse, s.monitor);
    if (status.cancelled)
        return {{}, false, true};
    if (status.error)
        return {systemError(status.error), status.reading};
    return {};
}

std::error_code platform::CopyJob::sourceStamp(SourceStamp& stamp)
{
    return win32::StampOf(system_->in.get(), stamp) ? std::error_code()
                                                    : systemError(::GetLastError());
}

std::error_code platform::CopyJob::takeSourceTimes()
{
    System& s = *system_;
    if (!::SetFileTime(s.temp->handle(), nullptr, &s.src.ftLastAccessTime,
                       &s.src.ftLastWriteTime))
        return systemError(::GetLastError());
    return {};
}

// Each copy flushes its own file: CopyDestination::flush() has nothing to do.
bool platform::CopyJob::runFlushReachesIt()
{
    return false;
}

std::error_code platform::CopyJob::syncTemporary()
{
    return ::FlushFileBuffers(system_->temp->handle()) ? std::error_code()
                                                       : systemError(::GetLastError());
}

std::error_code platform::CopyJob::moveIntoPlace()
{
    if (const DWORD error = system_->temp->moveTo(system_->targetPath))
        return systemError(error);
    return {};
}

bool platform::CopyJob::discardTemporary()
{
    return !system_->temp || system_->temp->discard();
}

Path platform::CopyJob::temporaryName() const
{
    return system_->temp ? Path(system_->temp->name()) : Path();
}

Failure MakeDirectory(const TreePath& place)
{
    const Path path = place.joined();
    if (const std::error_code reason =
            win32::CheckNoReparsePoint(place, false, FileErrc::LinkInPlaceOfFolder))
        return {Failure::Step::MakeFolder, path, reason};
    const std::wstring system = SystemPath(path);
    if (HasTooLongName(system))
        return {Failure::Step::MakeFolder, path, systemError(ERROR_FILENAME_EXCED_RANGE)};
    if (::CreateDirectoryW(system.c_str(), nullptr))
        return {};
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(system.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A junction or link to a folder beneath a top is no folder of the
        // tree: nothing is written through it.
        if (!place.below.empty() && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return {Failure::Step::MakeFolder, path,
                    make_error_code(FileErrc::LinkInPlaceOfFolder)};
        return {};
    }
    return {Failure::Step::MakeFolder, path, systemError(error)};
}

namespace {

// Removes the plain files with a temporary name in `folder` that no copy
// holds open. A running copy holds its file open without sharing until it is
// renamed away, so the open here fails for it; a killed copy's handle went
// with its process.
void removeLeftovers(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    const DirectoryHandle listing(::FindFirstFileExW((folder + L"\\*").c_str(),
                                                     FindExInfoBasic, &entry,
                                                     FindExSearchNameMatch, nullptr, 0));
    if (!listing)
        return;
    do {
        // Looked at before it is opened: no folder, link or other reparse
        // point is ever opened here.
        if (!IsTemporaryName(entry.cFileName)
            || (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        const NativeHandle file(::CreateFileW((folder + L'\\' + entry.cFileName).c_str(),
                                              DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                              nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK
            || !::GetFileInformationByHandle(file.get(), &info)
            || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        FILE_DISPOSITION_INFO remove{TRUE};
        ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
    } while (::FindNextFileW(listing.get(), &entry));
}

} // namespace

// Each copy here flushes its own file and moves it into place, flushing
// again, so the run has nothing left to wait for at its end.
void CopySource::open(const TreePath&)
{
}

// A folder on Windows may ignore case (NTFS and FAT do, by default) or be
// a share whose server folds names by its own rules: `mayTakeTwoNamesForOne`
// stays true.
Failure CopyDestination::open(const TreePath& place)
{
    const Path folder = place.joined();
    path_ = folder;
    if (const std::error_code reason =
            win32::CheckNoReparsePoint(place, true, FileErrc::LinkInPlaceOfFolder))
        return {Failure::Step::CheckFolder, folder, reason};
    const std::wstring system = SystemPath(folder);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data))
        return {Failure::Step::CheckFolder, folder, systemError(::GetLastError())};
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeLeftovers(system);
    return {};
}

Failure CopyDestination::make(const TreePath& place)
{
    if (Failure failure = MakeDirectory(place))
        return failure;
    return open(place);
}

Failure CopyDestination::flush()
{
    return {};
}

bool CopyDestination::flushesWith(const CopyDestination&) const
{
    return true; // there is nothing to flush
}

} // namespace kestrim
