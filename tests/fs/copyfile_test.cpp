#include "copyrules.h"

#include "fs/filecontents.h"
#include "fs/fileservices.h"
#include "seams/seams.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/faultmount.h"
#include "support/unprivileged.h"

#include <sys/inotify.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

using namespace kestrim;
using kestrim::test::readFile;
using kestrim::test::setModified;
using kestrim::test::TempDir;
using ::testing::UnorderedElementsAreArray;
using Op = Failure::Step;

namespace {

// Every name in a folder, to see that no temporary file stayed behind.
std::vector<std::string> entriesOf(const Path& folder)
{
    return kestrim::test::entryNames(folder);
}

#ifndef _WIN32
struct stat lstatOf(const Path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}
#endif

// Bytes that no run of one value could stand for.
std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

} // namespace

// The clean-up of a run removes what has a temporary name: every name that
// a copy draws must have it, and a user's file of a near form must not, nor
// one of the eight-character form that earlier versions drew.
TEST(TemporaryName, CopiesDrawNamesThatOnlyTheyHave)
{
    for (int i = 0; i < 1000; ++i) {
        const Path::string_type name = NewTemporaryName();
        ASSERT_TRUE(IsTemporaryName(name)) << Path(name);
    }
    const Path::string_type drawn = NewTemporaryName();
    const std::string real(drawn.begin(), drawn.end());
    std::string otherCheck = real;
    otherCheck[otherCheck.size() - 5] = otherCheck[otherCheck.size() - 5] == 'a' ? 'b' : 'a';
    std::string otherRandom = real;
    otherRandom[9] = otherRandom[9] == 'a' ? 'b' : 'a';
    const std::string cases[] = {".kestrim-", ".kestrim-abcd1234", ".kestrim-a1b2c3d4",
                                 ".kestrim-backup01", ".kestrim-settings", otherCheck, otherRandom,
                                 real.substr(0, real.size() - 4), real.substr(1), real + "x"};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsTemporaryName(Path::string_type(name.begin(), name.end())));
    }
    std::string upper = real;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(IsTemporaryName(Path::string_type(upper.begin(), upper.end())));
}

#ifndef _WIN32
// POSIX links and permission bits at the target; Windows has its own cases.
TEST(CopyFile, WritesContentAndTimeOverWhateverStandsAtTheTarget)
{
    TempDir dir;
    const std::string content = patterned(300'000);
    const Path source = dir.createFile("source.bin", content);
    setModified(source, 1'234'567'890, 123'456'789);
    const Path outside = dir.createFile("outside.txt", "not to be touched");
    const Path linkedSource = dir.createSymlink("linked-source", source);

    struct Case {
        const char* what;
        std::function<void(const Path& target)> prepare;
        Path source;
    };
    const Case cases[] = {
        {"no target yet", [](const Path&) {}, source},
        {"an older file", [](const Path& t) { std::ofstream(t) << "old content, longer than nothing"; },
         source},
        {"a read-only file", [](const Path& t) { std::ofstream(t) << "old"; ::chmod(t.c_str(), 0444); },
         source},
        {"a link to a file outside",
         [&](const Path& t) { ASSERT_EQ(::symlink(outside.c_str(), t.c_str()), 0); }, source},
        {"a dangling link",
         [&](const Path& t) { ASSERT_EQ(::symlink((dir / "gone").c_str(), t.c_str()), 0); }, source},
        {"no target, source through a link", [](const Path&) {}, linkedSource},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Path folder = dir.createDirectory("out" + std::to_string(n++));
        const Path target = folder / "copy.bin";
        c.prepare(target);

        EXPECT_FALSE(CopyFile(c.source, target));

        const struct stat st = lstatOf(target);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(readFile(target), content);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'234'567'890);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
        EXPECT_THAT(entriesOf(folder), UnorderedElementsAreArray({"copy.bin"}));
    }
    EXPECT_EQ(readFile(outside), "not to be touched");
    EXPECT_EQ(readFile(source), content);
}

#endif

TEST(CopyFile, TakesLongAndUndecodableNames)
{
    TempDir dir;
    std::vector<Path> names = {std::string(255, 'n'), u8"日本語の名前.txt"};
#ifndef _WIN32
    names.push_back("\x83\x65\x83\x4c\x83\x58\x83\x67.txt"); // Shift-JIS bytes
#endif
    const Path out = dir.createDirectory("out");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Path& name = names[i];
        SCOPED_TRACE(i);
        const std::string content = "content " + std::to_string(i);
        const Path source = dir.createFile(name, content);
        // Replacing matters too: the temporary name must fit beside a long one.
        dir.createFile(Path("out") / name, "old");
        EXPECT_FALSE(CopyFile(source, out / name));
        EXPECT_EQ(readFile(out / name), content);
    }
    EXPECT_EQ(entriesOf(out).size(), names.size());
}

#ifndef _WIN32
// Files of /proc, hard links, POSIX links, FIFOs and sockets: POSIX only.
TEST(CopyFile, ReadsToTheEndOfTheDataNotTheClaimedSize)
{
    // Files of /proc claim a size of 0, those of /sys a page with no blocks
    // (which looks like a hole); both have content of another length.
    TempDir dir;
    for (const Path source : {"/proc/version", "/sys/devices/system/cpu/online"}) {
        SCOPED_TRACE(source);
        const auto expected = readFile(source);
        ASSERT_TRUE(expected && !expected->empty());
        EXPECT_FALSE(CopyFile(source, dir / "copy"));
        EXPECT_EQ(readFile(dir / "copy"), expected);
    }
}

TEST(CopyFile, CopyOntoItselfLeavesTheFileIntact)
{
    TempDir dir;
    const Path folder = dir.createDirectory("a");
    const std::string content = patterned(100'000);
    const Path file = dir.createFile("a/file.bin", content, 1'000'000'000);
    const Path other = dir.createDirectory("b");
    ASSERT_EQ(::link(file.c_str(), (other / "file.bin").c_str()), 0);
    dir.createSymlink("a-link", folder);
    dir.createDirectory("c");
    dir.createSymlink("c/file.bin", file);

    struct Case {
        const char* what;
        Path source;
        Path target;
    };
    const Case cases[] = {
        {"the same path", file, file},
        {"another spelling", file, dir / "a/./file.bin"},
        {"a hard link", file, other / "file.bin"},
        {"a hard link as source", other / "file.bin", file},
        {"a linked folder", dir / "a-link/file.bin", file},
        {"a link at the target", file, dir / "c/file.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(CopyFile(c.source, c.target));
        EXPECT_EQ(readFile(file), content);
        EXPECT_EQ(readFile(c.target), content);
        Failure failure;
        EXPECT_EQ(FileModified(file, failure), 1'000'000'000);
        EXPECT_THAT(entriesOf(folder), UnorderedElementsAreArray({"file.bin"}));
    }

    // A link copied onto its own name stays the link it is.
    const Path link = dir.createSymlink("c/self", file);
    for (const Path& target : {link, dir / "c/./self"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(CopyFile(link, target));
        EXPECT_TRUE(S_ISLNK(lstatOf(link).st_mode));
        EXPECT_EQ(readFile(file), content);
    }
}

TEST(CopyFile, RefusesASourceThatIsNoRegularFileWithoutWaiting)
{
    TempDir dir;
    const Path fifo = dir.createFifo("pipe");
    const Path socketPath = dir / "socket";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const Path folder = dir.createDirectory("folder");
    const Path out = dir.createDirectory("out");

    struct Case {
        Path source;
        std::error_code code;
    };
    const Case cases[] = {
        {fifo, FileErrc::NotRegularFile},
        {socketPath, FileErrc::NotRegularFile},
        {"/dev/null", FileErrc::NotRegularFile},
        {folder, std::make_error_code(std::errc::is_a_directory)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Path target = out / "target";
        std::ofstream(target) << "old";
        const Failure error = CopyFile(c.source, target);
        EXPECT_EQ(error.step, Op::ReadSource);
        EXPECT_EQ(error.path, c.source);
        EXPECT_EQ(error.reason, c.code);
        EXPECT_EQ(readFile(target), "old");
        EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"target"}));
    }
    ::close(sock);
}
#endif

TEST(CopyFile, FailuresNameTheStepAndPathAndKeepTheOldTarget)
{
    TempDir dir;
    const Path source = dir.createFile("source.txt", "new");
    const Path out = dir.createDirectory("out");
    const Path old = dir.createFile("out/kept.txt", "old");
    dir.createFile("plain", "x");
    dir.createDirectory("out/folder");

    struct Case {
        const char* what;
        Path source;
        Path target;
        Op operation;
        std::errc code;
    };
    const Case cases[] = {
        {"missing source", dir / "missing.txt", old, Op::ReadSource, std::errc::no_such_file_or_directory},
        {"target folder missing", source, dir / "none/kept.txt", Op::WriteTarget,
         std::errc::no_such_file_or_directory},
        {"target folder is a file", source, dir / "plain/kept.txt", Op::WriteTarget,
         std::errc::not_a_directory},
        {"target is a folder", source, out / "folder", Op::WriteTarget, std::errc::is_a_directory},
        {"target name too long", source, out / std::string(256, 'n'), Op::WriteTarget,
         std::errc::filename_too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Failure error = CopyFile(c.source, c.target);
        EXPECT_EQ(error.step, c.operation);
        EXPECT_EQ(error.path, c.operation == Op::ReadSource ? c.source : c.target);
        EXPECT_EQ(error.reason, c.code);
        EXPECT_EQ(readFile(old), "old");
        EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"kept.txt", "folder"}));
    }
}

TEST(CopyPieceSize, GrowsWhileQuickShrinksWhenSlowWithinItsBounds)
{
    using std::chrono::milliseconds;
    constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;
    struct Step {
        milliseconds took;
        std::size_t next;
    };
    const Step steps[] = {
        {milliseconds(1), 128 * KiB}, {milliseconds(24), 256 * KiB}, {milliseconds(0), 512 * KiB},
        {milliseconds(1), 1 * MiB},   {milliseconds(1), 2 * MiB},    {milliseconds(1), 4 * MiB},
        {milliseconds(1), 8 * MiB},   {milliseconds(1), 8 * MiB}, // no larger
        {milliseconds(25), 8 * MiB},  {milliseconds(100), 8 * MiB}, // neither quick nor slow
        {milliseconds(101), 4 * MiB}, {milliseconds(60), 4 * MiB},  {milliseconds(24), 8 * MiB},
        {milliseconds(500), 4 * MiB}, {milliseconds(500), 2 * MiB}, {milliseconds(500), 1 * MiB},
        {milliseconds(500), 512 * KiB}, {milliseconds(500), 256 * KiB},
        {milliseconds(500), 128 * KiB}, {milliseconds(500), 64 * KiB},
        {milliseconds(500), 64 * KiB}, // no smaller
    };
    CopyPieceSize size;
    EXPECT_EQ(size.bytes(), 64 * KiB);
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        size.took(step.took);
        EXPECT_EQ(size.bytes(), step.next);
    }
}

// A read that does not come back for a while (a share that stops answering)
// ends the copy as soon as it returns when the copy was cancelled
// meanwhile: no other piece is read, the temporary file goes and the old
// target stays whole. Pieces start small, so the read held is early in the
// file.
TEST(CopyFile, CancelDuringAHeldReadEndsTheCopyOnceTheReadReturns)
{
    TempDir dir;
    const std::size_t size = 8 << 20;
    const Path source = dir.createFile("source.bin", patterned(size));
    const Path out = dir.createDirectory("out");
    const std::string old = patterned(100'000);
    const Path target = dir.createFile("out/target.bin", old);
    CopyMonitor monitor;
    constexpr int kHeldRead = 3;
    std::mutex mutex;
    std::condition_variable changed;
    int reads = 0;
    bool released = false;
    const seams::Scoped seam(seams::beforeReadingPiece, std::function<void()>([&] {
        std::unique_lock lock(mutex);
        if (++reads != kHeldRead)
            return;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }));

    Failure error;
    std::thread copy([&] { error = CopyFile(source, target, &monitor); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reads == kHeldRead; });
    }
    monitor.cancelled = true;
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    copy.join();

    EXPECT_EQ(error.step, Op::WriteTarget);
    EXPECT_EQ(error.path, target);
    EXPECT_EQ(error.reason, std::errc::operation_canceled);
    EXPECT_EQ(reads, kHeldRead);
    // The held read was carried out; the pieces before it were small.
    EXPECT_GT(monitor.bytesCopied, 0);
    EXPECT_LE(monitor.bytesCopied, (64 + 128 + 256) << 10);
    EXPECT_TRUE(readFile(target) == old);
    EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"target.bin"}));
}

#ifndef _WIN32
// Mounts, setpriv, seams of the POSIX copy and permission bits: POSIX only.

// A small file system of its own, `size` big.
class CopyFileOnTmpfs : public ::testing::Test {
protected:
    explicit CopyFileOnTmpfs(const char* size = "size=64m")
        : size_(size)
    {
    }

    void SetUp() override
    {
        disk = dir.createDirectory("disk");
        if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size_) != 0) {
            const int error = errno;
            if (error == EPERM) {
                GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(error);
            }
            FAIL() << "mount tmpfs: " << std::strerror(error);
        }
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted) {
            EXPECT_EQ(::umount2(disk.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }

    TempDir dir;
    Path disk;
    bool mounted = false;

private:
    const char* size_;
};

// One the copy fills up.
class CopyFileOnFullDisk : public CopyFileOnTmpfs {
protected:
    CopyFileOnFullDisk()
        : CopyFileOnTmpfs("size=1m")
    {
    }
};

TEST_F(CopyFileOnFullDisk, LeavesTheOldTargetWholeAndSaysTheDiskIsFull)
{
    const std::string old = patterned(200'000);
    const Path target = disk / "data.bin";
    std::ofstream(target, std::ios::binary) << old;
    const Path source = dir.createFile("data.bin", patterned(3 << 20));

    const Failure error = CopyFile(source, target);

    EXPECT_EQ(error.step, Op::WriteTarget);
    EXPECT_EQ(error.path, target);
    EXPECT_EQ(error.reason, std::errc::no_space_on_device);
    EXPECT_EQ(readFile(target), old);
    EXPECT_THAT(entriesOf(disk), UnorderedElementsAreArray({"data.bin"}));
}

// Root reads every file whatever its permission bits, so this case runs
// once more under setpriv, without the capabilities that let it.
TEST(CopyFileWithoutPrivilege, UnreadableSourceFailsAndKeepsTheTarget)
{
    auto copyLocked = [](const Path& folder) {
        const Failure error = CopyFile(folder / "locked.txt", folder / "out/locked.txt");
        EXPECT_EQ(error.step, Op::ReadSource);
        EXPECT_EQ(error.path, folder / "locked.txt");
        EXPECT_EQ(error.reason, std::errc::permission_denied);
    };
    if (const auto folder = test::unprivilegedFolder()) {
        copyLocked(*folder);
        return;
    }

    TempDir dir;
    const Path locked = dir.createFile("locked.txt", "secret");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    dir.createDirectory("out");
    const Path target = dir.createFile("out/locked.txt", "old");

    if (::geteuid() != 0) {
        copyLocked(dir.path());
    } else {
        ASSERT_EQ(test::rerunWithoutPrivilege(dir.path()), 0)
            << "the copy without privilege did not fail as it should";
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_THAT(entriesOf(dir / "out"), UnorderedElementsAreArray({"locked.txt"}));
}

// A file mounted over the target's name cannot be renamed over: the last
// step fails after the whole copy was written.
TEST(CopyFile, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile)
{
    TempDir dir;
    const Path source = dir.createFile("source.txt", "new");
    const Path out = dir.createDirectory("out");
    const Path mounted = dir.createFile("mounted.txt", "mounted");
    const Path target = dir.createFile("out/target.txt", "old");
    if (::mount(mounted.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        const int error = errno;
        if (error == EPERM) {
            GTEST_SKIP() << "a bind mount needs root: " << std::strerror(error);
        }
        FAIL() << "bind mount: " << std::strerror(error);
    }

    const Failure error = CopyFile(source, target);

    EXPECT_EQ(error.step, Op::WriteTarget);
    EXPECT_EQ(error.path, target);
    EXPECT_EQ(error.reason, std::errc::device_or_resource_busy);
    EXPECT_EQ(readFile(target), "mounted");
    EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"target.txt"}));
    EXPECT_EQ(::umount2(target.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    EXPECT_EQ(readFile(target), "old");
}

// Where the file system has no locks the copy goes on without one; where
// the lock fails otherwise, the copy fails and leaves no temporary file.
TEST(CopyFile, LockOfTheTemporaryFileFailingLeavesNoTemporaryFile)
{
    struct Case {
        int error;
        bool copies;
    };
    const Case cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {EIO, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        TempDir dir;
        const Path source = dir.createFile("source.txt", "new");
        const Path out = dir.createDirectory("out");
        seams::lockTemporaryFile = [&] { return c.error; };
        const Failure error = CopyFile(source, out / "target.txt");
        seams::lockTemporaryFile = nullptr;

        if (c.copies) {
            EXPECT_FALSE(error);
            EXPECT_EQ(readFile(out / "target.txt"), "new");
            EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"target.txt"}));
        } else {
            EXPECT_EQ(error.step, Op::WriteTarget);
            EXPECT_EQ(error.reason, std::errc::io_error);
            EXPECT_TRUE(entriesOf(out).empty());
        }
    }
}

namespace {

// Runs `step` after the copy has written its first piece of data, once.
class AfterFirstPiece {
public:
    explicit AfterFirstPiece(std::function<void()> step)
    {
        seams::afterCopiedPiece = [this, step = std::move(step)] {
            if (!done_) {
                done_ = true;
                step();
            }
        };
    }
    ~AfterFirstPiece() { seams::afterCopiedPiece = nullptr; }
    bool done() const { return done_; }

private:
    bool done_ = false;
};

} // namespace

TEST(CopyFile, SourceChangedWhileCopiedFailsAndKeepsTheTarget)
{
    TempDir dir;
    const std::string content = patterned((20 << 20) + 1); // three pieces
    const Path out = dir.createDirectory("out");
    const Path target = dir.createFile("out/target.bin", "old");

    struct Case {
        const char* what;
        std::function<void(const Path& source)> change;
    };
    const Case cases[] = {
        {"truncated", [](const Path& s) { ASSERT_EQ(::truncate(s.c_str(), 1 << 20), 0); }},
        {"grown", [](const Path& s) { std::ofstream(s, std::ios::app) << "more"; }},
        // Same size, and the old modification time put back: only the
        // change time tells.
        {"overwritten in place, time put back",
         [](const Path& s) {
             struct stat st = lstatOf(s);
             {
                 std::fstream f(s, std::ios::in | std::ios::out | std::ios::binary);
                 f.seekp(-5, std::ios::end);
                 f << "fresh";
             }
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, s.c_str(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Path source = dir.createFile("source.bin", content, 1'500'000'000);
        AfterFirstPiece hook([&] { c.change(source); });

        const Failure error = CopyFile(source, target);

        EXPECT_TRUE(hook.done());
        EXPECT_EQ(error.step, Op::ReadSource);
        EXPECT_EQ(error.path, source);
        EXPECT_EQ(error.reason, FileErrc::SourceChanged);
        EXPECT_TRUE(readFile(target) == "old"); // no dump of 20 MiB
        EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"target.bin"}));
    }
}

TEST(CopyFile, CancelStopsBetweenPiecesAndKeepsTheTarget)
{
    TempDir dir;
    const Path source = dir.createFile("source.bin", patterned(20 << 20));
    const Path out = dir.createDirectory("out");
    const Path target = dir.createFile("out/target.bin", "old");
    CopyMonitor monitor;
    AfterFirstPiece hook([&] { monitor.cancelled = true; });

    const Failure error = CopyFile(source, target, &monitor);

    EXPECT_EQ(error.step, Op::WriteTarget);
    EXPECT_EQ(error.reason, std::errc::operation_canceled);
    EXPECT_GT(monitor.bytesCopied, 0);
    EXPECT_LE(monitor.bytesCopied, 8 << 20);
    EXPECT_TRUE(readFile(target) == "old"); // no dump of 20 MiB
    EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"target.bin"}));

    // Uncancelled, every byte is counted.
    CopyMonitor whole;
    seams::afterCopiedPiece = nullptr;
    EXPECT_FALSE(CopyFile(source, target, &whole));
    EXPECT_EQ(whole.bytesCopied, 20 << 20);
}

// The data regions of a file, as the file system reports them.
std::vector<std::pair<off_t, off_t>> dataRegions(const Path& path)
{
    std::vector<std::pair<off_t, off_t>> regions;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    for (off_t at = 0;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0)
            break;
        at = ::lseek(fd, data, SEEK_HOLE);
        regions.emplace_back(data, at);
    }
    ::close(fd);
    return regions;
}

std::string readAt(const Path& path, off_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::pread(fd, bytes.data(), size, offset), ssize_t(size));
    ::close(fd);
    return bytes;
}

// The tmpfs holds 64 MiB, far less than the file's size: a copy that fills
// the holes runs out of room.
// How many files are worth reading at once depends on what holds them:
// memory, a disk, or a server behind a file system in user space.
TEST_F(CopyFileOnTmpfs, StorageTellsMemoryDiskAndRemoteApart)
{
    EXPECT_EQ(StorageOf(disk), Storage::Memory);
    // The test's own folder is on a disk, or memory where /tmp is a tmpfs.
    EXPECT_NE(StorageOf(dir.path()), Storage::Remote);
    const test::FaultMount fuse(0);
    if (!fuse.mounted())
        GTEST_SKIP() << fuse.whyNot();
    EXPECT_EQ(StorageOf(fuse.path()), Storage::Remote);
}

TEST_F(CopyFileOnTmpfs, SparseSourceStaysSparse)
{
    const off_t size = off_t(4) << 30;
    const Path source = disk / "sparse.bin";
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        for (const off_t at : {off_t(0), (off_t(1) << 30) + 123, size - 3000}) {
            const std::string bytes = patterned(std::size_t(5000 + at % 7));
            const std::size_t n = std::min<std::size_t>(bytes.size(), std::size_t(size - at));
            ASSERT_EQ(::pwrite(fd, bytes.data(), n, at), ssize_t(n));
        }
        ::close(fd);
    }
    const Path target = disk / "copy.bin";

    const Failure error = CopyFile(source, target);

    ASSERT_FALSE(error) << error.reason.message();
    const struct stat from = lstatOf(source);
    const struct stat to = lstatOf(target);
    EXPECT_EQ(to.st_size, size);
    EXPECT_LE(to.st_blocks, 2 * from.st_blocks);
    const auto regions = dataRegions(source);
    EXPECT_EQ(dataRegions(target), regions);
    for (const auto& [begin, end] : regions)
        EXPECT_EQ(readAt(target, begin, std::size_t(end - begin)),
                  readAt(source, begin, std::size_t(end - begin)));
}

// Sets or clears the append-only flag of a folder.
void setAppendOnly(const Path& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
    ::close(fd);
}

// An append-only folder takes new names but lets none go: neither the
// rename nor the removal of a temporary file would succeed.
TEST_F(CopyFileOnTmpfs, AppendOnlyFolderIsRefusedBeforeAnythingIsWritten)
{
    const Path source = dir.createFile("source.txt", "new");
    const Path out = disk / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    std::ofstream(out / "old.txt") << "old";
    setAppendOnly(out, true);

    for (const char* name : {"new.txt", "old.txt"}) {
        SCOPED_TRACE(name);
        const Failure error = CopyFile(source, out / name);
        EXPECT_EQ(error.step, Op::WriteTarget);
        EXPECT_EQ(error.path, out / name);
        EXPECT_EQ(error.reason, std::errc::operation_not_permitted);
        EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"old.txt"}));
        EXPECT_EQ(readFile(out / "old.txt"), "old");
    }
    setAppendOnly(out, false);
}

// Made append-only while the copy writes, the folder keeps the temporary
// file: the failure names it, and a later run into the folder removes it.
TEST_F(CopyFileOnTmpfs, TemporaryFileThatCannotBeRemovedIsNamedAndCleanedLater)
{
    const Path source = dir.createFile("source.txt", "new");
    const Path out = disk / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    std::ofstream(out / "old.txt") << "old";
    AfterFirstPiece hook([&] { setAppendOnly(out, true); });

    const Failure error = CopyFile(source, out / "old.txt");

    setAppendOnly(out, false);
    EXPECT_EQ(error.step, Op::WriteTarget);
    EXPECT_EQ(error.reason, std::errc::operation_not_permitted);
    EXPECT_EQ(error.path.parent_path(), out);
    EXPECT_THAT(entriesOf(out),
                UnorderedElementsAreArray({std::string("old.txt"), error.path.filename().native()}));
    EXPECT_EQ(readFile(error.path), "new");
    EXPECT_EQ(readFile(out / "old.txt"), "old");

    CopyDestination destination;
    EXPECT_FALSE(destination.open(out));
    EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"old.txt"}));
}

// On FUSE a flush of the whole file system never reaches the server: each
// copy syncs its own file, and a failure there fails the copy, whether it
// makes a new file or replaces one.
TEST(CopyFileOnFuse, WriteBackErrorFailsTheCopyAndKeepsTheOldTarget)
{
    TempDir dir;
    const Path source = dir.createFile("source.txt", "new");
    for (const int fsyncError : {EIO, 0}) {
        test::FaultMount fuse(fsyncError);
        if (!fuse.mounted())
            GTEST_SKIP() << fuse.whyNot();
        const Path out = fuse.path();
        std::ofstream(out / "old.txt") << "old";
        for (const char* name : {"new.txt", "old.txt"}) {
            SCOPED_TRACE(std::string(name) + ", fsync answers " + std::to_string(fsyncError));
            const Failure error = CopyFile(source, out / name);
            if (fsyncError) {
                EXPECT_EQ(error.step, Op::WriteTarget);
                EXPECT_EQ(error.path, out / name);
                EXPECT_EQ(error.reason, std::errc::io_error);
            } else {
                EXPECT_FALSE(error) << error.reason.message();
                EXPECT_EQ(readFile(out / name), "new");
            }
        }
        if (fsyncError) {
            EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"old.txt"}));
            EXPECT_EQ(readFile(out / "old.txt"), "old");
        } else {
            EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"new.txt", "old.txt"}));
        }
    }
}

// Only a folder whose file system is known to hold every name apart, as
// given, spares a run of copies the look for names it would take for one:
// not one on a file system in user space (FAT through fusefat among them).
TEST_F(CopyFileOnTmpfs, FolderTellsWhetherItMayTakeTwoNamesForOne)
{
    CopyDestination destination;
    EXPECT_TRUE(destination.mayTakeTwoNamesForOne()) << "not opened";
    ASSERT_FALSE(destination.open(disk));
    EXPECT_FALSE(destination.mayTakeTwoNamesForOne());
    {
        const test::FaultMount fuse(0);
        if (!fuse.mounted())
            GTEST_SKIP() << fuse.whyNot();
        // Held only while mounted: the file system ends once it is let go.
        CopyDestination inFuse;
        ASSERT_FALSE(inFuse.open(fuse.path()));
        EXPECT_TRUE(inFuse.mayTakeTwoNamesForOne());
    }
}

// A tmpfs that may fold names folds only in the folders marked so.
TEST_F(CopyFileOnTmpfs, FolderMarkedToIgnoreCaseMayTakeTwoNamesForOne)
{
    CopyDestination destination;
    const Path folding = dir.createDirectory("folding");
    if (::mount("tmpfs", folding.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "casefold") != 0)
        GTEST_SKIP() << "no tmpfs that ignores case here: " << std::strerror(errno);
    const Path marked = dir.createDirectory(Path("folding") / "marked");
    dir.createDirectory(Path("folding") / "plain");
    const int fd = ::open(marked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
        && (flags |= FS_CASEFOLD_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    const int error = errno;
    ::close(fd);
    EXPECT_TRUE(set) << std::strerror(error);
    ASSERT_FALSE(destination.open(marked));
    EXPECT_TRUE(destination.mayTakeTwoNamesForOne());
    ASSERT_FALSE(destination.open(folding / "plain"));
    EXPECT_FALSE(destination.mayTakeTwoNamesForOne());
    destination = CopyDestination();
    EXPECT_EQ(::umount2(folding.c_str(), MNT_DETACH), 0) << std::strerror(errno);
}

// The clean-up looks at an entry before it opens it: a FIFO with a
// temporary name is never opened (which a writer waiting on it would see)
// nor removed.
TEST(CopyDestination, LeavesAFifoWithATemporaryNameUnopened)
{
    TempDir dir;
    const Path out = dir.createDirectory("out");
    const Path fifo = dir.createFifo(Path("out") / NewTemporaryName());
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0) << std::strerror(errno);

    CopyDestination destination;
    EXPECT_FALSE(destination.open(out));

    inotify_event events[8];
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was opened";
    ::close(watch);
    EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({fifo.filename().native()}));
    EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st_mode));
}
#endif
