#include "fs/filehash.h"

#include "platform.h"

#include "seams/seams.h"

#include <memory>
#include <new>

namespace kestrim {

namespace {

// Pieces as large as the content comparison reads from the page cache at
// its best; each thread keeps its own buffer, in whole pages.
constexpr std::size_t kPiece = std::size_t(512) << 10;
constexpr std::align_val_t kPage{4096};

struct Buffer {
    struct Free {
        void operator()(char* p) const { ::operator delete[](p, kPage); }
    };
    std::unique_ptr<char[], Free> data{static_cast<char*>(::operator new[](kPiece, kPage))};
};

} // namespace

std::optional<Sha256Digest> HashFileData(const TreePath& file, Failure& failure,
                                         const HashWatch& watch)
{
    failure = {};
    const auto fail = [&](std::error_code reason) -> std::optional<Sha256Digest> {
        failure = {Failure::Step::ReadContents, file.joined(), reason};
        return std::nullopt;
    };
    const auto stopped = [&] {
        return watch.cancelled && watch.cancelled->load(std::memory_order_relaxed);
    };
    if (stopped())
        return fail(std::make_error_code(std::errc::operation_canceled));
    platform::FileToRead opened;
    if (const std::error_code reason = platform::OpenToRead(file, opened))
        return fail(reason);
    if (!opened.regular) {
        // A link that leads nowhere is a file to a listing, with no data;
        // anything else is no file to be read.
        platform::EntryToCompare entry;
        if (const std::error_code reason = platform::LookAtEntry(file, entry))
            return fail(reason);
        if (entry.kind == platform::EntryToCompare::Kind::Link)
            return std::nullopt;
        return fail(make_error_code(FileErrc::NotRegularFile));
    }

    thread_local Buffer buffer;
    thread_local platform::Sha256 sha;
    if (const std::error_code reason = sha.start())
        return fail(reason);
    for (;;) {
        if (stopped())
            return fail(std::make_error_code(std::errc::operation_canceled));
        if (seams::beforeHashingPiece)
            seams::beforeHashingPiece(file.joined(),
                                      watch.cancelled ? *watch.cancelled : seams::neverCancelled);
        std::size_t got = 0;
        if (const std::error_code reason =
                platform::ReadPiece(opened.handle, buffer.data.get(), kPiece, got))
            return fail(reason);
        if (got == 0)
            break;
        if (const std::error_code reason = sha.add(buffer.data.get(), got))
            return fail(reason);
        if (watch.bytes)
            watch.bytes->fetch_add(std::int64_t(got), std::memory_order_relaxed);
        if (got < kPiece)
            break;
    }
    // Written to while it was read: what was hashed is no state the file
    // was ever in.
    SourceStamp after;
    if (const std::error_code reason = platform::StampOf(opened.handle, after))
        return fail(reason);
    if (after != opened.stamp)
        return fail(make_error_code(FileErrc::SourceChanged));
    Sha256Digest digest{};
    if (const std::error_code reason = sha.finish(digest))
        return fail(reason);
    return digest;
}

} // namespace kestrim
