#include "contentcomparison.h"

#include "compare/treecomparison.h"
#include "fs/directorylisting.h"
#include "seams/seams.h"
#include "support/tempdir.h"
#include "twofolders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/faultmount.h"
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kestrim;
using kestrim::test::Names;
using kestrim::test::TempDir;
using kestrim::test::strings;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// Writes `byte` at `offset` of the file at `path`, which stays as long.
void putByte(const Path& path, std::int64_t offset, char byte)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.put(byte);
}

// The names of A's files whose data a run reads, as it reads them.
class ReadsSeen {
public:
    ReadsSeen()
        : seam_(seams::beforeComparingPiece, [this](const Path& a, const std::atomic<bool>&) {
            const std::lock_guard lock(mutex_);
            names_.insert(test::nameText(a.filename()));
        })
    {
    }

    Names names() const
    {
        const std::lock_guard lock(mutex_);
        return {names_.begin(), names_.end()};
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> names_;
    seams::Scoped<seams::StepHook> seam_;
};

// A comparison of the files of two folders, their contents compared with
// `pairsAtOnce` pairs read at once (0: as the storage says).
ComparisonResult compareWithContents(const Path& a, const Path& b, unsigned pairsAtOnce = 0,
                                     bool compareTimes = false,
                                     ComparisonMonitor* monitor = nullptr)
{
    const DirectoryListing listingA = test::listed(DirectoryListing::Filter::AllFiles, a);
    const DirectoryListing listingB = test::listed(DirectoryListing::Filter::PlainFiles, b);
    ComparisonResult result = RunComparison({.namesA = listingA.names(),
                                             .listingPathA = a,
                                             .namesB = listingB.names(),
                                             .textA = a,
                                             .textB = b,
                                             .compareTimes = compareTimes,
                                             .contents = ComparisonInput::Contents::List},
                                            monitor);
    CompareContents({.folderA = a, .folderB = b, .pairsAtOnce = pairsAtOnce}, result, monitor);
    return result;
}

constexpr std::size_t kLarge = (std::size_t(3) << 20) + 17;

// Pairs of every kind that a comparison of contents tells apart, and the
// names of A's files it reads.
struct Pairs {
    explicit Pairs(const TempDir& dir)
        : a(dir.createDirectory("A"))
        , b(dir.createDirectory("B"))
    {
        const std::string large = randomBytes(kLarge, 1);
        std::string lastDiffers = large;
        lastDiffers.back() ^= 1;
        const auto both = [&](const std::string& name, const std::string& inA,
                              const std::string& inB) {
            dir.createFile(Path("A") / name, inA);
            dir.createFile(Path("B") / name, inB);
        };
        both("equal-small", "hello", "hello");
        both("equal-large", large, large);
        both("first-byte", "Xello", "hello");
        both("last-byte", large, lastDiffers);
        both("size", "ab", "abc");
        both("empty", "", "");
        dir.createFile(Path("A") / "only-a", "x");
        // 64 MiB, nearly all of it a hole, with one byte in the middle
        // that differs.
        for (const char* side : {"A", "B"})
            test::setSize(dir.createFile(Path(side) / "sparse"), std::int64_t(64) << 20);
        putByte(b / "sparse", std::int64_t(32) << 20, 'x');
        // One file on both sides.
        dir.createFile(Path("A") / "linked", large);
        fs::create_hard_link(a / "linked", b / "linked");
#ifndef _WIN32
        // A reading that opened a FIFO would wait for a writer for ever.
        dir.createFifo(Path("A") / "fifo");
        dir.createFifo(Path("B") / "fifo");
#endif
    }

    Path a;
    Path b;
    const Names differing = {"first-byte", "last-byte", "size", "sparse"};
    const Names read = {"equal-large", "equal-small", "first-byte", "last-byte", "sparse"};
};

TEST(Contents, OnlyPairsThatMayStillBeEqualAreReadAndThoseThatDifferAreDiffering)
{
    TempDir dir;
    const Pairs pairs(dir);
    for (const unsigned atOnce : {1u, 3u, 16u}) {
        SCOPED_TRACE(atOnce);
        const ReadsSeen reads;
        ComparisonMonitor monitor;
        const ComparisonResult result = compareWithContents(pairs.a, pairs.b, atOnce, false,
                                                            &monitor);
        EXPECT_FALSE(result.failure) << result.failure.reason.message();
        EXPECT_THAT(strings(result.differing), ElementsAreArray(pairs.differing));
        EXPECT_THAT(strings(result.onlyInA), ElementsAre("only-a"));
        EXPECT_THAT(reads.names(), ElementsAreArray(pairs.read));
        EXPECT_THAT(result.toRead, IsEmpty());
        // Every pair to read counts its size once, read to the end or not.
        const std::int64_t toCompare = 2 * std::int64_t(kLarge) + 5 + 5 + (std::int64_t(64) << 20)
                                       + std::int64_t(kLarge);
        EXPECT_EQ(monitor.bytesToCompare, toCompare);
        EXPECT_EQ(monitor.bytesCompared, toCompare);
    }
    // The run that compares its contents itself, and a walk over the two
    // folders as trees, find the same.
    const ComparisonResult flat = [&] {
        const DirectoryListing listingA =
            test::listed(DirectoryListing::Filter::AllFiles, pairs.a);
        const DirectoryListing listingB =
            test::listed(DirectoryListing::Filter::PlainFiles, pairs.b);
        return RunComparison({.namesA = listingA.names(),
                              .listingPathA = pairs.a,
                              .namesB = listingB.names(),
                              .textA = pairs.a,
                              .textB = pairs.b,
                              .contents = ComparisonInput::Contents::Compare});
    }();
    EXPECT_THAT(strings(flat.differing), ElementsAreArray(pairs.differing));
    const ComparisonResult tree =
        CompareTrees({.folderA = pairs.a, .folderB = pairs.b, .compareContents = true});
    EXPECT_THAT(strings(tree.differing), ElementsAreArray(pairs.differing));
    // Without the option nothing is read, and only the sizes differ.
    const ReadsSeen reads;
    const ComparisonResult sizesOnly =
        CompareTrees({.folderA = pairs.a, .folderB = pairs.b});
    EXPECT_THAT(strings(sizesOnly.differing), ElementsAre("size"));
    EXPECT_THAT(reads.names(), IsEmpty());
}

// In a walk, B's file of a pair is read under B's own names: a folder and a
// file whose names are composed otherwise than A's, paired with them.
TEST(Contents, AWalkReadsBsFileUnderBsOwnNames)
{
    TempDir dir;
    const std::string nfd = "\xe3\x82\xab\xe3\x82\x99"; // カ + combining dakuten
    const std::string nfc = "\xe3\x82\xac";             // ガ
    const auto utf8 = [](const std::string& text) {
        return Path(std::u8string(text.begin(), text.end()));
    };
    dir.createDirectory("A");
    dir.createDirectory("B");
    dir.createDirectory(Path("A") / utf8(nfd));
    dir.createDirectory(Path("B") / utf8(nfc));
    dir.createFile(Path("A") / utf8(nfd) / "x", "abc");
    dir.createFile(Path("B") / utf8(nfc) / "x", "abd");
    dir.createFile(Path("A") / utf8(nfd) / "y", "same");
    dir.createFile(Path("B") / utf8(nfc) / "y", "same");
    dir.createFile(Path("A") / utf8(nfd + ".txt"), "abc");
    dir.createFile(Path("B") / utf8(nfc + ".txt"), "abd");
    const ComparisonResult result =
        CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .compareContents = true});
    ASSERT_FALSE(result.failure) << result.failure.path << ": " << result.failure.reason.message();
    const std::string sep(1, PathSeparator);
    EXPECT_THAT(strings(result.differing), ElementsAre(nfd + ".txt", nfd + sep + "x"));
    EXPECT_THAT(strings(result.inBoth), ElementsAre(nfd + ".txt", nfd + sep + "x", nfd + sep + "y"));
}

// A file written to while it is read is never called equal: its data is
// not the one its size was compared for.
TEST(Contents, AFileThatGrowsWhileItIsReadIsDiffering)
{
    TempDir dir;
    const std::string data = randomBytes(std::size_t(4) << 20, 2);
    dir.createDirectory("A");
    dir.createDirectory("B");
    dir.createFile(Path("A") / "growing", data);
    dir.createFile(Path("B") / "growing", data);
    dir.createFile(Path("A") / "still", data);
    dir.createFile(Path("B") / "still", data);
    std::atomic<bool> grown{false};
    const seams::Scoped<seams::StepHook> grow(
        seams::beforeComparingPiece, [&](const Path& a, const std::atomic<bool>&) {
            if (a.filename() == "growing" && !grown.exchange(true))
                std::ofstream(dir / "B" / "growing", std::ios::binary | std::ios::app) << "more";
        });
    const ComparisonResult result = compareWithContents(dir / "A", dir / "B", 1);
    EXPECT_FALSE(result.failure);
    EXPECT_TRUE(grown);
    EXPECT_THAT(strings(result.differing), ElementsAre("growing"));
}

// A cancel in the middle of a large pair stops the reading there; the
// differing files before it are kept, and names and sizes stay compared.
TEST(Contents, ACancelInTheMiddleOfALargePairStopsThere)
{
    TempDir dir;
    const std::string large = randomBytes(std::size_t(32) << 20, 3);
    dir.createDirectory("A");
    dir.createDirectory("B");
    for (const char* side : {"A", "B"}) {
        dir.createFile(Path(side) / "a-equal", "same");
        dir.createFile(Path(side) / "b-large", large);
        dir.createFile(Path(side) / "c-equal", "same");
    }
    dir.createFile(Path("A") / "a-size", "1");
    dir.createFile(Path("B") / "a-size", "12");
    dir.createFile(Path("A") / "d-size", "1");
    dir.createFile(Path("B") / "d-size", "12");
    ComparisonMonitor monitor;
    int pieces = 0;
    const seams::Scoped<seams::StepHook> cancel(
        seams::beforeComparingPiece, [&](const Path& a, const std::atomic<bool>&) {
            if (a.filename() == "b-large" && ++pieces == 2)
                monitor.cancelled = true;
        });
    const ComparisonResult result = compareWithContents(dir / "A", dir / "B", 1, false, &monitor);
    EXPECT_EQ(result.failure.step, Failure::Step::ReadContents);
    EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
    EXPECT_EQ(result.failure.path, dir / "A" / "b-large");
    EXPECT_EQ(pieces, 2);
    EXPECT_THAT(strings(result.differing), ElementsAre("a-size"));
    EXPECT_THAT(strings(result.inBoth),
                ElementsAre("a-equal", "a-size", "b-large", "c-equal", "d-size"));
    EXPECT_LT(monitor.bytesCompared, std::int64_t(large.size()));
}

// A cancel seen while a pair's last piece is read ends the reading at that
// pair: its files are not asked for their statuses once more, and the pair
// is not taken for compared; no later pair is opened.
TEST(Contents, ACancelDuringAPairsLastPieceEndsTheReadingAtThatPair)
{
    TempDir dir;
    dir.createDirectory("A");
    dir.createDirectory("B");
    for (const char* side : {"A", "B"}) {
        for (const char* name : {"a-equal", "b-equal", "c-equal"})
            dir.createFile(Path(side) / name, "same");
    }
    ComparisonMonitor monitor;
    std::vector<std::string> read;
    const seams::Scoped<seams::StepHook> cancel(
        seams::beforeComparingPiece, [&](const Path& a, const std::atomic<bool>&) {
            read.push_back(test::nameText(a.filename()));
            if (a.filename() == "b-equal")
                monitor.cancelled = true;
        });
    const ComparisonResult result = compareWithContents(dir / "A", dir / "B", 1, false, &monitor);
    EXPECT_EQ(result.failure.step, Failure::Step::ReadContents);
    EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
    EXPECT_EQ(result.failure.path, dir / "A" / "b-equal");
    EXPECT_THAT(read, ElementsAre("a-equal", "b-equal"));
    EXPECT_THAT(strings(result.differing), IsEmpty());
}

#ifndef _WIN32

// Files that cannot be equal are never opened: an unreadable one is no
// failure there. A pair that may be equal is read, and one that cannot be
// read is a failure that names it.
TEST(Contents, FilesThatCannotBeEqualAreNeverOpened)
{
    const auto compare = [](const Path& root) {
        const ComparisonResult never =
            compareWithContents(root / "never-A", root / "never-B", 0, true);
        EXPECT_FALSE(never.failure) << never.failure.path << ": "
                                    << never.failure.reason.message();
        EXPECT_THAT(strings(never.differing), ElementsAre("size", "time"));
        const ComparisonResult read = compareWithContents(root / "read-A", root / "read-B");
        EXPECT_EQ(read.failure.step, Failure::Step::ReadContents);
        EXPECT_EQ(read.failure.path, root / "read-B" / "locked");
        EXPECT_EQ(read.failure.reason, std::errc::permission_denied);
    };
    if (const auto folder = test::unprivilegedFolder()) {
        compare(*folder);
        return;
    }
    TempDir dir;
    for (const char* folder : {"never-A", "never-B", "read-A", "read-B"})
        dir.createDirectory(folder);
    std::vector<Path> locked;
    const auto both = [&](const std::string& pair, const std::string& name,
                          const std::string& inA, const std::string& inB,
                          std::int64_t timeB = 1'000'000) {
        locked.push_back(dir.createFile(Path(pair + "-A") / name, inA, 1'000'000));
        locked.push_back(dir.createFile(Path(pair + "-B") / name, inB, timeB));
    };
    both("never", "size", "ab", "abc");
    both("never", "time", "ab", "ab", 2'000'000);
    both("never", "empty", "", "");
    locked.push_back(dir.createFile(Path("never-A") / "only-a", "x"));
    dir.createFile(Path("read-A") / "locked", "abc");
    locked.push_back(dir.createFile(Path("read-B") / "locked", "abc"));
    for (const Path& path : locked)
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (::geteuid() != 0)
        compare(dir.path());
    else
        EXPECT_EQ(test::rerunWithoutPrivilege(dir.path()), 0);
}

// A read that fails (a bad sector of a disk) is a failure with the file's
// path; with several pairs read at once, the earliest pair's.
TEST(Contents, AReadThatFailsIsAFailureOfTheEarliestPair)
{
    const test::FaultMount mount(0);
    if (!mount.mounted())
        GTEST_SKIP() << mount.whyNot();
    TempDir dir;
    const std::string data = randomBytes(std::size_t(1) << 20, 4);
    fs::create_directory(mount.path() / "A");
    dir.createDirectory("B");
    for (const char* name : {"a-equal", "eio-1", "eio-2", "z-equal"}) {
        std::ofstream(mount.path() / "A" / name, std::ios::binary) << data;
        dir.createFile(Path("B") / name, data);
    }
    dir.createFile(Path("B") / "0-size", "1");
    std::ofstream(mount.path() / "A" / "0-size", std::ios::binary) << "12";
    for (const unsigned atOnce : {1u, 16u}) {
        SCOPED_TRACE(atOnce);
        const ComparisonResult result = compareWithContents(mount.path() / "A", dir / "B", atOnce);
        EXPECT_EQ(result.failure.step, Failure::Step::ReadContents);
        EXPECT_EQ(result.failure.path, mount.path() / "A" / "eio-1");
        EXPECT_EQ(result.failure.reason, std::errc::io_error);
        EXPECT_THAT(strings(result.differing), ElementsAre("0-size"));
    }
}

#endif

} // namespace
