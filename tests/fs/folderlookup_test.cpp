#include "fs/folderlookup.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <system_error>
#include <vector>

using namespace kestrim;
using kestrim::test::TempDir;

// A lookup through an open folder must answer, and fail, exactly as the
// lookup of the joined path does, for every folder text and every name, and
// a failure names the step that the caller is on.
TEST(FolderLookup, AnswersAsTheJoinedPathDoes)
{
    TempDir dir;
    dir.createDirectory("f");
    dir.createFile("f/plain", "12345", 1'600'000'000);
    dir.createFile("f/.hidden", "1");
    dir.createDirectory("f/sub");
    dir.createFile("file", "x");
#ifndef _WIN32
    dir.createFifo("f/pipe");
    dir.createSymlink("f/dangling", dir / "gone");
    dir.createSymlink("f/loop", dir / "f/loop");
    dir.createSymlink("f/link", dir / "f/plain");
    dir.createSymlink("f/through-a-file", dir / "f/plain/x");
    dir.createSymlink("link-to-f", dir / "f");
    // The system follows at most 40 links in one walk: a folder reached
    // through 39 of them leaves room for a 1-link name but not a 2-link one.
    dir.createSymlink("f/chain1", "plain");
    dir.createSymlink("f/chain2", "chain1");
    dir.createSymlink("link1", "f");
    for (int i = 2; i <= 39; ++i)
        dir.createSymlink("link" + std::to_string(i), "link" + std::to_string(i - 1));
#endif

    std::vector<Path> folders = {
        dir / "f",
        dir / "f/", // a separator already at the end
        dir / "f/sub/..",
        dir / "missing",
        dir / "file", // not a folder
        dir / std::string(300, 'n'), // a name no folder can have
        "", // joins to the root
    };
    std::vector<Path> names = {"plain", ".hidden", "sub", "nothing", ".", "..", "sub/../plain",
                               "/plain", "", "tmp", std::string(300, 'x')};
#ifndef _WIN32
    folders.push_back(dir / "link-to-f");
    folders.push_back(dir / "link39");
    // Openable, but joined to a longer name it passes the system's limit.
    folders.push_back(Path(std::string(PATH_MAX - 10 - dir.path().native().size() - 2, '/')
                           + dir.path().native() + "/f"));
    for (const char* name : {"pipe", "dangling", "loop", "link", "through-a-file", "chain1",
                             "chain2", "../link39/chain1"})
        names.push_back(name);
#endif
    for (const Path& folder : folders) {
        const FolderLookup lookup(folder);
        for (const Path& name : names) {
            SCOPED_TRACE(folder.string().substr(0, 80) + " + " + name.string());
            Failure expected0, failure;
            FileInfo expected, info;
            // Linux counts a walk's links again when it has to start the walk
            // over (a folder on the way changed meanwhile), so a path just
            // under the limit fails now and then with ELOOP while other tests
            // run. Such an answer is asked for again.
            for (int attempt = 0; attempt < 10; ++attempt) {
                expected0 = failure = {};
                expected = QueryFile(JoinPath(folder, name), expected0, Failure::Step::ReadSize);
                info = lookup.query(name, failure, Failure::Step::ReadSize);
                const std::error_code tooManyLinks =
                    std::make_error_code(std::errc::too_many_symbolic_link_levels);
                if ((expected0.reason == tooManyLinks) == (failure.reason == tooManyLinks))
                    break;
            }
            EXPECT_EQ(failure.reason, expected0.reason);
            EXPECT_EQ(failure.path, expected0.path);
            EXPECT_EQ(failure.step, failure ? Failure::Step::ReadSize : Failure::Step::None);
            EXPECT_EQ(info.kind, expected.kind);
            EXPECT_EQ(info.size, expected.size);
            EXPECT_EQ(info.modified, expected.modified);
            EXPECT_EQ(info.modifiedNanoseconds, expected.modifiedNanoseconds);
            EXPECT_EQ(lookup.path(name), JoinPath(folder, name));
        }
    }
}
