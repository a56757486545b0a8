#include "fs/directorylisting.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <type_traits>
#include <vector>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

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
        dir.createSymlink("link-to-pipe", dir / "pipe");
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
        // The files left out, which a lookup finds all the same.
        std::vector<std::string> leftOut;
    };
    const Case cases[] = {
        // Every entry but folders: hidden and special files, and links that
        // lead nowhere, count as files of their own.
        {DirectoryListing::Filter::AllFiles,
         {".hidden", "A.txt", "a.txt", "b.txt", "dangling", "link-to-file", "link-to-pipe",
          "loop", "pipe", invalidUtf8, "through-a-file", "日本語.txt"},
         {}},
        {DirectoryListing::Filter::PlainFiles,
         {"A.txt", "a.txt", "b.txt", "dangling", "link-to-file", "loop", invalidUtf8,
          "through-a-file", "日本語.txt"},
         {".hidden", "link-to-pipe", "pipe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.filter));
        DirectoryListing listing(c.filter);
        ASSERT_FALSE(listing.setPath(dir.path()));
        EXPECT_EQ(listing.path(), dir.path());
        EXPECT_THAT(namesOf(listing), ElementsAreArray(c.expected));
        EXPECT_EQ(listing.count(), c.expected.size());
        std::vector<Path::string_type> leftOut;
        for (const Path& name : listing.leftOut())
            leftOut.push_back(name.native());
        EXPECT_THAT(leftOut, UnorderedElementsAreArray(c.leftOut));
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

// The starts of "document-0000123.dat" (and the empty name), each also with
// one unit changed: to another case, to a character before or after the
// letters, to a non-ASCII one.
std::vector<Path::string_type> NamesAlikeButForOneUnit()
{
    using Char = Path::value_type;
    using Text = Path::string_type;
    // 0xE3 starts a kana in UTF-8; 0x3042 is あ in UTF-16. Below its top
    // bit, `likeD` is the unit of "D": no letter all the same.
    const Char high = sizeof(Char) == 1 ? Char(0xE3) : Char(0x3042);
    const Char likeD = sizeof(Char) == 1 ? Char(0xC4) : Char(0x8044);
    const Text stem = Path("document-0000123.dat").native();
    std::vector<Text> names{Text()};
    for (std::size_t length = 1; length <= stem.size(); ++length) {
        const Text start = stem.substr(0, length);
        names.push_back(start);
        for (std::size_t at = 0; at < length; ++at)
            for (const Char c : {Char('D'), Char('_'), Char('z'), Char('~'), high, Char('A'),
                                 Char('Z'), Char('@'), Char('['), likeD}) {
                Text changed = start;
                changed[at] = c;
                names.push_back(changed);
            }
    }
    return names;
}

// The listing order passes over equal words of two names at once; it must
// still order them as folding letter by letter would. Names here share long
// starts and differ in case, in a letter, in length or in a non-ASCII
// character, on each side of every word boundary.
TEST(ListingOrder, AgreesWithTheLetterByLetterOrder)
{
    using Char = Path::value_type;
    using Text = Path::string_type;
    using Unit = std::make_unsigned_t<Char>;
    const auto fold = [](Char c) { return c >= Char('A') && c <= Char('Z') ? Char(c + 32) : c; };
    const auto reference = [&](const Text& x, const Text& y) {
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
            if (fold(x[i]) != fold(y[i]))
                return Unit(fold(x[i])) < Unit(fold(y[i])) ? -1 : 1;
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        return x == y ? 0 : (x < y ? -1 : 1);
    };
    const std::vector<Path::string_type> names = NamesAlikeButForOneUnit();
    for (const Text& x : names)
        for (const Text& y : names) {
            const int expected = reference(x, y);
            const int order = ListingOrder(Path(x), Path(y));
            ASSERT_EQ((order > 0) - (order < 0), expected) << Path(x) << " against " << Path(y);
            ASSERT_EQ(ListedBefore(Path(x), Path(y)), expected < 0);
        }
}

// Sorting tells most names apart by the word that follows the start a
// folder's names share, and compares in full only where those words are
// equal: it must still give the listing order, whatever start the names
// share (none, a few units, most of a word, more than a word) and wherever
// they end.
TEST(SortNames, SortsInTheListingOrderWhateverStartTheNamesShare)
{
    std::vector<Path::string_type> all;
    for (const auto& name : NamesAlikeButForOneUnit())
        if (std::find(all.begin(), all.end(), name) == all.end())
            all.push_back(name);
    // The names that start as the last does but for the case of ASCII
    // letters ("Document-" among "document-").
    const auto folded = [](Path::string_type text) {
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z')
                c = Path::value_type(c + 32);
        return text;
    };
    std::mt19937 random(29);
    for (const std::size_t shared : {0u, 1u, 5u, 8u, 9u, 13u, 16u}) {
        std::vector<Path> names;
        const auto start = folded(all.back().substr(0, shared));
        for (const auto& name : all)
            if (name.size() >= shared && folded(name.substr(0, shared)) == start)
                names.emplace_back(name);
        std::vector<Path> expected = names;
        std::sort(expected.begin(), expected.end(), ListedBefore);
        for (int round = 0; round < 3; ++round) {
            std::shuffle(names.begin(), names.end(), random);
            std::vector<Path> sorted = names;
            SortNames(sorted);
            ASSERT_EQ(sorted, expected) << "names sharing " << shared << " units";
            const std::vector<std::uint32_t> order = IndicesInListingOrder(names);
            for (std::size_t i = 0; i < order.size(); ++i)
                ASSERT_EQ(names[order[i]], expected[i]);
        }
    }
    // A start longer than the sort looks at, alike but for case: the names
    // are told apart beyond it.
    std::vector<Path> names;
    for (const auto& name : all) {
        if (name.size() > 8)
            continue;
        for (const char c : {'a', 'A'})
            names.emplace_back(Path(std::string(70, c)).native() + name);
    }
    std::vector<Path> expected = names;
    std::sort(expected.begin(), expected.end(), ListedBefore);
    std::shuffle(names.begin(), names.end(), random);
    SortNames(names);
    EXPECT_EQ(names, expected) << "names sharing 70 units and more";
}

// A reading for a walk that is cancelled stops before its next request and
// tells why, with nothing read.
TEST(FolderReading, StopsOnceCancelled)
{
    TempDir dir;
    dir.createFile("a", "1");
    dir.createDirectory("sub");
    const std::atomic<bool> cancelled{true};
    FolderReading reading;
    const Failure failure =
        ReadFolder(dir.path(), DirectoryListing::Filter::AllFiles, reading, &cancelled);
    EXPECT_EQ(failure.reason, std::errc::operation_canceled);
    EXPECT_EQ(failure.path, dir.path());
    EXPECT_TRUE(reading.files.empty());
    EXPECT_TRUE(reading.folders.empty());
    const std::atomic<bool> going{false};
    EXPECT_FALSE(ReadFolder(dir.path(), DirectoryListing::Filter::AllFiles, reading, &going));
    EXPECT_EQ(reading.files.size(), 1u);
}
