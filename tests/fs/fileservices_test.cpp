/*
 * Checks the path and file lookups, and the making of folders, against real entries in a temporary
 * folder. The lookups answer by their return value and report trouble through a Failure passed by
 * reference, so the tests check both: "no" is an answer, while a failed lookup is an error.
 * MakeDirectory instead returns its Failure, which tests as false on success. Where one Failure
 * serves several failing calls, it is cleared between them so that an old error cannot pass for a
 * new one.
 */
#include "fs/fileservices.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrim;
using kestrim::test::TempDir;

// The separator is added even where the folder text already ends in one, so "/a/" and "c.txt" give
// "/a//c.txt". Nothing is normalised, and code that compares joined paths as text has to expect
// the doubled separator.
TEST(FileServices, JoinKeepsTheDirectoryTextAsItIs)
{
#ifdef _WIN32
    EXPECT_EQ(JoinPath(L"C:\\a\\b", L"c.txt").native(), L"C:\\a\\b\\c.txt");
    EXPECT_EQ(JoinPath(L"C:\\", L"c.txt").native(), L"C:\\\\c.txt");
    EXPECT_EQ(JoinPath(L"C:/a/", L"c.txt").native(), L"C:/a/\\c.txt");
#else
    EXPECT_EQ(JoinPath("/a/b", "c.txt").native(), "/a/b/c.txt");
    EXPECT_EQ(JoinPath("/", "c.txt").native(), "//c.txt");
    EXPECT_EQ(JoinPath("/a/", "c.txt").native(), "/a//c.txt");
#endif
}

#ifndef _WIN32
// FIFOs, POSIX links and names hidden by a leading dot; Windows marks hidden
// and system files by attribute, tested with the other Windows cases.
TEST(FileServices, ProbesAnswerForEachKindOfEntry)
{
    TempDir dir;
    dir.createFile("plain.txt", "x");
    dir.createFile(".hidden", "x");
    dir.createDirectory("folder");
    dir.createDirectory(".hidden-folder");
    dir.createFifo("pipe");
    dir.createSymlink("dangling", dir / "missing");
    dir.createSymlink("link-to-folder", dir / "folder");
    // Links that cannot be followed for other reasons than a missing last name.
    dir.createSymlink("link-through-a-file", dir / "plain.txt/below");
    // Only the target is too long, not the link's own name, so the link can be made and the
    // trouble shows up when it is followed.
    dir.createSymlink("link-to-too-long-a-name", dir / std::string(300, 'n'));

    struct Case {
        const char* name;
        bool probeFile;
        bool probeDirectory;
    };
    // The two answers are not opposites. ProbeDirectory is also true for a plain file and for
    // links that cannot be followed, and false for a hidden folder; ProbeFile is true for hidden
    // files and pipes. The last two rows are "no" to both without a failure, even where a file
    // stands in the place of a folder.
    const Case cases[] = {
        {"plain.txt", true, true},
        {".hidden", true, false},
        {"folder", false, true},
        {".hidden-folder", false, false},
        {"pipe", true, false},
        {"dangling", true, true},
        {"link-to-folder", false, true},
        {"link-through-a-file", true, true},
        {"link-to-too-long-a-name", true, true},
        {"nothing", false, false},
        {"plain.txt/below", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Failure failure;
        EXPECT_EQ(ProbeFile(dir / c.name, failure), c.probeFile);
        EXPECT_FALSE(failure);
        EXPECT_EQ(ProbeDirectory(dir / c.name, failure), c.probeDirectory);
        EXPECT_FALSE(failure);
    }
}
#endif

// A failed lookup names the step that its caller is on, LookUp unless the
// caller says otherwise.
TEST(FileServices, LookupOfAnImpossiblePathFailsInsteadOfAnsweringNo)
{
    TempDir dir;
    // Here the looked-up name itself is too long, which is a failure; in the table above a link to
    // such a name is still answered.
    const Path impossible = dir / std::string(300, 'n');
    Failure failure;
    EXPECT_FALSE(ProbeFile(impossible, failure));
    EXPECT_EQ(failure.reason, std::errc::filename_too_long);
    EXPECT_EQ(failure.step, Failure::Step::LookUp);
    EXPECT_EQ(failure.path, impossible);

    // Each lookup only for the failure it leaves: the answers are the table's
    // above.
    const Failure::Step step = Failure::Step::CheckFolder;
    // Wrapping each call as void() lets lookups with different return types share one array and
    // one set of checks.
    const std::function<void()> lookups[] = {
        [&] { QueryFile(impossible, failure, step); },
        [&] { static_cast<void>(ProbeFile(impossible, failure, step)); },
        [&] { static_cast<void>(ProbeDirectory(impossible, failure, step)); },
        [&] { FileSize(impossible, failure, step); },
        [&] { FileModified(impossible, failure, step); },
        [&] { FileSize(dir / "missing", failure, step); },
    };
    for (const auto& lookUp : lookups) {
        failure = {};
        lookUp();
        EXPECT_EQ(failure.step, step);
        // The last lookup asks for the size of a missing file and gives the second reason; the
        // others use the name that is too long.
        EXPECT_TRUE(failure.reason == std::errc::filename_too_long
                    || failure.reason == std::errc::no_such_file_or_directory)
            << failure.reason.message();
    }
}

TEST(FileServices, SizeIs64Bit)
{
    TempDir dir;
    const Path file = dir.createFile("sparse.bin");
    // Widened before the shift, because 5 << 30 does not fit a 32-bit int. The size is 5368709123
    // bytes; cut to 32 bits it would read as 1073741827.
    const std::int64_t size = (std::int64_t(5) << 30) + 3; // past 4 GiB
    test::setSize(file, size);
    Failure failure;
    EXPECT_EQ(FileSize(file, failure), size);
    EXPECT_FALSE(failure);
    EXPECT_EQ(QueryFile(file, failure).size, size);
}

TEST(FileServices, SizeAndTimeOfNothingFail)
{
    TempDir dir;
    Failure failure;
    FileSize(dir / "missing", failure);
    EXPECT_EQ(failure.reason, std::errc::no_such_file_or_directory);
    failure = {};
    FileModified(dir / "missing", failure);
    EXPECT_EQ(failure.reason, std::errc::no_such_file_or_directory);
}

TEST(FileServices, TimesCompareAtWholeSeconds)
{
    TempDir dir;
    const Path a = dir.createFile("a");
    const Path b = dir.createFile("b");
    Failure failure;
    auto modified = [&](const Path& p) { return FileModified(p, failure); };

    // The times lie 0.8 s apart within one second and must compare equal, so the fraction is
    // dropped; rounding to the nearest second would set them apart. Below, 0.9 s apart but across
    // a second's boundary, they must differ.
    test::setModified(a, 1'700'000'000, 100'000'000);
    test::setModified(b, 1'700'000'000, 900'000'000);
    EXPECT_EQ(modified(a), modified(b));

    test::setModified(b, 1'700'000'001, 0);
    EXPECT_NE(modified(a), modified(b));

    // Far beyond what a 64-bit count of nanoseconds holds (year 2286).
    test::setModified(a, 10'000'000'000);
    // In nanoseconds this would be 10^19, above the 64-bit signed limit of about 9.2 * 10^18, so a
    // conversion through such a count would overflow.
    EXPECT_EQ(modified(a), 10'000'000'000);
    EXPECT_FALSE(failure);
}

TEST(FileServices, MakeDirectoryMakesOneLevelAndAcceptsAnExistingFolder)
{
    TempDir dir;
    EXPECT_FALSE(MakeDirectory(dir / "out"));
    Failure failure;
    EXPECT_EQ(QueryFile(dir / "out", failure).kind, FileInfo::Kind::Directory);
    EXPECT_FALSE(MakeDirectory(dir / "out"));
    EXPECT_EQ(MakeDirectory(dir / "missing/out").reason, std::errc::no_such_file_or_directory);
    dir.createFile("file");
    // An existing name is accepted only if it is a folder; a plain file in its place is an error.
    EXPECT_EQ(MakeDirectory(dir / "file").reason, std::errc::file_exists);
}

TEST(FileServices, ExecutablePathNamesThisTest)
{
    const Path exe = ExecutablePath();
    // Tied to the name of the test program, so renaming that means changing this too. The stem
    // leaves out an extension such as ".exe", which lets one expected name serve every platform.
    EXPECT_EQ(exe.stem(), "fs_tests");
    Failure failure;
    EXPECT_TRUE(ProbeFile(exe, failure));
}
