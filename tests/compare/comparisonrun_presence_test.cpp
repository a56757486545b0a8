// Which files the run finds in both folders and which in one only: each
// name is looked up in the other folder as the path texts name it, and where
// a folder is read first, only names it may hold are looked up.
#include "twofolders.h"

#include "fs/foldernames.h"
#include "seams/seams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include "support/fatmount.h"
#include "support/faultmount.h"

#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace kestrim;
using kestrim::test::TempDir;
using kestrim::test::Names;
using kestrim::test::TwoFolders;
using kestrim::test::Window;
using kestrim::test::expectSameResult;
using kestrim::test::perNameLookups;
using kestrim::test::strings;
using kestrim::test::utf8Path;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;
using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAre;

#ifndef _WIN32
// FIFOs, POSIX links and names hidden by a leading dot; the Windows kinds of
// file have their own tests.
TEST_F(TwoFolders, PresenceIsALookupOfTheJoinedPathWhateverStandsInB)
{
    for (const char* name : {"plain", ".hidden", "pipe", "folder", "dangling", "link-to-file",
                             "link-to-folder", "missing"})
        fileA(name);
    fileB("plain");
    fileB(".hidden");
    fileB(".hidden-only-in-B");
    fileB("b-only");
    dir.createFifo("B/pipe");
    dir.createDirectory("B/folder"); // a subfolder named like A's file
    dir.createSymlink("B/dangling", b / "gone");
    dir.createSymlink("B/link-to-file", b / "plain");
    dir.createSymlink("B/link-to-folder", b / "folder");

    const ComparisonResult result = Window(a, b).run();

    EXPECT_FALSE(result.failure);
    const auto& onlyA = result.onlyInA;
    const auto& both = result.inBoth;
    const auto& onlyB = result.onlyInB;
    EXPECT_THAT(strings(onlyA), ElementsAre("folder", "link-to-folder", "missing"));
    // Hidden and special files in B are found, though B's listing leaves
    // them out.
    EXPECT_THAT(strings(both),
                ElementsAre(".hidden", "dangling", "link-to-file", "pipe", "plain"));
    EXPECT_THAT(strings(onlyB), ElementsAre("b-only"));
}
#endif

TEST_F(TwoFolders, SameFolderOnBothSidesHasEveryFileInBoth)
{
    fileA("one", "1");
    fileA("two", "22");
    fileA(".hidden", "h");
    Window window(a, a);

    const ComparisonResult result = window.run(true);

    EXPECT_FALSE(result.failure);
    EXPECT_THAT(result.differing, IsEmpty());
    EXPECT_THAT(result.onlyInA, IsEmpty());
    EXPECT_THAT(strings(result.inBoth), ElementsAre(".hidden", "one", "two"));
    EXPECT_THAT(result.onlyInB, IsEmpty());
}

TEST_F(TwoFolders, EmptyAHasOnlyBsFiles)
{
    fileB("x");
    fileB("y");
    const ComparisonResult result = Window(a, b).run(true);
    EXPECT_FALSE(result.failure);
    EXPECT_THAT(result.differing, IsEmpty());
    EXPECT_THAT(result.onlyInA, IsEmpty());
    EXPECT_THAT(result.inBoth, IsEmpty());
    EXPECT_THAT(strings(result.onlyInB), ElementsAre("x", "y"));
}

TEST_F(TwoFolders, MissingFolderBLeavesEveryFileOfAOnlyInA)
{
    fileA("shared", "1");
    fileA("a-only", "1");
    fileB("shared", "22");
    fileB("b-only", "1");
    Window window(a, b);
    // B's listing keeps what it last read.
    window.text2 = dir / "no-such-folder";

    const ComparisonResult result = window.run();

    EXPECT_FALSE(result.failure);
    EXPECT_THAT(result.differing, IsEmpty());
    EXPECT_THAT(strings(result.onlyInA), ElementsAre("a-only", "shared"));
    EXPECT_THAT(result.inBoth, IsEmpty());
    EXPECT_THAT(strings(result.onlyInB), ElementsAre("b-only"));
}

TEST_F(TwoFolders, LookupsFollowThePathTextsWhileTheListingsKeepTheirSnapshots)
{
    // A was listed from A; the A box now names A2. B was listed from B; the
    // B box now names B2.
    const Path a2 = dir.createDirectory("A2");
    const Path b2 = dir.createDirectory("B2");
    fileA("x", "1");
    fileA("p", "1");
    dir.createFile("A2/x", "12345");
    dir.createFile("A2/q", "1");
    fileB("p", "1");
    fileB("q", "1");
    fileB("r", "1");
    dir.createFile("B2/x", "1");
    Window window(a, b);
    window.text1 = a2;
    window.text2 = b2;

    const ComparisonResult result = window.run();

    EXPECT_FALSE(result.failure);
    // x is found in B2, and its size is read from the folder A was listed
    // from, where it equals B2's.
    EXPECT_THAT(strings(result.inBoth), ElementsAre("x"));
    EXPECT_THAT(result.differing, IsEmpty());
    // p stands in B's old listing but not in B2.
    EXPECT_THAT(strings(result.onlyInA), ElementsAre("p"));
    // B's old names are looked for in A2: only q is there.
    EXPECT_THAT(strings(result.onlyInB), ElementsAre("p", "r"));
}

// Each path is looked up once: B's names that A's listing holds take the
// answer of the first pass, found by name whatever order the listings are in.
TEST_F(TwoFolders, ListsKeepTheOrderOfTheListingsAndEachPathIsLookedUpOnce)
{
    for (const char* name : {"c", "a", "b", "d"})
        fileA(name);
    for (const char* name : {"b", "e", "d"})
        fileB(name, "22");
    struct Case {
        const char* what;
        std::vector<Path> namesA, namesB;
        Names differing, onlyA, both, onlyB;
    };
    const Case cases[] = {
        {"listings out of order", {"c", "a", "b", "d"}, {"e", "d", "b"},
         {"b", "d"}, {"c", "a"}, {"b", "d"}, {"e"}},
        {"listings in name order", {"a", "b", "c", "d"}, {"b", "d", "e"},
         {"b", "d"}, {"a", "c"}, {"b", "d"}, {"e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        std::vector<Path> lookedUp;
        ComparisonMonitor monitor;
        const seams::Scoped seam(seams::beforeLookup,
                                 seams::StepHook([&](const Path& path, const std::atomic<bool>&) {
                                     const std::lock_guard lock(mutex);
                                     lookedUp.push_back(path);
                                 }));

        const ComparisonResult result =
            RunComparison({.namesA = c.namesA,
                           .listedFolderA = a,
                           .namesB = c.namesB,
                           .folderA = a,
                           .folderB = b},
                          &monitor);

        EXPECT_FALSE(result.failure);
        EXPECT_THAT(strings(result.differing), ElementsAreArray(c.differing));
        EXPECT_THAT(strings(result.onlyInA), ElementsAreArray(c.onlyA));
        EXPECT_THAT(strings(result.inBoth), ElementsAreArray(c.both));
        EXPECT_THAT(strings(result.onlyInB), ElementsAreArray(c.onlyB));
        // Where the folders are read first, the names they do not hold (a, c
        // in B; e in A) are not looked up at all.
        EXPECT_THAT(lookedUp, IsSupersetOf({b / "b", b / "d", a / "b", a / "d"}));
        EXPECT_THAT(lookedUp, IsSubsetOf({b / "a", b / "b", b / "c", b / "d", a / "b", a / "d",
                                          a / "e"}));
    }
}

// Where the listings' readings had to ask each entry's status (a file system
// that gives no types), as the command line reads them just before the run,
// those answers stand for the lookups of the same paths: only the names the
// other folder's listing did not answer for are looked up, and the lists are
// those of a lookup of every name. Sizes differ from name to name, and the
// listings are out of name order, so an answer taken for the wrong name
// shows in the lists.
TEST_F(TwoFolders, AnswersTheListingsReadingGaveAreNotAskedAgain)
{
    for (const char* name : {"same", "grown", "onlyA", "late"})
        fileA(name, std::string(std::strlen(name), 'x'));
    for (const char* name : {"same", "late", "onlyB"})
        fileB(name, std::string(std::strlen(name), 'x'));
    fileB("grown", "longer than in A");
    const std::vector<Path> namesA = {"onlyA", "same", "late", "grown"};
    const std::vector<Path> namesB = {"same", "onlyB", "late", "grown"};
    const auto statusesIn = [](const Path& folder, const std::vector<Path>& names) {
        std::vector<FileInfo> statuses;
        for (const Path& name : names) {
            Failure failure;
            statuses.push_back(QueryFile(folder / name, failure));
            EXPECT_FALSE(failure);
        }
        return statuses;
    };
    const std::vector<FileInfo> statusesA = statusesIn(a, namesA);
    std::vector<FileInfo> statusesB = statusesIn(b, namesB);
    // A name the reading did not ask about is looked up.
    statusesB[2] = FileInfo{};
    const ComparisonResult expected =
        perNameLookups({.namesA = namesA,
                        .listedFolderA = a,
                        .namesB = namesB,
                        .folderA = a,
                        .folderB = b,
                        .compareTimes = true},
                       TimeResolution::Second);
    // Where the run reads a folder first (on Windows), its reading answers
    // for the names that are not there.
    std::multiset<Path> expectedLookups{b / "late"};
    if (!FolderNames::worthReading(b))
        expectedLookups.insert(b / "onlyA");
    if (!FolderNames::worthReading(a))
        expectedLookups.insert(a / "onlyB");

    for (unsigned threads : {1u, 3u, 16u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::mutex mutex;
        std::multiset<Path> lookedUp;
        const seams::Scoped seam(seams::beforeLookup,
                                 seams::StepHook([&](const Path& path, const std::atomic<bool>&) {
                                     const std::lock_guard lock(mutex);
                                     lookedUp.insert(path);
                                 }));
        const ComparisonResult result =
            RunComparison({.namesA = namesA,
                           .listedFolderA = a,
                           .namesB = namesB,
                           .folderA = a,
                           .folderB = b,
                           .compareTimes = true,
                           .threads = threads},
                          {.statusesOfA = statusesA,
                           .statusesOfB = statusesB,
                           .resolutionA = TimeResolution::Second,
                           .resolutionB = TimeResolution::Second});

        expectSameResult(result, expected);
        EXPECT_THAT(strings(result.differing), ElementsAre("grown"));
        EXPECT_EQ(lookedUp, expectedLookups);
    }
}

#ifndef _WIN32
// Two folders on a FUSE file system, where a lookup is a request to its
// server and the comparison reads each folder first.
class TwoFoldersOnFuse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mount.mounted())
            GTEST_SKIP() << mount.whyNot();
        std::filesystem::create_directory(a);
        std::filesystem::create_directory(b);
    }
    static void write(const Path& path, const std::string& bytes = {})
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    const test::FaultMount mount{0};
    const Path a = mount.path() / "A";
    const Path b = mount.path() / "B";
};

// Only a name that the other folder lists, byte for byte or ignoring case
// and normalization, or that a file system may find unlisted, is looked up
// there; every other one is absent without a request. The lists are those of
// looking every name up (a name composed differently by its partner's).
TEST_F(TwoFoldersOnFuse, NamesTheOtherFolderDoesNotHoldAreNotLookedUp)
{
    const Path decomposed = utf8Path(u8"\u304b\u3099.txt"); // が, as a Mac writes it
    const Path composed = utf8Path(u8"\u304c.txt");
    for (const Path& name : {Path("both"), Path("a-only"), Path("Case.txt"), Path("sub"),
                             Path(".hidden"), Path("pipe"), Path("LONGFI~1.TXT"), Path("dot."),
                             composed})
        write(a / name, "1");
    for (const Path& name : {Path("both"), Path("b-only"), Path("CASE.TXT"), Path(".hidden"),
                             decomposed})
        write(b / name, "22");
    std::filesystem::create_directory(b / "sub");
    ASSERT_EQ(::mkfifo((b / "pipe").c_str(), 0644), 0) << std::strerror(errno);
    const Window window(a, b);
    const ComparisonResult expected = perNameLookups(window.input(), TimeResolution::Second);

    std::mutex mutex;
    std::vector<Path> lookedUp;
    const seams::Scoped seam(seams::beforeLookup,
                             seams::StepHook([&](const Path& path, const std::atomic<bool>&) {
                                 const std::lock_guard lock(mutex);
                                 lookedUp.push_back(path);
                             }));
    // The run reads each folder itself, or takes the listings' readings for
    // them (their subfolders and what B's left out among them).
    KnownOfFolders listed = window.known();
    listed.listingOfA = window.file1.whole();
    listed.listingOfB = window.file2.whole();
    for (const auto& [threads, known] : {std::pair(1u, window.known()),
                                         std::pair(16u, window.known()), std::pair(1u, listed),
                                         std::pair(16u, listed)}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, listings "
                                        << (known.listingOfB ? "taken" : "not taken"));
        lookedUp.clear();
        const ComparisonResult result = RunComparison(window.input(false, threads), known);
        expectSameResult(result, expected);
        std::vector<Path> inB, inA;
        for (const Path& path : lookedUp)
            (path.parent_path() == b ? inB : inA).push_back(path.filename());
        // Not "a-only" in B, nor "b-only" in A; A's composed name by B's.
        EXPECT_THAT(strings(inB), UnorderedElementsAre("both", "Case.txt", "sub", ".hidden",
                                                       "pipe", "LONGFI~1.TXT", "dot.",
                                                       test::nameText(decomposed)));
        // A's files found in B have their sizes read in A; of B's names
        // only those A's listing did not answer for are looked up there (B's
        // decomposed name takes the answer for its partner).
        EXPECT_THAT(strings(inA), UnorderedElementsAre("both", ".hidden", "pipe", "CASE.TXT",
                                                       test::nameText(composed)));
    }
}

#endif

#ifndef _WIN32
// The folder is read when the run starts; a file that appears in it later is
// not seen, as if the run had looked before it came.
TEST_F(TwoFoldersOnFuse, WhatTheListingSaidStands)
{
    write(a / "1-first", "1");
    write(a / "2-late", "1");
    write(b / "1-first", "1");
    const Window window(a, b);
    const seams::Scoped seam(seams::beforeLookup,
                             seams::StepHook([&](const Path& path, const std::atomic<bool>&) {
                                 if (path == b / "1-first")
                                     write(b / "2-late", "1");
                             }));
    const ComparisonResult result = RunComparison(window.input(false, 1), window.known());
    EXPECT_FALSE(result.failure);
    EXPECT_THAT(strings(result.inBoth), ElementsAre("1-first"));
    EXPECT_THAT(strings(result.onlyInA), ElementsAre("2-late"));
}

// Where the run takes the listings' readings for the folders' own, the
// folders are not read again: a file that appears in either folder after
// its listing was read is not there for the run, and is not looked up.
TEST_F(TwoFoldersOnFuse, ListingsReadJustBeforeStandForTheFolders)
{
    write(a / "first", "1");
    write(a / "late-in-b", "1");
    write(b / "first", "1");
    write(b / "late-in-a", "1");
    const Window window(a, b);
    write(b / "late-in-b", "1");
    write(a / "late-in-a", "1");
    std::mutex mutex;
    std::vector<Path> lookedUp;
    const seams::Scoped seam(seams::beforeLookup,
                             seams::StepHook([&](const Path& path, const std::atomic<bool>&) {
                                 const std::lock_guard lock(mutex);
                                 lookedUp.push_back(path);
                             }));
    KnownOfFolders known = window.known();
    known.listingOfA = window.file1.whole();
    known.listingOfB = window.file2.whole();
    for (unsigned threads : {1u, 16u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        lookedUp.clear();
        const ComparisonResult result = RunComparison(window.input(false, threads), known);
        EXPECT_FALSE(result.failure);
        EXPECT_THAT(strings(result.inBoth), ElementsAre("first"));
        EXPECT_THAT(strings(result.onlyInA), ElementsAre("late-in-b"));
        EXPECT_THAT(strings(result.onlyInB), ElementsAre("late-in-a"));
        EXPECT_THAT(lookedUp, UnorderedElementsAre(b / "first", a / "first"));
    }
}
#endif

#ifndef _WIN32
// FAT finds a name whatever its case, and a long name by its short alias:
// the listing shows neither, yet the lists are those of looking each name up.
TEST(ComparisonOnFat, CaseInsensitiveNamesAreFoundAsEachLookupFindsThem)
{
    const test::FatMount fat;
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    TempDir dir;
    const Path local = dir.createDirectory("local");
    const Path onFat = fat.path() / "folder";
    std::filesystem::create_directory(onFat);
    const auto write = [](const Path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    write(local / "a.txt", "1");
    write(local / "LONGFI~1.TXT", "1");
    write(local / "only-local", "1");
    write(onFat / "A.TXT", "22");
    write(onFat / "longfilename-abc.txt", "1");
    write(onFat / "only-fat", "1");

    for (const auto& [first, second] : {std::pair(local, onFat), std::pair(onFat, local)}) {
        SCOPED_TRACE(first.string() + " against " + second.string());
        const ComparisonResult result = Window(first, second).run();
        EXPECT_FALSE(result.failure);
    }
    // The case that matters, by name: a.txt is found on FAT as A.TXT.
    const ComparisonResult result = Window(local, onFat).run();
    EXPECT_THAT(strings(result.inBoth), testing::Contains("a.txt"));
    EXPECT_THAT(strings(result.differing), testing::Contains("a.txt"));
}
#endif

// Where lookups are slow, as on a network share, the run adds threads until
// many lookups are in flight in each folder. (Where they are fast it keeps
// to one thread a folder; how fast is fast depends on the machine, so that
// is measured in the benchmark, not asserted here.)
TEST_F(TwoFolders, SlowLookupsAreMadeManyAtOnceInEachFolder)
{
    constexpr int kNames = 320;
    for (int i = 0; i < kNames; ++i) {
        fileA("f" + std::to_string(i));
        fileB("f" + std::to_string(i), i % 5 == 0 ? "22" : "");
    }
    Window window(a, b);
    std::mutex mutex;
    std::map<Path, int> inFlight, most; // by folder
    ComparisonMonitor monitor;
    const seams::Scoped seam(seams::beforeLookup, seams::StepHook([&](const Path& path,
                                                                       const std::atomic<bool>&) {
        const Path folder = path.parent_path();
        {
            const std::lock_guard lock(mutex);
            most[folder] = std::max(most[folder], ++inFlight[folder]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::lock_guard lock(mutex);
        --inFlight[folder];
    }));

    const ComparisonResult result = RunComparison(window.input(), window.known(), &monitor);

    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.inBoth.size(), std::size_t(kNames));
    EXPECT_EQ(result.differing.size(), std::size_t(kNames / 5));
    EXPECT_GT(most[a], 1);
    EXPECT_GT(most[b], 1);
}
