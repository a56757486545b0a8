// Copies on Windows: one file through a temporary file beside its target,
// and the folder that a run of copies writes into.

#include "win32.h"

#include "fs/copyrules.h"
#include "fs/directoryhandle.h"
#include "fs/nativehandle.h"
#include "fs/platform.h"
#include "fs/seams.h"
#include "fs/win32path.h"

#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kestrim {

using win32::HasTooLongName;
using win32::kShareAll;
using win32::systemError;

namespace {

// Whether `path`, a link itself rather than what it leads to, is the entry
// that `entry` describes.
bool sameEntry(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& entry)
{
    const NativeHandle handle(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION data;
    return handle && ::GetFileInformationByHandle(handle.get(), &data)
        && data.dwVolumeSerialNumber == entry.dwVolumeSerialNumber
        && data.nFileIndexHigh == entry.nFileIndexHigh && data.nFileIndexLow == entry.nFileIndexLow;
}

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
            NativeHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                            0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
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
CopyStatus copyData(HANDLE in, HANDLE out, bool sparse, CopyMonitor* monitor)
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

Failure CopyFile(const Path& source, const Path& target, CopyMonitor* monitor)
{
    using Op = Failure::Step;
    auto failure = [](Op step, const Path& path, std::error_code code) {
        return Failure{step, path, code};
    };
    auto readFailure = [&](DWORD error) {
        return failure(Op::ReadSource, source, systemError(error));
    };
    auto writeFailure = [&](DWORD error) {
        return failure(Op::WriteTarget, target, systemError(error));
    };

    const std::wstring sourcePath = SystemPath(source);
    if (HasTooLongName(sourcePath))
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
    if (!::GetFileInformationByHandle(in.get(), &src) || !win32::StampOf(in.get(), before))
        return readFailure(::GetLastError());
    if (src.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return failure(Op::ReadSource, source, std::make_error_code(std::errc::is_a_directory));

    const Path name = target.filename();
    if (name.empty())
        return failure(Op::WriteTarget, target, std::make_error_code(std::errc::is_a_directory));
    const std::wstring targetPath = SystemPath(target);
    if (HasTooLongName(targetPath))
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
        return failure(Op::WriteTarget, target,
                       std::make_error_code(std::errc::operation_canceled));
    if (status.error)
        return status.reading ? readFailure(status.error) : writeFailure(status.error);

    SourceStamp after;
    if (!win32::StampOf(in.get(), after))
        return readFailure(::GetLastError());
    if (after != before) // someone writes it still: the copy would be neither old nor new
        return failure(Op::ReadSource, source, make_error_code(FileErrc::SourceChanged));

    if (!::SetFileTime(temp.handle(), nullptr, &src.ftLastAccessTime, &src.ftLastWriteTime))
        return writeFailure(::GetLastError());
    // The new content must be on the disk before the move is, or a crash
    // could leave neither the old file nor the new.
    if (!::FlushFileBuffers(temp.handle()))
        return writeFailure(::GetLastError());
    if (const DWORD error = temp.moveTo(targetPath))
        return writeFailure(error);
    return {};
}

Failure MakeDirectory(const Path& path)
{
    const std::wstring system = SystemPath(path);
    if (HasTooLongName(system))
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
Failure CopyDestination::open(const Path& folder)
{
    path_ = folder;
    const std::wstring system = SystemPath(folder);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data))
        return {Failure::Step::CheckFolder, folder, systemError(::GetLastError())};
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeLeftovers(system);
    return {};
}

Failure CopyDestination::flush()
{
    return {};
}

} // namespace kestrim
