/*
 * Writes a file's new content under a temporary name in the target's own folder, then renames it
 * over the target, which keeps its old content until then. Calls go `open`, `write` as often as
 * needed, then `commit`. The handle and temporary name in `State` also tell the destructor what is
 * left to close and delete.
 */
#include "fs/replacingfile.h"

#include "win32.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>

namespace kestrim {

struct ReplacingFile::State {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring temporary;
};

namespace {

Failure failed(const Path& target, DWORD error)
{
    return {Failure::Step::WriteTarget, target,
            std::error_code(int(error), std::system_category())};
}

} // namespace

ReplacingFile::ReplacingFile(Path target)
    : target_(std::move(target))
    , state_(std::make_unique<State>())
{
}

ReplacingFile::~ReplacingFile()
{
    if (state_->file != INVALID_HANDLE_VALUE)
        ::CloseHandle(state_->file);
    if (!state_->temporary.empty())
        ::DeleteFileW(state_->temporary.c_str());
}

Failure ReplacingFile::open()
{
    static std::atomic<unsigned> count{0};
    const Path folder = target_.has_parent_path() ? target_.parent_path() : Path(L".");
    // The process id keeps running programs apart, the counter the writers within one: process 812
    // starts with ".kestrim-812-0.tmp".
    const std::wstring name = L".kestrim-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
        + std::to_wstring(count++) + L".tmp";
    state_->temporary = (folder / name).native();
    state_->file = ::CreateFileW(state_->temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (state_->file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // CREATE_NEW fails where the name is taken; without this the destructor would delete a
        // file not made here.
        state_->temporary.clear();
        return failed(target_, error);
    }
    return {};
}

Path ReplacingFile::temporaryName() const
{
    return state_->temporary.empty() ? Path() : Path(state_->temporary).filename();
}

Failure ReplacingFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD piece = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(state_->file, bytes.data(), piece, &written, nullptr))
            return failed(target_, ::GetLastError());
        bytes.remove_prefix(written);
    }
    return {};
}

Failure ReplacingFile::commit()
{
    if (!::FlushFileBuffers(state_->file))
        return failed(target_, ::GetLastError());
    ::CloseHandle(state_->file);
    // Keeps the destructor from closing the handle again. If the move fails, the temporary name is
    // still set, so the destructor deletes that file.
    state_->file = INVALID_HANDLE_VALUE;
    if (!::MoveFileExW(state_->temporary.c_str(), target_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed(target_, ::GetLastError());
    state_->temporary.clear();
    return {};
}

} // namespace kestrim
