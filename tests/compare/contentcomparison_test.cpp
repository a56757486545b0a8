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

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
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
                                             .listedFolderA = a,
                                             .namesB = listingB.names(),
                                             .folderA = a,
                                             .folderB = b,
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
                              .listedFolderA = pairs.a,
                              .namesB = listingB.names(),
                              .folderA = pairs.a,
                              .folderB = pairs.b,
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

// A socket left at `path`, as a program that listened there leaves it.
void createSocket(const Path& path)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_NE(s, -1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
}

// What may stand at a name on one side: data, nothing but a link's text (a
// link that leads nowhere), a FIFO, a socket.
struct Entry {
    enum class Kind { File, DanglingLink, Fifo, Socket } kind;
    std::string text;
};

void create(const Path& path, const Entry& entry)
{
    switch (entry.kind) {
    case Entry::Kind::File:
        std::ofstream(path, std::ios::binary) << entry.text;
        break;
    case Entry::Kind::DanglingLink:
        ASSERT_EQ(::symlink(entry.text.c_str(), path.c_str()), 0);
        break;
    case Entry::Kind::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        break;
    case Entry::Kind::Socket:
        createSocket(path);
        break;
    }
}

// With contents compared, a pair is the same only when its data was read
// and found equal, or when it holds none and both sides are alike: a link
// that leads nowhere is no file of data, whatever its size; a FIFO is no
// empty file. Without contents compared, sizes alone decide as before.
TEST(Contents, APairIsTheSameOnlyWhereItsDataOrItsKindsWereComparedAlike)
{
    using K = Entry::Kind;
    struct Case {
        const char* name;
        Entry a;
        Entry b;
        bool differs;
        bool differsBySize;
    };
    const std::vector<Case> cases = {
        {"file-vs-dangling", {K::File, "1234567"}, {K::DanglingLink, "missing"}, true, false},
        {"dangling-vs-file", {K::DanglingLink, "missing"}, {K::File, "1234567"}, true, false},
        {"dangling-same-text", {K::DanglingLink, "gone/x"}, {K::DanglingLink, "gone/x"}, false,
         false},
        {"dangling-other-text", {K::DanglingLink, "gone/x"}, {K::DanglingLink, "gone/y"}, true,
         false},
        {"looping-same-text", {K::DanglingLink, "looping-same-text"},
         {K::DanglingLink, "looping-same-text"}, false, false},
        {"fifo-vs-fifo", {K::Fifo, ""}, {K::Fifo, ""}, false, false},
        {"fifo-vs-empty", {K::Fifo, ""}, {K::File, ""}, true, false},
        {"empty-vs-fifo", {K::File, ""}, {K::Fifo, ""}, true, false},
        {"socket-vs-socket", {K::Socket, ""}, {K::Socket, ""}, false, false},
        {"socket-vs-fifo", {K::Socket, ""}, {K::Fifo, ""}, true, false},
        {"empty-vs-empty", {K::File, ""}, {K::File, ""}, false, false},
        {"equal-data", {K::File, "1234567"}, {K::File, "1234567"}, false, false},
    };
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    Names differing;
    Names differingBySize;
    for (const Case& c : cases) {
        create(a / c.name, c.a);
        create(b / c.name, c.b);
        if (c.differs)
            differing.push_back(c.name);
        if (c.differsBySize)
            differingBySize.push_back(c.name);
    }
    std::sort(differing.begin(), differing.end());
    for (const unsigned atOnce : {1u, 16u}) {
        SCOPED_TRACE(atOnce);
        ComparisonMonitor monitor;
        const ComparisonResult result = compareWithContents(a, b, atOnce, false, &monitor);
        ASSERT_FALSE(result.failure) << result.failure.path << ": "
                                     << result.failure.reason.message();
        EXPECT_THAT(strings(result.differing), ElementsAreArray(differing));
        EXPECT_EQ(result.inBoth.size(), cases.size());
        EXPECT_EQ(monitor.bytesCompared, monitor.bytesToCompare);
    }
    const ComparisonResult tree =
        CompareTrees({.folderA = a, .folderB = b, .compareContents = true});
    EXPECT_THAT(strings(tree.differing), ElementsAreArray(differing));
    const ComparisonResult sizesOnly = CompareTrees({.folderA = a, .folderB = b});
    EXPECT_THAT(strings(sizesOnly.differing), ElementsAreArray(differingBySize));
}

// Device nodes are the same where they are of one kind and stand for one
// device. None is ever opened: these stand for no device at all, and an
// open would fail.
TEST(Contents, DeviceNodesAreTheSameWhereTheyStandForOneDeviceAndAreNeverOpened)
{
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    const dev_t unused = makedev(240, 7); // numbers kept for local use
    const dev_t other = makedev(240, 8);
    struct Case {
        const char* name;
        mode_t kindA;
        dev_t deviceA;
        mode_t kindB;
        dev_t deviceB;
        bool differs;
    };
    const std::vector<Case> cases = {
        {"block-same", S_IFBLK, unused, S_IFBLK, unused, false},
        {"char-other-number", S_IFCHR, unused, S_IFCHR, other, true},
        {"char-same", S_IFCHR, unused, S_IFCHR, unused, false},
        {"char-vs-block", S_IFCHR, unused, S_IFBLK, unused, true},
    };
    for (const Case& c : cases) {
        if (::mknod((a / c.name).c_str(), c.kindA | 0600, c.deviceA) != 0
            || ::mknod((b / c.name).c_str(), c.kindB | 0600, c.deviceB) != 0)
            GTEST_SKIP() << "device nodes cannot be made here (" << std::strerror(errno)
                         << "): making them needs root";
    }
    const ComparisonResult result = compareWithContents(a, b, 16);
    ASSERT_FALSE(result.failure) << result.failure.path << ": " << result.failure.reason.message();
    EXPECT_THAT(strings(result.differing), ElementsAre("char-other-number", "char-vs-block"));
    EXPECT_THAT(strings(result.inBoth),
                ElementsAre("block-same", "char-other-number", "char-same", "char-vs-block"));
}

// A's file swapped for a FIFO or a folder after the listing, before the
// reading, or once the pair was looked at, just as it is opened: never
// called the same, never waited on, no failure.
TEST(Contents, AFileThatBecomesAnotherKindOfEntryBeforeItIsReadIsDiffering)
{
    const std::string data = randomBytes(std::size_t(1) << 20, 5);
    enum class When { AfterTheListing, AsItIsOpened };
    for (const When when : {When::AfterTheListing, When::AsItIsOpened}) {
        for (const bool intoFolder : {false, true}) {
            SCOPED_TRACE(std::string(when == When::AsItIsOpened ? "as it is opened"
                                                                : "after the listing")
                         + (intoFolder ? ", into a folder" : ", into a FIFO"));
            TempDir dir;
            const Path a = dir.createDirectory("A");
            const Path b = dir.createDirectory("B");
            for (const char* name : {"a-same", "swapped", "z-same"}) {
                dir.createFile(Path("A") / name, data);
                dir.createFile(Path("B") / name, data);
            }
            const auto swap = [&] {
                fs::remove(a / "swapped");
                if (intoFolder)
                    fs::create_directory(a / "swapped");
                else
                    dir.createFifo(Path("A") / "swapped");
            };
            int opened = 0;
            const seams::Scoped<seams::StepHook> hold(
                seams::beforeOpeningPair, [&](const Path& pathA, const std::atomic<bool>&) {
                    ++opened;
                    if (when == When::AsItIsOpened && pathA.filename() == "swapped")
                        swap();
                });
            const DirectoryListing listingA = test::listed(DirectoryListing::Filter::AllFiles, a);
            const DirectoryListing listingB =
                test::listed(DirectoryListing::Filter::PlainFiles, b);
            ComparisonResult result = RunComparison({.namesA = listingA.names(),
                                                     .listedFolderA = a,
                                                     .namesB = listingB.names(),
                                                     .folderA = a,
                                                     .folderB = b,
                                                     .contents = ComparisonInput::Contents::List});
            if (when == When::AfterTheListing)
                swap();
            ComparisonMonitor monitor;
            CompareContents({.folderA = a, .folderB = b, .pairsAtOnce = 1}, result, &monitor);
            ASSERT_FALSE(result.failure) << result.failure.path << ": "
                                         << result.failure.reason.message();
            EXPECT_THAT(strings(result.differing), ElementsAre("swapped"));
            EXPECT_EQ(opened, when == When::AsItIsOpened ? 3 : 2);
            EXPECT_EQ(monitor.bytesCompared, monitor.bytesToCompare);
            EXPECT_EQ(monitor.bytesToCompare, 3 * std::int64_t(data.size()));
        }
    }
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
