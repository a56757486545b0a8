#include "fs/directorylisting.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

std::vector<Path::string_type> namesOf(const DirectoryListing& listing)
{
    std::vector<Path::string_type> names;
    for (const Path& name : listing.names())
        names.push_back(name.native());
    return names;
}

#ifndef _WIN32
// One folder with every kind of entry the listings have to tell apart on
// POSIX: FIFOs, links and names that are not UTF-8. Windows has its own.
class MixedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.createFile("b.txt", "b");
        dir.createFile("A.txt", "A");
        dir.createFile("a.txt", "a");
        dir.createFile(".hidden", "h");
        dir.createFile("日本語.txt", "j");
        dir.createFile(invalidUtf8, "x");
        dir.createFifo("pipe");
        dir.createDirectory("sub");
        dir.createSymlink("link-to-file", dir / "b.txt");
        dir.createSymlink("link-to-folder", dir / "sub");
        dir.createSymlink("dangling", dir / "missing");
        dir.createSymlink("loop", dir / "loop");
        dir.createSymlink("through-a-file", dir / "b.txt/below");
    }

    TempDir dir;
    const std::string invalidUtf8 = "sjis-\x93\xfa\x96\x7b.txt"; // Shift-JIS bytes
};
#endif

} // namespace

#ifndef _WIN32

TEST_F(MixedFolder, EachFilterListsItsKindsOfFileInFileListOrder)
{
    struct Case {
        DirectoryListing::Filter filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Every entry but folders: hidden and special files, and links that
        // lead nowhere, count as files of their own.
        {DirectoryListing::Filter::AllFiles,
         {".hidden", "A.txt", "a.txt", "b.txt", "dangling", "link-to-file", "loop", "pipe",
          invalidUtf8, "through-a-file", "日本語.txt"}},
        {DirectoryListing::Filter::PlainFiles,
         {"A.txt", "a.txt", "b.txt", "dangling", "link-to-file", "loop", invalidUtf8,
          "through-a-file", "日本語.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.filter));
        DirectoryListing listing(c.filter);
        ASSERT_FALSE(listing.setPath(dir.path()));
        EXPECT_EQ(listing.path(), dir.path());
        EXPECT_THAT(namesOf(listing), ElementsAreArray(c.expected));
        EXPECT_EQ(listing.count(), c.expected.size());
    }
}

TEST_F(MixedFolder, NameThatIsNotUtf8IsFoundAgainByItsJoinedPath)
{
    DirectoryListing listing(DirectoryListing::Filter::PlainFiles);
    ASSERT_FALSE(listing.setPath(dir.path()));
    Failure failure;
    for (const Path& name : listing.names()) {
        SCOPED_TRACE(name.native());
        EXPECT_TRUE(ProbeFile(JoinPath(listing.path(), name), failure));
        EXPECT_FALSE(failure);
    }
}
#endif

TEST(DirectoryListing, FailedSetPathKeepsOldPathAndSnapshot)
{
    TempDir dir;
    dir.createFile("kept.txt");
    const Path file = dir.createFile("plain.txt");
    DirectoryListing listing(DirectoryListing::Filter::AllFiles);
    ASSERT_FALSE(listing.setPath(dir.path()));
    dir.createFile("added-later.txt");

    for (const Path& bad : {dir / "missing", file, Path(), dir / "missing/deeper"}) {
        SCOPED_TRACE(bad.native());
        EXPECT_TRUE(listing.setPath(bad));
        EXPECT_EQ(listing.path(), dir.path());
        EXPECT_THAT(namesOf(listing), ElementsAreArray({Path("kept.txt").native(),
                                                        Path("plain.txt").native()}));
    }
}

TEST(DirectoryListing, OnlyANewPathReadsTheFolderAgain)
{
    TempDir dir;
    DirectoryListing listing(DirectoryListing::Filter::AllFiles);
    ASSERT_FALSE(listing.setPath(dir.path()));
    EXPECT_THAT(namesOf(listing), IsEmpty());
    dir.createFile("new.txt");
    EXPECT_EQ(listing.count(), 0u);
    ASSERT_FALSE(listing.setPath(dir.path()));
    EXPECT_THAT(namesOf(listing), ElementsAreArray({Path("new.txt").native()}));
}

TEST(DirectoryListing, FileNameSettingTakesAFolderOrTheFolderOfAFile)
{
    TempDir dir;
    const Path sub = dir.createDirectory("sub");
    const Path file = dir.createFile("sub/one.txt");
    DirectoryListing listing(DirectoryListing::Filter::AllFiles);

    Failure failure;
    EXPECT_EQ(listing.setFileName(dir.path(), failure), Path());
    EXPECT_FALSE(failure);
    EXPECT_EQ(listing.path(), dir.path());

    EXPECT_EQ(listing.setFileName(file, failure), Path("one.txt"));
    EXPECT_FALSE(failure);
    EXPECT_EQ(listing.path(), sub);
    EXPECT_THAT(namesOf(listing), ElementsAreArray({Path("one.txt").native()}));
}

TEST(DirectoryListing, HoldsMoreNamesThanA16BitCount)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes files slowly (33,000 would take about 40 s); the count "
                    "is held alike on every platform";
#endif
    TempDir dir;
    constexpr int files = 33000;
    for (int i = 0; i < files; ++i)
        std::ofstream(dir / ("f" + std::to_string(i)));
    DirectoryListing listing(DirectoryListing::Filter::PlainFiles);
    ASSERT_FALSE(listing.setPath(dir.path()));
    EXPECT_EQ(listing.count(), std::size_t(files));
}
