#include "copy/filecopy.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kestrim;
using kestrim::test::readFile;
using kestrim::test::TempDir;
using Op = Failure::Step;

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

    for (const Path& destination : {dir / "missing", Path()}) {
        SCOPED_TRACE(destination);
        result = CopyListedFiles(a, names, destination);
        EXPECT_FALSE(result.failure);
        EXPECT_EQ(result.copied, 0u);
        Failure failure;
        EXPECT_FALSE(QueryFile(destination, failure).exists());
    }
}
