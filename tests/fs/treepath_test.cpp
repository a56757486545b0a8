/*
 * Runs the file services on a tree whose links lead out of it, and checks that a link is refused
 * where a folder is needed below the top, yet followed as the top itself or as a source file's
 * last name. The fixture builds a fresh tree for each test and copies the test's parameter into a
 * switch shared with the services, so the tests run once with it off and once with it on. One test
 * runs a table of calls, compares the failures they give, and then looks into the outside folder
 * for traces.
 */
#include "fs/directorylisting.h"
#include "fs/filecontents.h"
#include "fs/fileservices.h"

#include "seams/seams.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kestrim;
using kestrim::test::readFile;
using kestrim::test::TempDir;

namespace {

// A tree `top` beside a folder `outside` that a link beneath the top leads
// to, and a top that is itself a link to a real folder.
class Beneath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        nameByName = GetParam();
        dir.createDirectory("top");
        dir.createDirectory("top/real");
        dir.createFile("top/real/f", "inside");
        dir.createFile("top/f", "data");
        dir.createDirectory("outside");
        dir.createFile("outside/f", "secret");
        dir.createSymlink("top/link", dir / "outside");
        // A relative link is read from the folder it stands in, so from top this leads to the same
        // outside folder as the absolute link above.
        dir.createSymlink("top/relative", "../outside");
        // Nothing creates gone, so this link leads nowhere; making a folder there has a reason of
        // its own, apart from that for a link to a folder.
        dir.createSymlink("top/dangling", dir / "gone");
        dir.createSymlink("top/filelink", dir / "outside/f");
        dir.createSymlink("linked-top", dir / "top");
    }
    // The switch outlives the fixture, so without this reset a later test in the same process
    // would run with the last parameter's value.
    void TearDown() override { nameByName = false; }

    // Keeps the top apart from what lies below it, since links are refused only in the second
    // part.
    TreePath in(const Path& below) const { return {dir / "top", below}; }

    TempDir dir;
    // A reference, so that assigning the parameter in SetUp changes the switch itself and not a
    // copy.
    std::atomic<bool>& nameByName = seams::nameByName;
};

const std::error_code kWrite = make_error_code(FileErrc::LinkInPlaceOfFolder);
const std::error_code kRead = make_error_code(FileErrc::LinkInPlaceOfFolderToRead);

} // namespace

// Every service that reaches beneath a top stops at a link where it needs
// a folder, names the path, and touches nothing outside; the top itself is
// taken as given, a link to a folder and all.
TEST_P(Beneath, NoServicePassesThroughALinkBelowTheTop)
{
    struct Case {
        const char* what;
        std::function<Failure()> run;
        std::error_code reason;
        // The whole path asked for, not the link that stopped the call: top/relative/deeper,
        // though relative is the link.
        Path path;
    };
    const Path top = dir / "top";
    const std::vector<Case> cases = {
        {"reading a linked folder",
         [&] {
             FolderReading reading;
             return ReadFolder(in("link"), DirectoryListing::Filter::AllFiles, reading);
         },
         kRead, top / "link"},
        {"reading below a relative link",
         [&] {
             FolderReading reading;
             return ReadFolder(in("relative/deeper"), DirectoryListing::Filter::AllFiles, reading);
         },
         kRead, top / "relative/deeper"},
        {"making a folder under a link",
         [&] { return MakeDirectory(in("link/new")); }, kWrite, top / "link/new"},
        {"making a folder where a link to one stands",
         [&] { return MakeDirectory(in("link")); }, kWrite, top / "link"},
        {"making a folder where a dangling link stands",
         [&] { return MakeDirectory(in("dangling")); },
         make_error_code(FileErrc::LinkWhereFolderGoes), top / "dangling"},
        {"copying into a linked folder",
         [&] { return CopyFile(in("f"), in("relative/f")); }, kWrite, top / "relative/f"},
        {"copying from a linked folder",
         [&] { return CopyFile(in("link/f"), in("real/copy")); }, kRead, top / "link/f"},
        {"opening a linked folder for a run of copies",
         [&] {
             CopyDestination destination;
             return destination.open(in("link"));
         },
         kWrite, top / "link"},
        {"comparing data under a linked folder",
         [&] {
             ContentReader reader(1 << 16);
             Failure failure;
             // Both files hold 6 bytes, "secret" and "inside", so their sizes agree. Passing
             // through the link would find differing data, whereas the answer wanted is Failed.
             EXPECT_EQ(reader.compare(in("link/f"), in("real/f"), FileInfo::Kind::File, 6, {}, failure),
                       ContentAnswer::Failed);
             return failure;
         },
         make_error_code(FileErrc::FolderBecameLink), top / "link/f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Failure failure = c.run();
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_EQ(failure.path, c.path);
    }
    EXPECT_EQ(test::entryNames(dir / "outside"), std::vector<std::string>{"f"});
    EXPECT_EQ(readFile(dir / "outside/f"), "secret");
    EXPECT_FALSE(readFile(top / "real/copy"));
}

TEST_P(Beneath, ATopThatIsALinkAndAFileLinkAtTheLastNameAreFollowed)
{
    const TreePath viaLinkedTop(dir / "linked-top", "real");
    FolderReading reading;
    ASSERT_FALSE(ReadFolder(viaLinkedTop, DirectoryListing::Filter::AllFiles, reading));
    EXPECT_EQ(reading.files, std::vector<Path>{"f"});

    EXPECT_FALSE(MakeDirectory(TreePath(dir / "linked-top", "made")));
    EXPECT_FALSE(MakeDirectory(TreePath(dir / "linked-top")));
    // The folder made two calls above must exist by now. The source's last name is a link to a
    // file, so what arrives is "secret".
    EXPECT_FALSE(CopyFile(in("filelink"), TreePath(dir / "linked-top", "made/copy")));
    EXPECT_EQ(readFile(dir / "top/made/copy"), "secret");

    // A link to a file at a target's name is replaced, never written through.
    EXPECT_FALSE(CopyFile(in("f"), in("filelink")));
    EXPECT_EQ(readFile(dir / "outside/f"), "secret");
    EXPECT_EQ(readFile(dir / "top/filelink"), "data");
}

INSTANTIATE_TEST_SUITE_P(ByWholePathAndNameByName, Beneath, ::testing::Bool());
