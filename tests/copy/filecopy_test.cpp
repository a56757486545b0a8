#include "copy/filecopy.h"

#include "copyrules.h"

#include "seams/seams.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#undef CopyFile // the program's own, not the system's

#include <process.h>
#else
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <utility>

using namespace kestrim;
using kestrim::test::readFile;
using kestrim::test::TempDir;
using Op = Failure::Step;
using ::testing::UnorderedElementsAreArray;

namespace {

// Folder A with three files of distinct content and time.
class CopyRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = dir.createDirectory("a");
        for (int i = 0; i < 3; ++i)
            dir.createFile(Path("a") / names[std::size_t(i)], "content " + std::to_string(i),
                           1'600'000'000 + i);
    }

    void expectCopied(const Path& folder, std::size_t count)
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            Failure failure;
            if (i < count) {
                EXPECT_EQ(readFile(JoinPath(folder, names[i])), "content " + std::to_string(i));
                EXPECT_EQ(FileModified(JoinPath(folder, names[i]), failure), 1'600'000'000 + int(i));
            } else {
                EXPECT_FALSE(ProbeFile(JoinPath(folder, names[i]), failure));
            }
        }
    }

    TempDir dir;
    Path a;
    std::vector<Path> names{"one.txt", "two.txt", "three.txt"};
};

} // namespace

TEST_F(CopyRun, DifferingFilesGoIntoTheOutputFolderMadeOrFoundThere)
{
    struct Case {
        const char* folder;
        bool present;
    };
    // A hidden folder is not seen by the probe, but making it again succeeds.
    const Case cases[] = {{"new", false}, {"present", true}, {".hidden", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const Path out = dir / c.folder;
        if (c.present) {
            dir.createDirectory(c.folder);
            dir.createFile(Path(c.folder) / "other.txt", "stays");
            dir.createFile(Path(c.folder) / "two.txt", "replaced");
        }
        const CopyResult result = CopyDifferingFiles(a, names, out);
        EXPECT_FALSE(result.failure) << result.failure.reason.message();
        EXPECT_EQ(result.copied, 3u);
        EXPECT_EQ(result.total, 3u);
        expectCopied(out, 3);
        if (c.present) {
            EXPECT_EQ(readFile(out / "other.txt"), "stays");
        }
    }
}

TEST_F(CopyRun, EmptyListStillMakesTheOutputFolder)
{
    const CopyResult result = CopyDifferingFiles(a, {}, dir / "out");
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.total, 0u);
    Failure failure;
    EXPECT_EQ(QueryFile(dir / "out", failure).kind, FileInfo::Kind::Directory);
}

TEST_F(CopyRun, FirstFailureEndsTheRunWithTheFilesBeforeItCopied)
{
    dir.createFile("plain", "a file, not a folder");
    struct Case {
        const char* what;
        std::vector<Path> names;
        Path output;
        std::size_t copied;
        Op operation;
        Path path;
        std::errc code;
    };
    const Case cases[] = {
        {"a name missing from the source", {"one.txt", "gone.txt", "three.txt"}, dir / "out1", 1,
         Op::ReadSource, a / "gone.txt", std::errc::no_such_file_or_directory},
        {"output is a plain file", names, dir / "plain", 0, Op::WriteTarget,
         dir / "plain/one.txt", std::errc::not_a_directory},
        {"output's parent missing", names, dir / "none/out", 0, Op::MakeFolder,
         dir / "none/out", std::errc::no_such_file_or_directory},
        {"output cannot be looked up", names, dir / std::string(300, 'n'), 0, Op::CheckFolder,
         dir / std::string(300, 'n'), std::errc::filename_too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CopyResult result = CopyDifferingFiles(a, c.names, c.output);
        EXPECT_EQ(result.copied, c.copied);
        EXPECT_EQ(result.total, 3u);
        EXPECT_EQ(result.failure.step, c.operation);
        EXPECT_EQ(result.failure.path, c.path);
        EXPECT_EQ(result.failure.reason, c.code);
    }
    expectCopied(dir / "out1", 1);
    EXPECT_FALSE(readFile(dir / "out1/three.txt"));
}

// A target that is its own source is left as it is and counted apart from
// the files copied: into the source folder itself, through a link to it, or
// a hard link of the source standing at the target's name.
TEST_F(CopyRun, TargetsThatAreTheirSourcesAreNotCountedAsCopied)
{
    CopyResult result = CopyDifferingFiles(a, names, a);
    EXPECT_FALSE(result.failure) << result.failure.path;
    EXPECT_EQ(result.copied, 0u);
    EXPECT_EQ(result.same, 3u);
    expectCopied(a, 3);

#ifndef _WIN32
    result = CopyListedFiles(a, names, dir.createSymlink("link", a));
    EXPECT_EQ(result.copied, 0u);
    EXPECT_EQ(result.same, 3u);
#endif

    const Path out = dir.createDirectory("out");
    std::filesystem::create_hard_link(a / "two.txt", out / "two.txt");
    result = CopyDifferingFiles(a, names, out);
    EXPECT_FALSE(result.failure) << result.failure.path;
    EXPECT_EQ(result.copied, 2u);
    EXPECT_EQ(result.same, 1u);
    expectCopied(out, 3);
}

#ifndef _WIN32
// A link that leads nowhere, or to itself, where a folder of the target is
// to be made is named as a link, and left there.
TEST_F(CopyRun, LinkWhereAFolderGoesIsNamedAsALink)
{
    dir.createDirectory("a/s");
    dir.createFile("a/s/x", "x");
    const Path out = dir.createDirectory("out");
    for (const char* to : {"nowhere", "s"}) {
        SCOPED_TRACE(to);
        std::filesystem::remove(out / "s");
        std::filesystem::create_symlink(to, out / "s");

        const CopyResult result = CopyDifferingFiles(a, {"one.txt", "s/x"}, out);

        EXPECT_EQ(result.copied, 1u);
        EXPECT_EQ(result.failure.step, Op::MakeFolder);
        EXPECT_EQ(result.failure.path, out / "s");
        EXPECT_EQ(result.failure.reason, FileErrc::LinkWhereFolderGoes);
        EXPECT_TRUE(std::filesystem::is_symlink(out / "s"));
    }
}
#endif

TEST_F(CopyRun, ListedFilesGoOnlyIntoAFolderThatIsThere)
{
    CopyResult result;
    for (const char* folder : {"present", ".hidden"}) {
        SCOPED_TRACE(folder);
        const Path present = dir.createDirectory(folder);
        result = CopyListedFiles(a, names, present);
        EXPECT_FALSE(result.failure);
        EXPECT_EQ(result.copied, 3u);
        expectCopied(present, 3);
    }

    // None at all copies nothing quietly; one that is gone says so.
    result = CopyListedFiles(a, names, Path());
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.copied, 0u);
    const Path missing = dir / "missing";
    result = CopyListedFiles(a, names, missing);
    EXPECT_EQ(result.copied, 0u);
    EXPECT_EQ(result.failure.step, Op::CheckFolder);
    EXPECT_EQ(result.failure.path, missing);
    EXPECT_EQ(result.failure.reason, std::errc::no_such_file_or_directory);
    Failure failure;
    EXPECT_FALSE(QueryFile(missing, failure).exists());

    // One that cannot be looked up fails before anything is copied.
    const Path impossible = dir / std::string(300, 'n');
    result = CopyListedFiles(a, names, impossible);
    EXPECT_EQ(result.copied, 0u);
    EXPECT_EQ(result.failure.step, Op::CheckFolder);
    EXPECT_EQ(result.failure.path, impossible);
    EXPECT_EQ(result.failure.reason, std::errc::filename_too_long);
}

namespace {

std::vector<std::string> entriesOf(const Path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Files of a user named in the form of a copy's temporary files, which no
// clean-up may take for leftovers; the last one has the form that earlier
// versions gave them.
const std::vector<std::string> kUsersLookalikes{".kestrim-notes", ".kestrim-backup01",
                                                ".kestrim-settings", ".kestrim-a1b2c3d4"};

std::vector<std::string> withLookalikes(std::vector<std::string> names)
{
    names.insert(names.end(), kUsersLookalikes.begin(), kUsersLookalikes.end());
    return names;
}

std::vector<std::string> temporaryFilesIn(const Path& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : entriesOf(folder)) {
        if (IsTemporaryName(Path(name).native()))
            names.push_back(name);
    }
    return names;
}

} // namespace

#ifndef _WIN32
// Other processes, their killing and the seams of the POSIX copy: POSIX only.
namespace {

// Forks a process that copies `source` to `target` and runs `paused` in it
// after the first piece of data is written, with its temporary file in
// place. Answers the child's id.
pid_t copyInChild(const Path& source, const Path& target, std::function<void()> paused)
{
    const pid_t child = ::fork();
    if (child == 0) {
        seams::afterCopiedPiece = [paused = std::move(paused), first = true]() mutable {
            if (std::exchange(first, false))
                paused();
        };
        ::_exit(CopyFile(source, target) ? 1 : 0);
    }
    return child;
}

} // namespace

TEST_F(CopyRun, RunRemovesLeftoversOfKilledCopiesButNotOfRunningOnes)
{
    const Path out = dir.createDirectory("out");
    const Path source = dir.createFile("big.bin", std::string(100'000, 'b'));
    for (const std::string& name : kUsersLookalikes)
        dir.createFile(Path("out") / name, "the user's own");

    // A copy killed while it writes leaves its temporary file.
    const pid_t killed = copyInChild(source, out / "killed.bin", [] { ::raise(SIGKILL); });
    ASSERT_GT(killed, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto leftover = temporaryFilesIn(out);
    ASSERT_EQ(leftover.size(), 1u);

    // Another process is still writing its copy, held up until told to go.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t running = copyInChild(source, out / "running.bin", [&] {
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
    });
    ASSERT_GT(running, 0);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    auto live = temporaryFilesIn(out);
    live.erase(std::remove(live.begin(), live.end(), leftover[0]), live.end());
    ASSERT_EQ(live.size(), 1u);

    const CopyResult result = CopyDifferingFiles(a, names, out);

    EXPECT_FALSE(result.failure) << result.failure.reason.message();
    EXPECT_THAT(temporaryFilesIn(out), UnorderedElementsAreArray(live));
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray(withLookalikes(
                                    {"one.txt", "two.txt", "three.txt", "running.bin"})));
    for (const std::string& name : kUsersLookalikes)
        EXPECT_EQ(readFile(out / name), "the user's own");
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
}

// A write-back error cannot be brought about cheaply for real: the seam
// answers for the flush of the file system.
TEST_F(CopyRun, RunEndsOnlyAfterTheFlushAndFailsOnAWriteBackError)
{
    struct Case {
        const char* what;
        std::function<CopyResult(const Path& out)> run;
    };
    const Case runs[] = {
        {"differing files", [&](const Path& out) { return CopyDifferingFiles(a, names, out); }},
        {"listed files", [&](const Path& out) { return CopyListedFiles(a, names, out); }},
    };
    int n = 0;
    for (const Case& c : runs) {
        for (const int error : {0, EIO}) {
            SCOPED_TRACE(std::string(c.what) + ", flush answers " + std::to_string(error));
            const Path out = dir.createDirectory("out" + std::to_string(n++));
            int flushes = 0;
            seams::flushFileSystem = [&](int) {
                ++flushes;
                return error;
            };
            const CopyResult result = c.run(out);
            seams::flushFileSystem = nullptr;

            EXPECT_EQ(flushes, 1);
            EXPECT_EQ(result.copied, 3u);
            expectCopied(out, 3);
            if (error) {
                EXPECT_EQ(result.failure.step, Op::WriteTarget);
                EXPECT_EQ(result.failure.path, out);
                EXPECT_EQ(result.failure.reason, std::errc::io_error);
            } else {
                EXPECT_FALSE(result.failure);
            }
        }
    }
}

// A folder that may be written and searched but not read cannot be opened
// for the flush as it is; the run still flushes that file system, with its
// write-back errors checked, and leaves no file of its own in the folder.
TEST(CopyRunWithoutPrivilege, FolderThatCannotBeReadIsFlushedAndKeepsOnlyTheCopies)
{
    auto copy = [](const Path& folder) {
        const Path out = folder / "out";
        ASSERT_NE(::access(out.c_str(), R_OK), 0) << "the folder can still be read";
        int flushes = 0;
        seams::flushFileSystem = [&](int descriptor) {
            ++flushes;
            struct stat file, target;
            EXPECT_EQ(::fstat(descriptor, &file), 0);
            EXPECT_EQ(::stat(out.c_str(), &target), 0);
            EXPECT_EQ(file.st_dev, target.st_dev);
            // The descriptor of a folder opened only to be searched is
            // refused here (EBADF).
            return ::syncfs(descriptor) == 0 ? 0 : errno;
        };
        const CopyResult result = CopyListedFiles(folder / "A", {"1.txt", "2.txt"}, out);
        seams::flushFileSystem = nullptr;

        EXPECT_EQ(flushes, 1);
        EXPECT_FALSE(result.failure) << result.failure.reason.message();
        EXPECT_EQ(result.copied, 2u);
    };
    if (const auto folder = test::unprivilegedFolder()) {
        copy(*folder);
        return;
    }

    TempDir dir;
    dir.createDirectory("A");
    dir.createFile("A/1.txt", "1");
    dir.createFile("A/2.txt", "22");
    const Path out = dir.createDirectory("out");
    ASSERT_EQ(::chmod(out.c_str(), 0333), 0);
    if (::geteuid() != 0)
        copy(dir.path());
    else
        EXPECT_EQ(test::rerunWithoutPrivilege(dir.path()), 0) << "the copy without privilege went wrong";
    ASSERT_EQ(::chmod(out.c_str(), 0755), 0);
    EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"1.txt", "2.txt"}));
    EXPECT_EQ(readFile(out / "2.txt"), "22");
}
#endif

TEST_F(CopyRun, MonitorSeesEveryCopyAndStopsTheRun)
{
    CopyMonitor monitor;
    CopyResult result = CopyDifferingFiles(a, names, dir / "out", &monitor);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(monitor.bytesCopied, 3 * int(std::string("content 0").size()));
    EXPECT_EQ(monitor.filesCopied, 3u);

    monitor.cancelled = true;
    result = CopyListedFiles(a, names, dir.createDirectory("stopped"), &monitor);
    EXPECT_EQ(result.copied, 0u);
    EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
    EXPECT_TRUE(entriesOf(dir / "stopped").empty());
}

#ifdef _WIN32
namespace {

// Starts copy_child, built beside this test, with `arguments`; answers the
// process's handle, or 0.
std::intptr_t startCopyChild(std::vector<std::wstring> arguments)
{
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring program =
        (Path(std::wstring(self, length)).parent_path() / L"copy_child.exe").native();
    arguments.insert(arguments.begin(), program);
    // The runtime joins the arguments with spaces and quotes none of them.
    std::vector<std::wstring> quoted;
    for (const std::wstring& argument : arguments)
        quoted.push_back(L"\"" + argument + L"\"");
    std::vector<const wchar_t*> argv;
    for (const std::wstring& argument : quoted)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const std::intptr_t child = ::_wspawnv(_P_NOWAIT, program.c_str(), argv.data());
    return child == -1 ? 0 : child;
}

int waitFor(std::intptr_t child)
{
    int status = -1;
    ::_cwait(&status, child, 0);
    return status;
}

} // namespace

// A running copy holds its temporary file open without sharing until it has
// renamed it; a killed one's file is open nowhere.
TEST_F(CopyRun, RunRemovesLeftoversOfKilledCopiesButNotOfRunningOnes)
{
    const Path out = dir.createDirectory("out");
    const std::string data(3'000'000, 'b');
    const Path source = dir.createFile("big.bin", data);
    for (const std::string& name : kUsersLookalikes)
        dir.createFile(Path("out") / name, "the user's own");

    // A copy killed while it writes leaves its temporary file.
    const std::intptr_t killed =
        startCopyChild({L"die", source.native(), (out / "killed.bin").native()});
    ASSERT_NE(killed, 0);
    EXPECT_EQ(waitFor(killed), 9);
    const auto leftover = temporaryFilesIn(out);
    ASSERT_EQ(leftover.size(), 1u);

    // Another process is still writing its copy, held up until told to go.
    const Path ready = dir / "ready";
    const Path go = dir / "go";
    const std::intptr_t running = startCopyChild(
        {L"hold", source.native(), (out / "running.bin").native(), ready.native(), go.native()});
    ASSERT_NE(running, 0);
    for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i)
        ::Sleep(10);
    ASSERT_TRUE(std::filesystem::exists(ready));
    auto live = temporaryFilesIn(out);
    live.erase(std::remove(live.begin(), live.end(), leftover[0]), live.end());
    ASSERT_EQ(live.size(), 1u);

    const CopyResult result = CopyDifferingFiles(a, names, out);

    EXPECT_FALSE(result.failure) << result.failure.reason.message();
    EXPECT_THAT(temporaryFilesIn(out), UnorderedElementsAreArray(live));
    dir.createFile("go", "");
    EXPECT_EQ(waitFor(running), 0);
    EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray(withLookalikes(
                                    {"one.txt", "two.txt", "three.txt", "running.bin"})));
    for (const std::string& name : kUsersLookalikes)
        EXPECT_EQ(readFile(out / name), "the user's own");
    EXPECT_EQ(readFile(out / "running.bin"), data);
}
#endif

#ifndef _WIN32
// A source whose owner may neither read nor write it, copied by a user who
// reads it as one of the others: the temporary file of a killed copy is
// still its owner's to open, so the next run removes it; a finished copy
// has the source's permissions.
TEST(CopyRunWithoutPrivilege, LeftoverOfASourceItsOwnerCannotReadIsRemoved)
{
    auto copy = [](const Path& folder) {
        const Path a = folder / "a";
        const Path out = folder / "out";
        ASSERT_EQ(::access((a / "shared.bin").c_str(), R_OK), 0);

        const pid_t killed = copyInChild(a / "shared.bin", out / "killed.bin", [] { ::raise(SIGKILL); });
        ASSERT_GT(killed, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(temporaryFilesIn(out).size(), 1u);

        const CopyResult result = CopyDifferingFiles(a, {"shared.bin"}, out);

        EXPECT_FALSE(result.failure) << result.failure.reason.message();
        EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray({"shared.bin"}));
        struct stat copied {};
        ASSERT_EQ(::stat((out / "shared.bin").c_str(), &copied), 0);
        EXPECT_EQ(copied.st_mode & 07777, 0004u);
        EXPECT_EQ(copied.st_size, 100'000);
    };
    if (const auto folder = test::unprivilegedFolder()) {
        copy(*folder);
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the source another owner needs root";

    TempDir dir;
    dir.createDirectory("a");
    dir.createDirectory("out");
    const Path source = dir.createFile(Path("a") / "shared.bin", std::string(100'000, 's'));
    ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0) << "errno " << errno;
    ASSERT_EQ(::chmod(source.c_str(), 0004), 0);
    EXPECT_EQ(test::rerunWithoutPrivilege(dir.path()), 0) << "the copy without privilege went wrong";
}
#endif

// Names under subfolders, as a comparison of two trees gives them, go to the
// same paths under the target, their folders made; a file where a folder
// has to be stops the run there, with the files before it copied.
TEST_F(CopyRun, NamesUnderSubfoldersGoToTheSamePathsTheirFoldersMade)
{
    dir.createDirectory("a/s");
    dir.createDirectory("a/s/t");
    dir.createDirectory("a/q");
    dir.createFile("a/s/t/deep", "deep");
    dir.createFile("a/s/x", "x");
    dir.createFile("a/q/y", "y");
    const std::vector<Path> tree = {"one.txt", JoinPath(JoinPath("s", "t"), "deep"),
                                    JoinPath("s", "x"), JoinPath("q", "y"), "two.txt"};
    const auto expectTree = [&](const Path& out) {
        EXPECT_EQ(readFile(out / "one.txt"), "content 0");
        EXPECT_EQ(readFile(out / "two.txt"), "content 1");
        EXPECT_EQ(readFile(out / "s" / "t" / "deep"), "deep");
        EXPECT_EQ(readFile(out / "s" / "x"), "x");
        EXPECT_EQ(readFile(out / "q" / "y"), "y");
    };
    CopyResult result = CopyDifferingFiles(a, tree, dir / "new");
    EXPECT_FALSE(result.failure) << result.failure.path;
    EXPECT_EQ(result.copied, 5u);
    expectTree(dir / "new");
    // Again over what is there, and as a list into a folder of the user's.
    result = CopyDifferingFiles(a, tree, dir / "new");
    EXPECT_EQ(result.copied, 5u);
    result = CopyListedFiles(a, tree, dir.createDirectory("chosen"));
    EXPECT_FALSE(result.failure) << result.failure.path;
    expectTree(dir / "chosen");

    dir.createDirectory("blocked");
    dir.createFile("blocked/s", "a file of the user's");
    result = CopyDifferingFiles(a, tree, dir / "blocked");
    EXPECT_EQ(result.copied, 2u) << "the target's own files go first";
    EXPECT_EQ(result.failure.step, Op::MakeFolder);
    EXPECT_EQ(result.failure.path, dir / "blocked" / "s");
    EXPECT_EQ(readFile(dir / "blocked" / "s"), "a file of the user's");
}

#ifndef _WIN32
// A folder of the output swapped for a link (or one the user's output holds
// from the start), or a folder of the source: the copy stops there, names
// the path, and nothing outside the two folders given is read or written.
TEST_F(CopyRun, NoCopyPassesThroughALinkBelowTheFoldersGiven)
{
    dir.createDirectory("a/s");
    dir.createFile("a/s/f", "new");
    dir.createDirectory("outside");
    dir.createFile("outside/f", "the user's own");
    dir.createFile("outside/secret", "secret");
    const std::vector<Path> listed = {"one.txt", JoinPath("s", "f")};
    struct Case {
        const char* what;
        Path link;
        Path linkTarget;
        Path source;
        Path output;
        Failure::Step step;
        FileErrc reason;
        Path failed;
    };
    const Path out = dir / "out";
    const std::vector<Case> cases = {
        {"output's folder a link", "out/s", "../outside", a, out, Op::MakeFolder,
         FileErrc::LinkInPlaceOfFolder, out / "s"},
        {"output's folder a link to a folder beside it", "out/s", dir / "outside", a, out,
         Op::MakeFolder, FileErrc::LinkInPlaceOfFolder, out / "s"},
        {"source's folder a link", "src/s", dir / "outside", dir / "src", out,
         Op::ReadSource, FileErrc::LinkInPlaceOfFolderToRead, dir / "src" / "s" / "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(out);
        std::filesystem::remove_all(dir / "src");
        dir.createDirectory("out");
        dir.createDirectory("src");
        dir.createFile("src/one.txt", "content 0");
        dir.createSymlink(c.link, c.linkTarget);
        const CopyResult result = CopyDifferingFiles(c.source, listed, c.output);
        EXPECT_EQ(result.copied, 1u) << "the output's own files go first";
        EXPECT_EQ(result.failure.step, c.step);
        EXPECT_EQ(result.failure.reason, make_error_code(c.reason));
        EXPECT_EQ(result.failure.path, c.failed);
        EXPECT_THAT(test::entryNames(dir / "outside"),
                    UnorderedElementsAreArray({"f", "secret"}));
        EXPECT_EQ(readFile(dir / "outside/f"), "the user's own");
    }
}

// The source's folder and the output's, swapped each for a link to a folder
// outside once the run is copying into them: the run goes on in the folders
// it holds, and neither link is passed through.
TEST_F(CopyRun, FoldersSwappedForLinksDuringTheirCopiesAreNotPassedThrough)
{
    dir.createDirectory("a/s");
    dir.createFile("a/s/f1", "first");
    dir.createFile("a/s/f2", "second");
    dir.createDirectory("outside");
    dir.createFile("outside/f2", "the user's own");
    const Path out = dir.createDirectory("out");
    const Path f2 = a / "s" / "f2";
    const seams::Scoped seam(seams::beforeCopy,
                             seams::StepHook([&](const std::filesystem::path& path,
                                                 const std::atomic<bool>&) {
                                 if (path != f2)
                                     return;
                                 std::filesystem::rename(a / "s", dir / "moved-a");
                                 std::filesystem::create_directory_symlink(dir / "outside", a / "s");
                                 std::filesystem::rename(out / "s", dir / "moved-out");
                                 std::filesystem::create_directory_symlink(dir / "outside", out / "s");
                             }));

    const CopyResult result =
        CopyDifferingFiles(a, {JoinPath("s", "f1"), JoinPath("s", "f2")}, out);

    EXPECT_FALSE(result.failure) << result.failure.path << ": " << result.failure.reason.message();
    EXPECT_EQ(result.copied, 2u);
    EXPECT_EQ(readFile(dir / "moved-out" / "f1"), "first");
    EXPECT_EQ(readFile(dir / "moved-out" / "f2"), "second");
    EXPECT_THAT(test::entryNames(dir / "outside"), UnorderedElementsAreArray({"f2"}));
    EXPECT_EQ(readFile(dir / "outside" / "f2"), "the user's own");
}

// A subfolder of the output that is there already is cleaned of what killed
// copies left, as the output folder is; the user's own files stay.
TEST_F(CopyRun, LeftoversGoFromASubfolderThatWasThere)
{
    dir.createDirectory("a/s");
    dir.createFile("a/s/f", "new");
    dir.createDirectory("out");
    dir.createDirectory("out/s");
    const Path leftover = dir.createFile(Path("out") / "s" / NewTemporaryName(), "left over");
    dir.createFile("out/s/mine.tmp", "the user's own");

    const CopyResult result = CopyDifferingFiles(a, {JoinPath("s", "f")}, dir / "out");

    EXPECT_FALSE(result.failure) << result.failure.reason.message();
    EXPECT_THAT(test::entryNames(dir / "out" / "s"), UnorderedElementsAreArray({"f", "mine.tmp"}));
    EXPECT_FALSE(std::filesystem::exists(leftover));
}
#endif
