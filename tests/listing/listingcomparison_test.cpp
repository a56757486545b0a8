#include "listing/listingcomparison.h"

#include "compare/comparisonrun.h"
#include "compare/treecomparison.h"
#include "fs/caserule.h"
#include "fs/directorylisting.h"
#include "listing/listfolder.h"
#include "seams/seams.h"
#include "support/platform.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/fatmount.h"
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Names = std::vector<std::string>;

// A relative path as the lists show it, written with '/' in the tables.
std::string native(std::string path)
{
    std::replace(path.begin(), path.end(), '/', PathSeparator);
    return path;
}

Names natives(Names paths)
{
    for (std::string& path : paths)
        path = native(path);
    return paths;
}

Names strings(const PathList& list)
{
    Names names;
    for (const Path& path : list)
        names.push_back(test::nameText(path));
    return names;
}

Path utf8(const std::string& text)
{
    return Path(std::u8string(text.begin(), text.end()));
}

std::shared_ptr<const SavedListing> listingOf(const Path& folder, bool recursive, bool hashes)
{
    Failure failure;
    auto listing = std::make_shared<SavedListing>(
        ListFolder({.folder = folder, .recursive = recursive, .hashes = hashes}, nullptr, failure));
    EXPECT_FALSE(failure) << failure.path << ": " << failure.reason.message();
    return listing;
}

void expectSameLists(const ComparisonResult& actual, const ComparisonResult& expected)
{
    EXPECT_EQ(strings(actual.differing), strings(expected.differing));
    EXPECT_EQ(strings(actual.onlyInA), strings(expected.onlyInA));
    EXPECT_EQ(strings(actual.inBoth), strings(expected.inBoth));
    EXPECT_EQ(strings(actual.onlyInB), strings(expected.onlyInB));
    EXPECT_EQ(actual.excluded.files, expected.excluded.files);
    EXPECT_EQ(actual.excluded.folders, expected.excluded.folders);
    EXPECT_EQ(bool(actual.failure), bool(expected.failure)) << actual.failure.reason.message();
}

struct Lists {
    Names differing;
    Names onlyInA;
    Names inBoth;
    Names onlyInB;
};

void expectLists(const ComparisonResult& result, const Lists& expected)
{
    EXPECT_FALSE(result.failure) << result.failure.path << ": " << result.failure.reason.message();
    EXPECT_EQ(strings(result.differing), natives(expected.differing));
    EXPECT_EQ(strings(result.onlyInA), natives(expected.onlyInA));
    EXPECT_EQ(strings(result.inBoth), natives(expected.inBoth));
    EXPECT_EQ(strings(result.onlyInB), natives(expected.onlyInB));
}

// Two trees with every case a walk tells apart: equal and differing pairs,
// folders on one side, a file against a folder, hidden entries on B's side,
// empty folders, names composed otherwise and a special file.
class TwoTrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto a = [&](const std::string& name, const std::string& bytes = "x",
                           std::int64_t mtime = 1'600'000'000) {
            dir.createFile(Path("A") / utf8(name), bytes, mtime);
        };
        const auto b = [&](const std::string& name, const std::string& bytes = "x",
                           std::int64_t mtime = 1'600'000'000) {
            dir.createFile(Path("B") / utf8(name), bytes, mtime);
        };
        for (const char* folder : {"A", "B", "A/sub", "B/sub", "A/sub/deep", "B/sub/deep",
                                   "A/onlyA", "A/onlyA/inner", "B/onlyB", "A/clash", "B/empty",
                                   "A/empty", "A/.hid", "B/.hid", "B/.hidOnly", "A/Zeta",
                                   "B/Zeta"})
            dir.createDirectory(utf8(folder));
        a("same.txt");
        b("same.txt");
        a("size.txt", "xx");
        b("size.txt", "x");
        a("time.txt", "x", 1'600'000'000);
        b("time.txt", "x", 1'600'000'100);
        a("content.txt", "abc");
        b("content.txt", "abd");
        a("onlyA.txt");
        b("onlyB.txt");
        a(".dotA");
        b(".dotA");
        a("hiddenInB");
        b(".hiddenOnlyB");
        a("sub/one.txt");
        b("sub/one.txt", "yy");
        a("sub/deep/two.txt");
        b("sub/deep/three.txt");
        a("onlyA/x.txt");
        a("onlyA/inner/y.txt");
        a("onlyA/.z");
        b("onlyB/x.txt");
        b("onlyB/.hiddenFile");
        a("clash/file.txt");
        b("clash");
        a(".hid/h.txt");
        b(".hid/h.txt");
        b(".hidOnly/h.txt");
        // ガ composed in A, decomposed (a Mac's) in B.
        a("Zeta/\xE3\x82\xAC.txt");
        b("Zeta/\xE3\x82\xAB\xE3\x82\x99.txt");
#ifndef _WIN32
        dir.createFifo(Path("A") / "fifo");
        dir.createFifo(Path("B") / "fifo");
        // Links to folders, never walked, against folders; a link that
        // leads nowhere is a file.
        dir.createSymlink(Path("A") / "linked", "sub");
        dir.createDirectory(Path("B") / "linked");
        b("linked/inside.txt");
        dir.createDirectory(Path("A") / "real");
        a("real/inside.txt");
        dir.createSymlink(Path("B") / "real", "sub");
        dir.createSymlink(Path("A") / "dangling", "nowhere");
        dir.createSymlink(Path("B") / "dangling", "nowhere");
#endif
    }

    Path pathA() const { return dir / "A"; }
    Path pathB() const { return dir / "B"; }

    TempDir dir;
};

// Whatever each side is, live or listed, the lists are the walk's own:
// the same names, in the same order, as a comparison of the two folders.
TEST_F(TwoTrees, EachSideLiveOrListedGivesTheWalksLists)
{
    PatternError error;
    const auto exclusions =
        std::make_shared<const Exclusions>(Exclusions::compile({"*.skip", "skipped/"}, error));
    dir.createFile(Path("A") / "a.skip");
    dir.createDirectory(Path("B") / "skipped");
    for (const bool recursive : {false, true}) {
        for (const bool times : {false, true}) {
            for (const bool exclude : {false, true}) {
                SCOPED_TRACE(testing::Message() << "recursive " << recursive << " times " << times
                                                << " exclusions " << exclude);
                const auto patterns = exclude ? exclusions : nullptr;
                ComparisonResult expected;
                if (recursive) {
                    expected = CompareTrees({.folderA = pathA(),
                                             .folderB = pathB(),
                                             .compareTimes = times,
                                             .details = true,
                                             .exclusions = patterns});
                } else {
                    DirectoryListing file1(DirectoryListing::Filter::AllFiles);
                    DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
                    ASSERT_FALSE(file1.setPath(pathA()));
                    ASSERT_FALSE(file2.setPath(pathB()));
                    expected = RunComparison({.namesA = file1.names(),
                                              .listedFolderA = pathA(),
                                              .namesB = file2.names(),
                                              .folderA = pathA(),
                                              .folderB = pathB(),
                                              .compareTimes = times,
                                              .details = true,
                                              .exclusions = patterns});
                }
                const auto listingA = listingOf(pathA(), recursive, false);
                const auto listingB = listingOf(pathB(), recursive, false);
                const ListingSide sides[][2] = {
                    {ListingSide::live(pathA()), ListingSide::saved(listingB, "B.listing")},
                    {ListingSide::saved(listingA, "A.listing"), ListingSide::live(pathB())},
                    {ListingSide::saved(listingA), ListingSide::saved(listingB)},
                    {ListingSide::live(pathA()), ListingSide::live(pathB())},
                };
                for (const auto& [a, b] : sides) {
                    SCOPED_TRACE(testing::Message() << "A listed " << a.isListing() << " B listed "
                                                    << b.isListing());
                    const ComparisonResult result = CompareWithListing(
                        a, b,
                        {.recursive = recursive,
                         .compareTimes = times,
                         .details = true,
                         .exclusions = patterns});
                    expectSameLists(result, expected);
                    // B's names where they are not A's, and every pair's
                    // sizes, as the walk read them.
                    ASSERT_EQ(result.details.ofBoth.size(), expected.details.ofBoth.size());
                    for (std::size_t k = 0; k < result.details.ofBoth.size(); ++k) {
                        EXPECT_EQ(result.details.ofBoth[k].sizeB, expected.details.ofBoth[k].sizeB);
                        EXPECT_EQ(result.details.ofBoth[k].reasons(),
                                  expected.details.ofBoth[k].reasons());
                        const Path* nameB = result.details.nameInB(k);
                        const Path* expectedB = expected.details.nameInB(k);
                        EXPECT_EQ(nameB ? test::nameText(*nameB) : "",
                                  expectedB ? test::nameText(*expectedB) : "");
                    }
                    // One-sided entries' sizes come from their side.
                    EXPECT_TRUE(result.details.oneSidedRead);
                    EXPECT_EQ(result.details.ofOnlyA.size(), result.onlyInA.size());
                    EXPECT_EQ(result.details.ofOnlyB.size(), result.onlyInB.size());
                }
            }
        }
    }
}

// The folder the differing files are copied into, inside a live side, is
// left out there as a walk leaves it out.
TEST_F(TwoTrees, TheOutputFolderInsideALiveSideIsLeftOut)
{
    dir.createDirectory(Path("A") / "out");
    dir.createFile(Path("A") / "out" / "copied.txt");
    const Path out = pathA() / "out";
    const ComparisonResult expected =
        CompareTrees({.folderA = pathA(), .folderB = pathB(), .outputFolder = out});
    const ComparisonResult result =
        CompareWithListing(ListingSide::live(pathA()),
                           ListingSide::saved(listingOf(pathB(), true, false)),
                           {.recursive = true, .outputFolder = out});
    expectSameLists(result, expected);
    EXPECT_THAT(strings(result.onlyInA), ::testing::Not(::testing::Contains(native("out/copied.txt"))));
}

// As two folders compare their data, but for links that lead nowhere: a
// listing keeps no link's text, so such a pair is never vouched the same.
TEST_F(TwoTrees, ContentsCompareByHashOnEitherSide)
{
    ComparisonResult expected = CompareTrees(
        {.folderA = pathA(), .folderB = pathB(), .compareContents = true, .details = true});
#ifndef _WIN32
    {
        PathList differing;
        for (std::size_t k = 0; k < expected.inBoth.size(); ++k) {
            if (expected.inBoth.native(k) == "dangling"
                || (!expected.differing.empty()
                    && std::find(expected.differing.begin(), expected.differing.end(),
                                 expected.inBoth[k])
                           != expected.differing.end()))
                differing.push_back(expected.inBoth[k]);
        }
        expected.differing = std::move(differing);
    }
#endif
    const auto listingA = listingOf(pathA(), true, true);
    const auto listingB = listingOf(pathB(), true, true);
    const ListingSide sides[][2] = {
        {ListingSide::live(pathA()), ListingSide::saved(listingB)},
        {ListingSide::saved(listingA), ListingSide::live(pathB())},
        {ListingSide::saved(listingA), ListingSide::saved(listingB)},
    };
    for (const auto& [a, b] : sides) {
        SCOPED_TRACE(testing::Message() << "A listed " << a.isListing());
        for (const unsigned threads : {1u, 4u}) {
            ComparisonMonitor monitor;
            const ComparisonResult result = CompareWithListing(
                a, b, {.recursive = true, .compareContents = true, .details = true, .threads = threads},
                &monitor);
            expectSameLists(result, expected);
            EXPECT_THAT(strings(result.differing), ::testing::Contains("content.txt"));
            EXPECT_EQ(monitor.bytesCompared.load(), monitor.bytesToCompare.load());
        }
    }
}

TEST(CompareWithListing, RefusesWhatTheListingCannotTell)
{
    TempDir dir;
    dir.createFile("a.txt", "a");
    const auto flat = listingOf(dir.path(), false, false);
    struct Case {
        bool recursive;
        bool contents;
        FileErrc reason;
    } const cases[] = {
        {true, false, FileErrc::ListingNotRecursive},
        {false, true, FileErrc::ListingWithoutHashes},
    };
    for (const Case& c : cases) {
        for (const bool listingIsA : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(c.reason) << " listing is A " << listingIsA);
            const ListingSide live = ListingSide::live(dir.path());
            const ListingSide saved = ListingSide::saved(flat, "flat.kestrim-listing");
            const ComparisonResult result =
                CompareWithListing(listingIsA ? saved : live, listingIsA ? live : saved,
                                   {.recursive = c.recursive, .compareContents = c.contents});
            EXPECT_EQ(result.failure.reason, make_error_code(c.reason));
            EXPECT_EQ(result.failure.path, Path("flat.kestrim-listing"));
            EXPECT_THAT(strings(result.inBoth), IsEmpty());
        }
    }
}

// A folder against its own listing is the same; each edit since shows as
// the comparison of the folder with a copy of its old self would show it.
TEST(CompareWithListing, FolderAgainstItsOwnListingThenEdited)
{
    TempDir dir;
    const Path top = dir / "photos";
    dir.createDirectory("photos");
    dir.createDirectory(Path("photos") / "2026");
    dir.createDirectory(Path("photos") / "old");
    dir.createFile(Path("photos") / "size.jpg", "1234", 1'700'000'000);
    dir.createFile(Path("photos") / "time.jpg", "1234", 1'700'000'000);
    dir.createFile(Path("photos") / "data.jpg", "1234", 1'700'000'000);
    dir.createFile(Path("photos") / "name.jpg", "1234", 1'700'000'000);
    dir.createFile(Path("photos") / utf8("\xE3\x82\xAC.jpg"), "1234", 1'700'000'000);
    dir.createFile(Path("photos") / "2026" / "a.jpg", "a", 1'700'000'000);
    dir.createFile(Path("photos") / "old" / "b.jpg", "b", 1'700'000'000);
    const auto saved = listingOf(top, true, true);
    const ListingSide listing = ListingSide::saved(saved, "photos.kestrim-listing");
    const ListingComparisonInput everything{
        .recursive = true, .compareTimes = true, .compareContents = true};

    expectLists(CompareWithListing(ListingSide::live(top), listing, everything),
                {{},
                 {},
                 {"data.jpg", "name.jpg", "size.jpg", "time.jpg", "\xE3\x82\xAC.jpg", "2026/a.jpg",
                  "old/b.jpg"},
                 {}});

    dir.createFile(Path("photos") / "size.jpg", "12345", 1'700'000'000);
    test::setModified(top / "time.jpg", 1'700'000'100);
    dir.createFile(Path("photos") / "data.jpg", "9999", 1'700'000'000);
    std::filesystem::rename(top / "name.jpg", top / "renamed.jpg");
    // Written again decomposed, as a Mac writes it: still the same name.
    std::filesystem::rename(top / utf8("\xE3\x82\xAC.jpg"),
                            top / utf8("\xE3\x82\xAB\xE3\x82\x99.jpg"));
    std::filesystem::remove_all(top / "old");
    dir.createDirectory(Path("photos") / "new");
    dir.createFile(Path("photos") / "new" / "c.jpg", "c");

    // With the folder as A and the listing as B, and the other way round.
    expectLists(CompareWithListing(ListingSide::live(top), listing, everything),
                {{"data.jpg", "size.jpg", "time.jpg"},
                 {"renamed.jpg", "new/c.jpg"},
                 {"data.jpg", "size.jpg", "time.jpg", "\xE3\x82\xAB\xE3\x82\x99.jpg", "2026/a.jpg"},
                 {"name.jpg", "old/b.jpg"}});
    expectLists(CompareWithListing(listing, ListingSide::live(top), everything),
                {{"data.jpg", "size.jpg", "time.jpg"},
                 {"name.jpg", "old/b.jpg"},
                 {"data.jpg", "size.jpg", "time.jpg", "\xE3\x82\xAC.jpg", "2026/a.jpg"},
                 {"renamed.jpg", "new/c.jpg"}});
    // Without contents, the edit of equal size and time goes unseen; without
    // times, so does the touch.
    expectLists(CompareWithListing(ListingSide::live(top), listing, {.recursive = true}),
                {{"size.jpg"},
                 {"renamed.jpg", "new/c.jpg"},
                 {"data.jpg", "size.jpg", "time.jpg", "\xE3\x82\xAB\xE3\x82\x99.jpg", "2026/a.jpg"},
                 {"name.jpg", "old/b.jpg"}});
}

// A listing follows the case rule it was saved with; a live folder, its
// own file system's.
TEST(CompareWithListing, CaseFollowsTheRuleSavedWithTheListing)
{
    TempDir dir;
    dir.createDirectory("A");
    dir.createDirectory(Path("A") / "Sub");
    dir.createFile(Path("A") / "Photo.JPG", "x", 1'700'000'000);
    dir.createFile(Path("A") / "Sub" / "f", "x", 1'700'000'000);
    dir.createDirectory("B");
    dir.createDirectory(Path("B") / "sub");
    dir.createFile(Path("B") / "photo.jpg", "x", 1'700'000'000);
    dir.createFile(Path("B") / "sub" / "f", "x", 1'700'000'000);
    auto kept = std::make_shared<SavedListing>(*listingOf(dir / "B", true, false));
    kept->header.ignoresCase = false;
    auto folded = std::make_shared<SavedListing>(*kept);
    folded->header.ignoresCase = true;
    // B's names are looked up in A, a live folder, by its own file system's
    // rule, as two live folders are compared: found where it ignores case.
    const bool liveIgnoresCase = FolderIgnoresCase(dir / "A");
    const Names unfound = liveIgnoresCase ? Names{"sub/f"} : Names{"photo.jpg", "sub/f"};

    // A's names are looked up in the listing by its rule.
    expectLists(CompareWithListing(ListingSide::live(dir / "A"), ListingSide::saved(folded),
                                   {.recursive = true}),
                {{}, {}, {"Photo.JPG", "Sub/f"}, liveIgnoresCase ? Names{} : Names{"photo.jpg"}});
    expectLists(CompareWithListing(ListingSide::live(dir / "A"), ListingSide::saved(kept),
                                   {.recursive = true}),
                {{}, {"Photo.JPG", "Sub/f"}, {}, unfound});
    ComparisonResult result = CompareWithListing(ListingSide::live(dir / "A"),
                                                 ListingSide::saved(folded),
                                                 {.recursive = true, .details = true});
    ASSERT_EQ(result.details.namesInB.size(), 2u);
    EXPECT_EQ(test::nameText(result.details.namesInB[0].name), "photo.jpg");
    EXPECT_EQ(test::nameText(result.details.namesInB[1].name), native("sub/f"));
}

#ifndef _WIN32
TEST(CompareWithListing, ListingSavedOnFatIgnoresCase)
{
    test::FatMount fat;
    if (!fat.mounted())
        GTEST_SKIP() << fat.whyNot();
    TempDir dir;
    const Path stick = fat.path();
    {
        std::ofstream(stick / "Report.TXT") << "x";
    }
    test::setModified(stick / "Report.TXT", 1'700'000'000);
    const auto listing = listingOf(stick, false, false);
    EXPECT_TRUE(listing->header.ignoresCase);
    EXPECT_EQ(listing->header.resolution, TimeResolution::TwoSeconds);
    dir.createFile("report.txt", "x", 1'700'000'001);
    // A's name is found by the rule the listing keeps, and times a second
    // apart are the same at FAT's two seconds; B's is looked up in A, which
    // keeps case, as in a comparison of the two folders themselves.
    expectLists(CompareWithListing(ListingSide::live(dir.path()), ListingSide::saved(listing),
                                   {.compareTimes = true}),
                {{}, {}, {"report.txt"}, {"Report.TXT"}});
    // The live FAT folder as B finds A's name by its own rule, asked.
    expectLists(CompareWithListing(ListingSide::saved(listingOf(dir.path(), false, false)),
                                   ListingSide::live(stick), {}),
                {{}, {}, {"report.txt"}, {"Report.TXT"}});
}
#endif

// Names that could lead out of the folder a listing is compared with are
// never looked up there, nor read.
TEST(CompareWithListing, ListingNamesNeverLeadOutOfTheLiveFolder)
{
    TempDir dir;
    dir.createDirectory("live");
    dir.createFile("secret", "s");
    dir.createFile(Path("live") / "a", "a");
    auto hostile = std::make_shared<SavedListing>();
    hostile->header.hashed = true;
    const ListingEntry file{.size = 1, .modifiedNs = 0, .kind = FileInfo::Kind::File, .hidden = false};
    Sha256Digest other{};
    other[0] = 1;
    hostile->add("..", file, other);
    hostile->add(Path("..") / "secret", file, other);
    hostile->add("a", file, other);
    const ComparisonResult result = CompareWithListing(
        ListingSide::saved(hostile), ListingSide::live(dir / "live"), {.compareContents = true});
    EXPECT_FALSE(result.failure) << result.failure.reason.message();
    EXPECT_THAT(strings(result.onlyInA), ElementsAre(".."));
    EXPECT_THAT(strings(result.differing), ElementsAre("a"));
}

#ifndef _WIN32
// A link to a folder on the live side is not walked, as in a walk over two
// trees: a name of the listing's folder there that a file system may find
// unlisted (ending in a dot) is in no folder the walk read, and not a
// failure.
TEST(CompareWithListing, ALinkToAFolderOnTheLiveSideHoldsNothingToFind)
{
    TempDir dir;
    for (const char* folder : {"A", "A/d", "elsewhere", "B"})
        dir.createDirectory(folder);
    dir.createFile(Path("A") / "d" / "x.", "x");
    dir.createFile(Path("elsewhere") / "x.", "x");
    dir.createSymlink(Path("B") / "d", dir / "elsewhere");
    const ComparisonResult walked = CompareTrees({.folderA = dir / "A", .folderB = dir / "B"});
    ASSERT_FALSE(walked.failure);
    const ComparisonResult result =
        CompareWithListing(ListingSide::saved(listingOf(dir / "A", true, false)),
                           ListingSide::live(dir / "B"), {.recursive = true});
    EXPECT_FALSE(result.failure) << result.failure.path << ": " << result.failure.reason.message();
    EXPECT_EQ(strings(result.onlyInA), strings(walked.onlyInA));
    EXPECT_EQ(strings(result.inBoth), strings(walked.inBoth));
    EXPECT_EQ(strings(result.onlyInB), strings(walked.onlyInB));
}
#endif

// A live side reads the folders its walk comes to and no other, not even
// ahead of the walk: an excluded folder, the output folder, a hidden folder
// of B's alone (B's hidden folder that A also holds is read, for A's files).
TEST(CompareWithListing, ALiveSideReadsNoFolderTheWalkLeavesOut)
{
    TempDir dir;
    for (const char* side : {"A", "B"}) {
        dir.createDirectory(side);
        for (const char* folder : {"kept", "skipped", "skipped/deep", "out", ".hidden"})
            dir.createDirectory(Path(side) / Path(native(folder)));
        for (const char* file : {"kept/f", "skipped/deep/g", "out/h", ".hidden/i"})
            dir.createFile(Path(side) / Path(native(file)), "x");
    }
    dir.createDirectory(Path("B") / ".alone");
    dir.createFile(Path("B") / ".alone" / "j", "x");
    for (const Path& hidden : {dir / "A" / ".hidden", dir / "B" / ".hidden", dir / "B" / ".alone"})
        test::markHidden(hidden);
    PatternError error;
    const auto exclusions =
        std::make_shared<const Exclusions>(Exclusions::compile({"skipped/"}, error));
    const auto listingA = listingOf(dir / "A", true, false);
    const auto listingB = listingOf(dir / "B", true, false);
    for (const unsigned threads : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        std::mutex mutex;
        std::vector<std::string> read;
        const seams::Scoped<std::function<void(const std::filesystem::path&)>> hook(
            seams::beforeListing, [&](const std::filesystem::path& folder) {
                const std::lock_guard lock(mutex);
                read.push_back(test::nameText(folder.filename()));
            });
        const ListingComparisonInput input{.recursive = true,
                                           .exclusions = exclusions,
                                           .outputFolder = dir / "A" / "out",
                                           .threads = threads};
        ASSERT_FALSE(CompareWithListing(ListingSide::live(dir / "A"), ListingSide::saved(listingB),
                                        input)
                         .failure);
        EXPECT_THAT(read, testing::UnorderedElementsAre("A", "kept", ".hidden"));
        read.clear();
        ASSERT_FALSE(CompareWithListing(ListingSide::saved(listingA), ListingSide::live(dir / "B"),
                                        input)
                         .failure);
        EXPECT_THAT(read, testing::UnorderedElementsAre("B", "kept", "out", ".hidden"));
    }
}

TEST(CompareWithListing, CancelStopsTheRun)
{
    TempDir dir;
    dir.createFile("a", "a");
    ComparisonMonitor monitor;
    monitor.cancelled = true;
    const ComparisonResult result = CompareWithListing(
        ListingSide::saved(listingOf(dir.path(), false, false)), ListingSide::live(dir.path()),
        {}, &monitor);
    EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
}

} // namespace
