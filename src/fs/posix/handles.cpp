// Closing what the system opened, on POSIX.

#include "posix.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

namespace kestrim {

// Keeps errno across a scope, closes descriptors and directory streams, and reads a folder's
// entries one by one. On Linux, entries are walked in a buffer that getdents64 fills in batches;
// elsewhere readdir gives each. Either way next() returns null both at the end and on failure, so
// callers must then check the error.
KeptSystemError::KeptSystemError() noexcept
    : error_(static_cast<unsigned long>(errno))
{
}

KeptSystemError::~KeptSystemError()
{
    errno = static_cast<int>(error_);
}

bool NativeHandleTraits::close(Native native) noexcept
{
    return ::close(native) == 0;
}

bool DirectoryHandleTraits::close(Native native) noexcept
{
    return ::closedir(native) == 0;
}

namespace posix {

#ifdef __linux__

namespace {
// As much as readdir reads at once.
constexpr std::size_t kEntriesBuffer = 32 * 1024;

// A buffer each thread lends to one reading at a time: a walk reads tens of
// thousands of folders, and taking a buffer this large from the heap and
// giving it back for each costs more than reading a small folder does (the
// heap merges and splits its free room every time).
thread_local std::unique_ptr<char[]> tSpareBuffer;
} // namespace

FolderEntries::FolderEntries(int folder)
    : folder_(folder)
    , buffer_(tSpareBuffer ? std::move(tSpareBuffer)
                           : std::make_unique_for_overwrite<char[]>(kEntriesBuffer))
{
}

FolderEntries::~FolderEntries()
{
    if (!tSpareBuffer)
        tSpareBuffer = std::move(buffer_);
}

const FolderEntries::Entry* FolderEntries::next()
{
    if (at_ == end_) {
        if (ended_)
            return nullptr;
        ssize_t n;
        do
            n = ::getdents64(folder_, buffer_.get(), kEntriesBuffer);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            ended_ = true;
            if (n < 0)
                error_ = lastError();
            return nullptr;
        }
        at_ = 0;
        end_ = std::size_t(n);
    }
    const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
    // Records vary in length: one of 24 bytes at 0 puts the next at 24.
    at_ += entry->d_reclen;
    // The name points into the buffer, so a later refill overwrites it.
    entry_ = {entry->d_name, entry->d_type};
    return &entry_;
}

#else

FolderEntries::FolderEntries(int folder)
    : folder_(folder)
{
    // closedir also closes the stream's descriptor; a duplicate keeps the caller's `folder` open.
    NativeHandle own(::dup(folder));
    if (own)
        listing_.reset(::fdopendir(own.get()));
    if (listing_)
        own.release();
    else
        error_ = lastError();
}

FolderEntries::~FolderEntries() = default;

const FolderEntries::Entry* FolderEntries::next()
{
    if (!listing_)
        return nullptr;
    // Null from readdir means failure only if errno was set, so it is cleared first.
    errno = 0;
    const dirent* entry = ::readdir(listing_.get());
    if (!entry) {
        if (errno != 0)
            error_ = lastError();
        return nullptr;
    }
    entry_ = {entry->d_name, entry->d_type};
    return &entry_;
}

#endif

} // namespace posix

} // namespace kestrim
