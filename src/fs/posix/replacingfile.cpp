/*
 * Replaces a file as a whole: the new contents go to a temporary file in the target's own folder,
 * which is renamed over the target at the end. The calls run open, then write as often as needed,
 * then commit. A failed step answers a Failure that names the target, and the destructor discards
 * a file that was not committed.
 */
#include "fs/replacingfile.h"

#include "temporaryfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace kestrim {

struct ReplacingFile::State {
    NativeHandle folder;
    // Declared after the folder so that it is destroyed before the descriptor it works through is
    // closed.
    std::optional<posix::TemporaryFile> file;
};

namespace {

Failure failed(const Path& target, int error)
{
    return {Failure::Step::WriteTarget, target, std::error_code(error, std::generic_category())};
}

} // namespace

ReplacingFile::ReplacingFile(Path target)
    : target_(std::move(target))
    , state_(std::make_unique<State>())
{
}

ReplacingFile::~ReplacingFile()
{
    if (state_->file)
        static_cast<void>(state_->file->discard());
}

Failure ReplacingFile::open()
{
    const Path folder = target_.has_parent_path() ? target_.parent_path() : Path(".");
    state_->folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!state_->folder)
        return failed(target_, errno);
    state_->file.emplace(state_->folder.get());
    if (const int error = state_->file->create()) {
        state_->file.reset();
        return failed(target_, error);
    }
    return {};
}

Path ReplacingFile::temporaryName() const
{
    return state_->file ? Path(state_->file->name()) : Path();
}

Failure ReplacingFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(state_->file->fd(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failed(target_, errno);
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return {};
}

Failure ReplacingFile::commit()
{
    posix::TemporaryFile& file = *state_->file;
    // The data goes to disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (::fsync(file.fd()) != 0)
        return failed(target_, errno);
    // Created as 0600; with a umask of 022 the file ends as 0644.
    if (const int error = file.setMode(0666))
        return failed(target_, error);
    if (const int error = file.close())
        return failed(target_, error);
    if (const int error = file.renameTo(target_.filename()))
        return failed(target_, error);
    state_->file.reset();
    // The rename itself on the disk.
    static_cast<void>(::fsync(state_->folder.get()));
    return {};
}

} // namespace kestrim
