#include "copydata.h"

#include "copyrules.h"

#include "seams/seams.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace kestrim::posix {

namespace {

// Moves file data in pieces of CopyPieceSize, the cancel looked at between
// them. The kernel's own copy goes first; a kernel copy that fails or sees no
// data at all (files of /proc claim to be empty) hands over to the next
// way, which carries on from the offsets where it stopped. The plain read
// and write at the end tells which side failed.
class DataCopier {
public:
    DataCopier(int in, int out, CopyMonitor* monitor)
        : in_(in)
        , out_(out)
        , monitor_(monitor)
    {
    }

    // Copies from the current offsets `length` bytes, or to the end of the
    // data when `length` is negative. Stops early where the data ends.
    CopyStatus copy(std::int64_t length)
    {
        while (length != 0) {
            if (monitor_ && monitor_->cancelled)
                return {ECANCELED, false};
            const std::size_t size = pieceSize_.bytes();
            const std::size_t want =
                length < 0 ? size : std::size_t(std::min<std::int64_t>(length, std::int64_t(size)));
            if (seams::beforeReadingPiece)
                seams::beforeReadingPiece();
            CopyStatus status;
            const auto start = CopyPieceSize::Clock::now();
            const ssize_t n = piece(want, status);
            if (status.error)
                return status;
            pieceSize_.took(CopyPieceSize::Clock::now() - start);
            if (n == 0)
                return {0, false, length > 0};
            if (length > 0)
                length -= n;
            if (monitor_)
                monitor_->bytesCopied += n;
            if (seams::afterCopiedPiece)
                seams::afterCopiedPiece();
        }
        return {};
    }

private:
    enum class Way { Kernel, Send, Plain };

    // Answers the bytes moved, 0 at the end of the data.
    ssize_t piece(std::size_t want, CopyStatus& status)
    {
        for (;;) {
            ssize_t n = -1;
            if (way_ == Way::Kernel)
                n = ::copy_file_range(in_, nullptr, out_, nullptr, want, 0);
            else if (way_ == Way::Send)
                n = ::sendfile(out_, in_, nullptr, want);
            else
                return plainPiece(want, status);
            if (n > 0) {
                started_ = true;
                return n;
            }
            if (n == 0 && started_)
                return 0;
            if (n < 0 && errno == EINTR)
                continue;
            way_ = way_ == Way::Kernel && !started_ ? Way::Send : Way::Plain;
        }
    }

    ssize_t plainPiece(std::size_t want, CopyStatus& status)
    {
        if (buffer_.empty())
            buffer_.resize(kBuffer);
        want = std::min(want, kBuffer);
        ssize_t n;
        while ((n = ::read(in_, buffer_.data(), want)) < 0) {
            if (errno != EINTR) {
                status = {errno, true};
                return 0;
            }
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out_, buffer_.data() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                status = {errno, false};
                return 0;
            }
            done += w;
        }
        started_ = true;
        return n;
    }

    static constexpr std::size_t kBuffer = std::size_t(256) << 10;
    int in_;
    int out_;
    CopyMonitor* monitor_;
    Way way_ = Way::Kernel;
    bool started_ = false;
    CopyPieceSize pieceSize_;
    std::vector<char> buffer_; // for the plain way only
};

} // namespace

CopyStatus CopyData(int in, int out, const struct stat& st, CopyMonitor* monitor)
{
    DataCopier copier(in, out, monitor);
    const bool holes =
        st.st_size > 0 && std::int64_t(st.st_blocks) * 512 < std::int64_t(st.st_size);
    if (!holes)
        return copier.copy(-1);
    const off_t size = st.st_size;
    for (off_t at = 0; at < size;) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole up to the end
            if (at == 0 && errno == EINVAL)
                return copier.copy(-1); // the file system cannot tell holes
            return {errno, true};
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return {errno, true};
        hole = std::min(hole, size);
        if (::lseek(in, data, SEEK_SET) < 0)
            return {errno, true};
        if (::lseek(out, data, SEEK_SET) < 0)
            return {errno, false};
        const CopyStatus status = copier.copy(hole - data);
        if (status.error)
            return status;
        // Files of /sys claim a page that they neither hold nor fill: what
        // they answer is all their data.
        if (status.ended)
            return {};
        at = hole;
    }
    if (::ftruncate(out, size) != 0)
        return {errno, false};
    return {};
}

} // namespace kestrim::posix
