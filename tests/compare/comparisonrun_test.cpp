#include "compare/comparisonrun.h"
#include "compare/timecomparison.h"
#include "fs/seams.h"
#include "copy/filecopy.h"
#include "fs/directorylisting.h"
#include "fs/foldernames.h"
#include "fs/namekey.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include "support/fatmount.h"
#include "support/faultmount.h"
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

using Names = std::vector<std::string>;

Path utf8Path(const char8_t* text)
{
    return Path(std::u8string(text));
}

Names strings(const std::vector<Path>& names)
{
    Names out;
    for (const Path& name : names)
        out.push_back(test::nameText(name));
    return out;
}

DirectoryListing listed(DirectoryListing::Filter filter, const Path& folder)
{
    DirectoryListing listing(filter);
    EXPECT_FALSE(listing.setPath(folder)) << folder;
    return listing;
}

// Every name a folder holds, as the system gives it; none where it cannot
// be read.
std::set<Path::string_type> namesIn(const Path& folder)
{
    std::set<Path::string_type> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        names.insert(it->path().filename().native());
    return error ? std::set<Path::string_type>() : names;
}

// The names of `x` and `y` that are one name though composed differently,
// found the slow way: of the names that have no byte-equal partner in the
// other folder, those whose composed forms meet one to one. By x's name.
std::map<Path::string_type, Path> composedAlike(const Path& x, const Path& y)
{
    const std::set<Path::string_type> inX = namesIn(x), inY = namesIn(y);
    std::map<Path::string_type, std::vector<Path::string_type>> formsX, formsY;
    for (const auto& name : inX) {
        if (!inY.contains(name))
            formsX[NfcForm(NameText(name))].push_back(name);
    }
    for (const auto& name : inY) {
        if (!inX.contains(name))
            formsY[NfcForm(NameText(name))].push_back(name);
    }
    std::map<Path::string_type, Path> pairs;
    for (const auto& [form, names] : formsX) {
        const auto other = formsY.find(form);
        if (names.size() == 1 && other != formsY.end() && other->second.size() == 1)
            pairs[names.front()] = other->second.front();
    }
    return pairs;
}

// `name`, or its partner in `pairs`.
Path partnerOf(const std::map<Path::string_type, Path>& pairs, const Path& name)
{
    const auto it = pairs.find(name.native());
    return it == pairs.end() ? name : it->second;
}

// What the run answered before it read the folders it looks names up in:
// every name looked up as the joined path, one after another, stopping at
// the first failure; names composed differently but one to one in the two
// folders by their partner's name.
ComparisonResult perNameLookups(const ComparisonInput& in, TimeResolution resolution)
{
    ComparisonResult result;
    // Where one folder gives A's sizes and B's presence alike, nothing pairs.
    const bool pairs = in.listingPathA.native() != in.textB.native();
    using Pairs = std::map<Path::string_type, Path>;
    const Pairs pairsOfA = pairs ? composedAlike(in.textA, in.textB) : Pairs();
    const Pairs pairsOfB = pairs ? composedAlike(in.textB, in.textA) : Pairs();
    for (const Path& name : in.namesA) {
        Failure failure;
        const FileInfo b = QueryFile(JoinPath(in.textB, partnerOf(pairsOfA, name)), failure,
                                     Failure::Step::FindInOther);
        if (failure) {
            result.failure = failure;
            return result;
        }
        if (!b.isFile()) {
            result.onlyInA.push_back(name);
            continue;
        }
        if (in.listingPathA.native() != in.textB.native()) {
            const Path path = JoinPath(in.listingPathA, name);
            const FileInfo a = QueryFile(path, failure, Failure::Step::ReadSize);
            if (!failure && !a.exists())
                failure = {Failure::Step::ReadSize, path,
                           std::make_error_code(std::errc::no_such_file_or_directory)};
            if (failure) {
                result.failure = failure;
                return result;
            }
            if (a.size != b.size || (in.compareTimes && TimesDiffer(a, b, resolution)))
                result.differing.push_back(name);
        }
        result.inBoth.push_back(name);
    }
    for (const Path& name : in.namesB) {
        Failure failure;
        const FileInfo a = QueryFile(JoinPath(in.textA, partnerOf(pairsOfB, name)), failure,
                                     Failure::Step::FindInOther);
        if (failure) {
            result.failure = failure;
            return result;
        }
        if (!a.isFile())
            result.onlyInB.push_back(name);
    }
    return result;
}

void expectSameResult(const ComparisonResult& actual, const ComparisonResult& expected)
{
    EXPECT_THAT(strings(actual.differing), ElementsAreArray(strings(expected.differing)));
    EXPECT_THAT(strings(actual.onlyInA), ElementsAreArray(strings(expected.onlyInA)));
    EXPECT_THAT(strings(actual.inBoth), ElementsAreArray(strings(expected.inBoth)));
    EXPECT_THAT(strings(actual.onlyInB), ElementsAreArray(strings(expected.onlyInB)));
    EXPECT_EQ(actual.failure.step, expected.failure.step);
    EXPECT_EQ(actual.failure.path, expected.failure.path);
    EXPECT_EQ(actual.failure.reason, expected.failure.reason);
}

// The window's situation: A's listing shows every file, B's only plain ones;
// the path texts may have moved on since the listings were read.
struct Window {
    DirectoryListing file1;
    DirectoryListing file2;
    Path text1;
    Path text2;

    Window(const Path& a, const Path& b)
        : file1(listed(DirectoryListing::Filter::AllFiles, a))
        , file2(listed(DirectoryListing::Filter::PlainFiles, b))
        , text1(a)
        , text2(b)
    {
    }

    // What B's listing left out goes with it where B's box names the folder
    // it was read from, as the window does.
    ComparisonInput input(bool compareTimes = false, unsigned threads = 0) const
    {
        std::optional<std::span<const Path>> leftOutOfB;
        if (text2.native() == file2.path().native())
            leftOutOfB = file2.leftOut();
        return {file1.names(), file1.path(), file2.names(), text1, text2, compareTimes, threads,
                leftOutOfB};
    }

    // Runs one name at a time and with many lookups in flight, and demands
    // the same lists and the same failure of both, and of a lookup of every
    // name one after another. The resolutions of the two file systems are
    // asked of them unless given.
    ComparisonResult run(bool compareTimes = false,
                         std::optional<std::pair<TimeResolution, TimeResolution>> resolutions =
                             std::nullopt) const
    {
        const auto runWith = [&](unsigned threads) {
            return resolutions ? RunComparison(input(compareTimes, threads), resolutions->first,
                                               resolutions->second)
                               : RunComparison(input(compareTimes, threads));
        };
        ComparisonResult result = runWith(1);
        EXPECT_THAT(strings(result.differing), IsSubsetOf(strings(result.inBoth)));
        {
            SCOPED_TRACE("each name looked up");
            const auto [first, second] = resolutions.value_or(
                std::pair(FolderTimeResolution(file1.path()), FolderTimeResolution(text2)));
            expectSameResult(result, perNameLookups(input(compareTimes), Coarser(first, second)));
        }
        for (unsigned threads : {3u, 16u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            expectSameResult(runWith(threads), result);
        }
        return result;
    }
};

// Holds every lookup the test does not let through until `open()`.
class Gate {
public:
    explicit Gate(std::function<bool(const Path&)> passes) : passes_(std::move(passes)) {}

    void operator()(const Path& path, const std::atomic<bool>&)
    {
        if (passes_(path))
            return;
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void waitForHeld(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ >= count; });
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::function<bool(const Path&)> passes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};

// Two folders side by side in one temporary folder.
class TwoFolders : public ::testing::Test {
protected:
    Path fileA(const Path& name, const std::string& bytes = {},
               std::optional<std::int64_t> mtime = 1'600'000'000)
    {
        return dir.createFile(Path("A") / name, bytes, mtime);
    }
    Path fileB(const Path& name, const std::string& bytes = {},
               std::optional<std::int64_t> mtime = 1'600'000'000)
    {
        return dir.createFile(Path("B") / name, bytes, mtime);
    }

    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
};

} // namespace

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

TEST_F(TwoFolders, SizesAlwaysAndTimesOnlyWhenAsked)
{
    struct Case {
        const char* name;
        std::int64_t sizeA, sizeB;
        std::int64_t secondsA, secondsB;
        long nanosA, nanosB;
    };
    const std::int64_t t = 1'600'000'000;
    const std::int64_t big = (std::int64_t(4) << 30) + 7; // its low 32 bits equal 7
    const Case cases[] = {
        {"equal", 10, 10, t, t, 0, 0},
        {"later-in-a", 10, 10, t + 1, t, 0, 0},
        {"later-in-b", 10, 10, t, t + 3600, 0, 0},
        {"same-second", 10, 10, t, t, 100'000'000, 900'000'000},
        {"longer-in-b", 10, 11, t, t, 0, 0},
        {"past-4-gib", big, 7, t, t, 0, 0},
    };
    for (const Case& c : cases) {
        const Path fa = fileA(c.name, {}, std::nullopt);
        const Path fb = fileB(c.name, {}, std::nullopt);
        test::setSize(fa, c.sizeA);
        test::setSize(fb, c.sizeB);
        test::setModified(fa, c.secondsA, c.nanosA);
        test::setModified(fb, c.secondsB, c.nanosB);
    }
    const Window window(a, b);

    const ComparisonResult sizesOnly = window.run(false);
    EXPECT_FALSE(sizesOnly.failure);
    EXPECT_THAT(strings(sizesOnly.differing), ElementsAre("longer-in-b", "past-4-gib"));

    const ComparisonResult withTimes = window.run(true);
    EXPECT_FALSE(withTimes.failure);
    EXPECT_THAT(strings(withTimes.differing),
                ElementsAre("later-in-a", "later-in-b", "longer-in-b", "past-4-gib"));
    for (const auto* result : {&sizesOnly, &withTimes}) {
        EXPECT_EQ(result->inBoth.size(), std::size(cases));
        EXPECT_THAT(result->onlyInA, IsEmpty());
        EXPECT_THAT(result->onlyInB, IsEmpty());
    }
}

// FAT rounds a time down or up to an even second: a copy there is within
// two seconds of its source, and cut to whole seconds within one.
TEST_F(TwoFolders, TimesOnFatCompareAtTwoSeconds)
{
    struct Case {
        const char* name;
        std::int64_t secondsA, secondsB;
        long nanosA, nanosB;
    };
    const std::int64_t t = 1'600'000'000; // even
    const Case cases[] = {
        {"equal", t, t, 0, 0},
        {"rounded-down", t + 1, t, 700'000'000, 0},
        {"rounded-up", t + 1, t + 2, 999'999'999, 0},
        {"rounded-up-from-even", t, t + 2, 300'000'000, 0},
        {"just-two-apart", t, t + 2, 500'000'000, 500'000'000},
        {"two-apart", t + 3, t + 1, 0, 0},
        {"an-hour-apart", t, t + 3600, 0, 0},
    };
    for (const Case& c : cases) {
        test::setModified(fileA(c.name, "x"), c.secondsA, c.nanosA);
        test::setModified(fileB(c.name, "x"), c.secondsB, c.nanosB);
    }
    const Window window(a, b);
    const auto second = TimeResolution::Second;
    const auto fat = TimeResolution::TwoSeconds;

    EXPECT_THAT(strings(window.run(true, std::pair(second, second)).differing),
                ElementsAre("an-hour-apart", "just-two-apart", "rounded-down", "rounded-up",
                            "rounded-up-from-even", "two-apart"));
    for (const auto& resolutions : {std::pair(fat, second), std::pair(second, fat),
                                    std::pair(fat, fat)}) {
        const ComparisonResult result = window.run(true, resolutions);
        EXPECT_FALSE(result.failure);
        EXPECT_THAT(strings(result.differing),
                    ElementsAre("an-hour-apart", "just-two-apart", "two-apart"));
        EXPECT_EQ(result.inBoth.size(), std::size(cases));
    }
    // Without times, no resolution makes a file differ.
    EXPECT_THAT(window.run(false, std::pair(fat, fat)).differing, IsEmpty());
}

#ifndef _WIN32
// For real: files copied onto a FAT file system by the copy run, then
// compared with their sources, times included.
TEST(ComparisonOnFat, FilesCopiedToFatCompareEqualWithTheirSources)
{
    const test::FatMount fat;
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const std::int64_t t = 1'600'000'001; // odd
    const Path files[] = {
        dir.createFile("A/odd.txt", "1", t),
        dir.createFile("A/odd-late.txt", "22", t + 2),
        dir.createFile("A/even.txt", "333", t + 1),
        dir.createFile("A/odd-fraction.txt", "4444"),
        dir.createFile("A/even-fraction.txt", "55555"),
    };
    test::setModified(files[3], t + 4, 700'000'000);
    test::setModified(files[4], t + 5, 300'000'000);
    DirectoryListing listingA = listed(DirectoryListing::Filter::AllFiles, a);
    const Path out = fat.path() / "out";
    const CopyResult copied = CopyDifferingFiles(a, listingA.names(), out);
    ASSERT_FALSE(copied.failure) << copied.failure.path << ": " << copied.failure.reason.message();
    ASSERT_EQ(copied.copied, std::size(files));

    const Window window(a, out);
    // FAT really moved some times: at whole seconds they differ.
    EXPECT_THAT(strings(window.run(true, std::pair(TimeResolution::Second, TimeResolution::Second)).differing),
                Not(IsEmpty()));
    for (const auto& [source, target] : {std::pair(a, out), std::pair(out, a)}) {
        const ComparisonResult result = Window(source, target).run(true);
        EXPECT_FALSE(result.failure);
        EXPECT_THAT(result.differing, IsEmpty());
        EXPECT_EQ(result.inBoth.size(), std::size(files));
        EXPECT_THAT(result.onlyInA, IsEmpty());
        EXPECT_THAT(result.onlyInB, IsEmpty());
    }
}
#endif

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
            RunComparison({c.namesA, a, c.namesB, a, b, false}, &monitor);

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
        perNameLookups({namesA, a, namesB, a, b, true}, TimeResolution::Second);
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
                           .listingPathA = a,
                           .namesB = namesB,
                           .textA = a,
                           .textB = b,
                           .compareTimes = true,
                           .threads = threads,
                           .statusesOfA = statusesA,
                           .statusesOfB = statusesB},
                          TimeResolution::Second, TimeResolution::Second);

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
    for (unsigned threads : {1u, 16u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        lookedUp.clear();
        const ComparisonResult result = RunComparison(window.input(false, threads));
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

namespace {

// Files of one case of names composed differently: each name with its
// content, a folder where the content is empty; or a FIFO.
struct Side {
    Path name;
    std::string content;
    bool fifo = false;
};

struct ComposedCase {
    const char* what;
    std::vector<Side> inA, inB;
    std::vector<Path> differing, onlyA, both, onlyB;
    // A's path box names an empty folder, not the one A was listed from.
    bool textAElsewhere = false;
};

// Compares the case's two folders, made in `root` (one name at a time and
// many at once, against each name looked up), and checks each list.
void compareComposed(const Path& root, const ComposedCase& c, int number)
{
    SCOPED_TRACE(c.what);
    const Path folder = root / ("case" + std::to_string(number));
    std::filesystem::create_directory(folder);
    for (const auto& [side, files] : {std::pair("A", &c.inA), std::pair("B", &c.inB)}) {
        std::filesystem::create_directory(folder / side);
        for (const Side& file : *files) {
            const Path path = folder / side / file.name;
#ifndef _WIN32
            if (file.fifo) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
                continue;
            }
#endif
            if (file.content.empty()) {
                std::filesystem::create_directory(path);
            } else {
                std::ofstream out(path, std::ios::binary);
                ASSERT_TRUE(out << file.content) << path;
            }
        }
    }
    Window window(folder / "A", folder / "B");
    if (c.textAElsewhere) {
        window.text1 = folder / "elsewhere";
        std::filesystem::create_directory(window.text1);
    }

    const ComparisonResult result = window.run();
    // Again with B's folder walked for what its listing leaves out, rather
    // than told.
    ComparisonInput walked = window.input();
    walked.leftOutOfB.reset();
    ComparisonMonitor monitor;
    expectSameResult(RunComparison(walked, &monitor), result);
    EXPECT_EQ(monitor.done, monitor.total) << "the progress ends at its total";

    EXPECT_FALSE(result.failure);
    EXPECT_THAT(strings(result.differing), UnorderedElementsAreArray(strings(c.differing)));
    EXPECT_THAT(strings(result.onlyInA), UnorderedElementsAreArray(strings(c.onlyA)));
    EXPECT_THAT(strings(result.inBoth), UnorderedElementsAreArray(strings(c.both)));
    EXPECT_THAT(strings(result.onlyInB), UnorderedElementsAreArray(strings(c.onlyB)));
}

} // namespace

// A Mac writes ガ as カ and a combining mark; other systems as one
// character. Such names are one name when they pair one to one, neither with
// a byte-equal name on the other side; the lists hold each side's own name.
TEST(ComposedNames, NamesComposedDifferentlyMeetOneToOne)
{
    const Path gaNfd = utf8Path(u8"がき.txt"); // がき
    const Path gaNfc = utf8Path(u8"がき.txt");
    const Path paNfd = utf8Path(u8"パン.txt"); // パン
    const Path paNfc = utf8Path(u8"パン.txt");
    const Path resumeNfd = utf8Path(u8"résumé.txt");
    const Path resumeNfc = utf8Path(u8"résumé.txt");
    const Path buNfc = utf8Path(u8"ぶ.txt"); // ぶ
    const Path buNfd = utf8Path(u8"ぶ.txt");
    const Path doNfd = utf8Path(u8"ど.txt"); // ど
    const Path doNfc = utf8Path(u8"ど.txt");
    // ệ three ways: composed, decomposed, and its marks in the other order.
    const Path eNfc = utf8Path(u8"việt.txt");
    const Path eNfd = utf8Path(u8"việt.txt");
    const Path eOther = utf8Path(u8"việt.txt");
    const Path halfWidth = utf8Path(u8"ｶﾞ.txt"); // ｶﾞ
    const Path fullWidth = utf8Path(u8"ガ.txt");       // ガ
    const Path circled = utf8Path(u8"①.txt");         // ①
    const Path kelvin = utf8Path(u8"K.txt");          // the Kelvin sign, canonically K
    const Path giNfd = utf8Path(u8"ぎ.txt");     // ぎ
    const Path giNfc = utf8Path(u8"ぎ.txt");

    const ComposedCase cases[] = {
        {"decomposed kana in A, differing", {{gaNfd, "1"}}, {{gaNfc, "22"}},
         {gaNfd}, {}, {gaNfd}, {}},
        {"decomposed semi-voiced kana in A, equal", {{paNfd, "1"}}, {{paNfc, "1"}},
         {}, {}, {paNfd}, {}},
        {"decomposed accented Latin in A", {{resumeNfd, "1"}}, {{resumeNfc, "1"}},
         {}, {}, {resumeNfd}, {}},
        {"composed in A, decomposed in B", {{buNfc, "1"}}, {{buNfd, "22"}},
         {buNfc}, {}, {buNfc}, {}},
        {"B holds both forms: the byte-equal one wins", {{doNfd, "1"}},
         {{doNfd, "1"}, {doNfc, "22"}}, {}, {}, {doNfd}, {doNfc}},
        {"two look-alikes in A: none pairs", {{eNfc, "1"}, {eNfd, "1"}}, {{eOther, "1"}},
         {}, {eNfc, eNfd}, {}, {eOther}},
        {"two look-alikes in B: none pairs", {{eOther, "1"}}, {{eNfc, "1"}, {eNfd, "1"}},
         {}, {eOther}, {}, {eNfc, eNfd}},
        {"half-width against full-width", {{halfWidth, "1"}}, {{fullWidth, "1"}},
         {}, {halfWidth}, {}, {fullWidth}},
        {"circled digit against the digit", {{circled, "1"}}, {{Path("1.txt"), "1"}},
         {}, {circled}, {}, {Path("1.txt")}},
        {"a composed form that is ASCII", {{kelvin, "1"}}, {{Path("K.txt"), "22"}},
         {kelvin}, {}, {kelvin}, {}},
        {"B's partner is a folder", {{giNfd, "1"}}, {{giNfc, ""}}, {}, {giNfd}, {}, {}},
        {"A's listing is not of A's path box", {{gaNfd, "1"}}, {{gaNfc, "1"}},
         {}, {gaNfd}, {}, {gaNfc}, true},
    };
    TempDir dir;
    int number = 0;
    for (const ComposedCase& c : cases)
        compareComposed(dir.path(), c, number++);
}

// A Mac's folder, nearly every name decomposed, against a copy written
// elsewhere: the names are paired before any lookup, so each pair costs the
// two lookups of a name met byte for byte (B's file by B's name, A's size),
// and none is looked up in vain first. A few such names among many pair
// after the passes, as before.
TEST(ComposedNames, AFolderOfDecomposedNamesIsPairedBeforeAnyLookup)
{
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(1000 + i);
        dir.createFile(Path("A") / utf8Path(u8"\u30ab\u3099") += number, "1");
        dir.createFile(Path("B") / utf8Path(u8"\u30ac") += number, i == 7 ? "22" : "1");
    }
    std::atomic<int> lookups{0};
    const seams::Scoped seam(seams::beforeLookup,
                             seams::StepHook([&](const Path&, const std::atomic<bool>&) {
                                 ++lookups;
                             }));
    const Window window(a, b);
    const ComparisonResult result = RunComparison(window.input(false, 1));
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.inBoth.size(), 100u);
    EXPECT_EQ(result.differing.size(), 1u);
    EXPECT_THAT(result.onlyInA, IsEmpty());
    EXPECT_THAT(result.onlyInB, IsEmpty());
    EXPECT_EQ(lookups, 200) << "names looked up in vain before they were paired";
}

#ifndef _WIN32
namespace {

// B's listing leaves out hidden and special files, yet a lookup finds them
// by their own bytes; their partners composed differently are found too,
// whichever side holds the composed name. The sizes then compare as for any
// file found in B: a FIFO's is 0.
void comparePartnersThatBsListingLeavesOut(const Path& root)
{
    const Path gaNfc = utf8Path(u8"\u30ac.txt"); // ガ
    const Path gaNfd = utf8Path(u8"\u30ab\u3099.txt");
    const Path hiddenNfc = utf8Path(u8".\u30ac");
    const Path hiddenNfd = utf8Path(u8".\u30ab\u3099");
    const Path hiddenK(".K");
    const Path hiddenKelvin = utf8Path(u8".\u212a"); // the Kelvin sign, canonically K

    const ComposedCase cases[] = {
        {"composed in A, hidden and decomposed in B", {{hiddenNfc, "1"}}, {{hiddenNfd, "22"}},
         {hiddenNfc}, {}, {hiddenNfc}, {}},
        {"decomposed in A, hidden and composed in B", {{hiddenNfd, "1"}}, {{hiddenNfc, "22"}},
         {hiddenNfd}, {}, {hiddenNfd}, {}},
        {"ASCII in A, hidden and its canonical twin in B", {{hiddenK, "1"}},
         {{hiddenKelvin, "1"}}, {}, {}, {hiddenK}, {}},
        {"composed in A, a decomposed FIFO in B", {{gaNfc, "1"}}, {{gaNfd, {}, true}},
         {gaNfc}, {}, {gaNfc}, {}},
        {"decomposed in A, a composed FIFO in B", {{gaNfd, "1"}}, {{gaNfc, {}, true}},
         {gaNfd}, {}, {gaNfd}, {}},
        {"B also holds the FIFO's own composition: the byte-equal one wins",
         {{gaNfc, "1"}}, {{gaNfd, {}, true}, {gaNfc, "1"}}, {}, {}, {gaNfc}, {}},
        {"another name hidden in B, decomposed: none pairs", {{hiddenNfc, "1"}},
         {{utf8Path(u8".\u30ad\u3099"), "1"}}, {}, {hiddenNfc}, {}, {}},
    };
    int number = 0;
    for (const ComposedCase& c : cases)
        compareComposed(root, c, number++);
}

} // namespace

// On a local disk, where the run reads neither folder unless it must.
TEST(ComposedNames, PartnersThatBsListingLeavesOutMeetAsWell)
{
    const TempDir dir;
    comparePartnersThatBsListingLeavesOut(dir.path());
}

// On FUSE, where the run reads each folder before looking names up there.
TEST(ComposedNames, PartnersThatBsListingLeavesOutMeetOnFuseToo)
{
    const test::FaultMount mount(0);
    if (!mount.mounted())
        GTEST_SKIP() << mount.whyNot();
    comparePartnersThatBsListingLeavesOut(mount.path());
}
#endif

// On Windows every name is UTF-16: there are no names of other bytes.
TEST(ComposedNames, NameThatIsNotUtf8IsComparedByItsBytes)
{
#ifdef _WIN32
    GTEST_SKIP() << "names on Windows are UTF-16, never bytes of another encoding";
#else
    const Path gaShiftJis("\x82\xaa.txt"); // が in Shift-JIS
    const Path noShiftJis("\x82\xcc.txt"); // の
    const Path gaUtf8 = utf8Path(u8"\u304c.txt");
    TempDir dir;
    compareComposed(dir.path(),
                    {"Shift-JIS names", {{gaShiftJis, "1"}, {noShiftJis, "1"}},
                     {{gaUtf8, "1"}, {noShiftJis, "22"}}, {noShiftJis}, {gaShiftJis},
                     {noShiftJis}, {gaUtf8}},
                    0);
#endif
}

// A run that stops at a paired name names the path it looked up: B's name
// in B for A's, A's own where A's size is read, A's name in A for B's.
TEST_F(TwoFolders, StopAtAPairedNameNamesThePathLookedUp)
{
    const Path nfd = utf8Path(u8"\u304b\u3099.txt");
    const Path nfc = utf8Path(u8"\u304c.txt");
    fileA(nfc, "1");
    fileB(nfd, "22");
    const Path gone = dir.createDirectory("gone");
    dir.createDirectory("gone/A");
    dir.createDirectory("gone/B");
    dir.createFile(Path("gone/A") / nfd, "1");
    dir.createFile(Path("gone/B") / nfc, "22");
    struct Case {
        const char* what;
        std::vector<Path> namesA, namesB;
        Path textA, textB;
        Path stopAt;      // the lookup where the run stops
        bool removeIt;    // by removing A's file, else by a cancel
        Failure::Step step;
        Path path;
    };
    const Case cases[] = {
        {"looking A's name up in B", {nfc}, {nfd}, a, b, b / nfd, false,
         Failure::Step::FindInOther, b / nfd},
        {"looking B's name up in A", {}, {nfd}, a, b, a / nfc, false,
         Failure::Step::FindInOther, a / nfc},
        {"reading A's size", {nfd}, {nfc}, gone / "A", gone / "B", gone / "B" / nfc, true,
         Failure::Step::ReadSize, gone / "A" / nfd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComparisonMonitor monitor;
        const seams::Scoped seam(seams::beforeLookup,
                                 seams::StepHook([&](const Path& path, const std::atomic<bool>&) {
                                     if (path != c.stopAt)
                                         return;
                                     if (c.removeIt)
                                         std::filesystem::remove(c.textA / c.namesA.front());
                                     else
                                         monitor.cancelled = true;
                                 }));

        const ComparisonResult result =
            RunComparison({c.namesA, c.textA, c.namesB, c.textA, c.textB, false, 1}, &monitor);

        EXPECT_EQ(result.failure.step, c.step);
        EXPECT_EQ(result.failure.path, c.path);
        EXPECT_EQ(result.failure.reason, c.removeIt ? std::errc::no_such_file_or_directory
                                                     : std::errc::operation_canceled);
    }
}

#ifndef _WIN32
// A folder on a file system that finds a name however it is composed (a
// Mac's share), against a local folder that holds the other form: the name
// looked up in the share is found under its partner's bytes, the partner's
// is not found on the local disk. The two are still one name.
TEST(ComparisonWithAMacShare, NameFoundUnderAnotherCompositionIsOneWithIt)
{
    const test::FaultMount mac(0, true);
    if (!mac.mounted())
        GTEST_SKIP() << mac.whyNot();
    const Path decomposed = utf8Path(u8"\u304b\u3099.txt"); // が, as a Mac writes it
    const Path composed = utf8Path(u8"\u304c.txt");
    TempDir dir;
    const Path local = dir.createDirectory("local");
    const Path share = mac.path();
    std::ofstream(local / decomposed, std::ios::binary) << "1";
    std::ofstream(share / composed, std::ios::binary) << "22";
    ASSERT_TRUE(std::filesystem::exists(share / decomposed)) << "the share finds any form";

    for (const auto& [a, b] : {std::pair(local, share), std::pair(share, local)}) {
        SCOPED_TRACE(a.string() + " against " + b.string());
        const Path& nameOfA = a == local ? decomposed : composed;
        const ComparisonResult result = Window(a, b).run();
        EXPECT_FALSE(result.failure);
        EXPECT_THAT(strings(result.inBoth), ElementsAre(test::nameText(nameOfA)));
        EXPECT_THAT(strings(result.differing), ElementsAre(test::nameText(nameOfA)));
        EXPECT_THAT(result.onlyInA, IsEmpty());
        EXPECT_THAT(result.onlyInB, IsEmpty());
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
    const ComparisonResult result = RunComparison(window.input(false, 1));
    EXPECT_FALSE(result.failure);
    EXPECT_THAT(strings(result.inBoth), ElementsAre("1-first"));
    EXPECT_THAT(strings(result.onlyInA), ElementsAre("2-late"));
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

TEST_F(TwoFolders, FailureEndsTheRunWithTheListsFoundSoFar)
{
    for (const char* name : {"1-same", "2-longer", "3-gone", "4-same"}) {
        fileA(name, "1");
        fileB(name, std::string(name) == "2-longer" ? "22" : "1");
    }
    fileA("0-a-only");
    fileB("5-b-only");
    // No name of 300 bytes can stand in a folder: the lookup fails outright.
    const Path unreachable = dir / std::string(300, 'n');
    using Operation = Failure::Step;

    struct Case {
        const char* what;
        Path text1, text2;
        bool removeGone;
        Operation operation;
        Path path;
        std::errc error;
        Names differing, onlyA, both, onlyB;
    };
    const Case cases[] = {
        {"first lookup in B fails", a, unreachable, false, Operation::FindInOther,
         unreachable / "0-a-only", std::errc::filename_too_long, {}, {}, {}, {}},
        {"first lookup in A fails", unreachable, b, false, Operation::FindInOther,
         unreachable / "1-same", std::errc::filename_too_long, {"2-longer"}, {"0-a-only"},
         {"1-same", "2-longer", "3-gone", "4-same"}, {}},
        // Last: it removes the file for good.
        {"A's file removed after it was listed", a, b, true, Operation::ReadSize, a / "3-gone",
         std::errc::no_such_file_or_directory, {"2-longer"}, {"0-a-only"},
         {"1-same", "2-longer"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window window(a, b);
        window.text1 = c.text1;
        window.text2 = c.text2;
        if (c.removeGone) {
            ASSERT_TRUE(std::filesystem::remove(a / "3-gone"));
        }

        const ComparisonResult result = window.run();

        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure.step, c.operation);
        EXPECT_EQ(result.failure.path, c.path);
        EXPECT_EQ(result.failure.reason, c.error);
        EXPECT_THAT(strings(result.differing), ElementsAreArray(c.differing));
        EXPECT_THAT(strings(result.onlyInA), ElementsAreArray(c.onlyA));
        EXPECT_THAT(strings(result.inBoth), ElementsAreArray(c.both));
        EXPECT_THAT(strings(result.onlyInB), ElementsAreArray(c.onlyB));
    }
}

// Names that all stand in both folders, with A's copies of two of them
// removed after A was listed: wherever the threads are, the run reports the
// earlier one and lists exactly the names before it.
TEST_F(TwoFolders, ParallelFailureReportsTheEarliestNameInWalkOrder)
{
    constexpr int kNames = 400;
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "f%04d", i);
        return std::string(text);
    };
    for (int i = 0; i < kNames; ++i) {
        fileA(name(i), "1");
        fileB(name(i), i % 7 == 0 ? "22" : "1");
    }
    Window window(a, b);
    for (int i : {137, 301})
        ASSERT_TRUE(std::filesystem::remove(a / name(i)));

    // The earlier name waits until the later failing lookup is under way, so
    // the later failure is usually seen first.
    std::atomic<bool> laterStarted{false};
    ComparisonMonitor monitor;
    const seams::Scoped seam(seams::beforeLookup, seams::StepHook([&](const Path& path,
                                                                       const std::atomic<bool>&) {
        if (path == a / name(301))
            laterStarted = true;
        if (path == b / name(137)) {
            while (!laterStarted)
                std::this_thread::yield();
        }
    }));
    const ComparisonResult result = RunComparison(window.input(false, 16), &monitor);

    EXPECT_EQ(result.failure.step, Failure::Step::ReadSize);
    EXPECT_EQ(result.failure.path, a / name(137));
    EXPECT_EQ(result.failure.reason, std::errc::no_such_file_or_directory);
    Names before, differing;
    for (int i = 0; i < 137; ++i) {
        before.push_back(name(i));
        if (i % 7 == 0)
            differing.push_back(name(i));
    }
    EXPECT_THAT(strings(result.inBoth), ElementsAreArray(before));
    EXPECT_THAT(strings(result.differing), ElementsAreArray(differing));
    EXPECT_THAT(result.onlyInA, IsEmpty());
    EXPECT_THAT(result.onlyInB, IsEmpty());
}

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

    const ComparisonResult result = RunComparison(window.input(), &monitor);

    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.inBoth.size(), std::size_t(kNames));
    EXPECT_EQ(result.differing.size(), std::size_t(kNames / 5));
    EXPECT_GT(most[a], 1);
    EXPECT_GT(most[b], 1);
}

// A run cancelled while a lookup is held: nothing more is looked up, and
// the run returns what it found before the held name, as a failed run does.
TEST_F(TwoFolders, CancelStopsTheRunAtTheHeldLookup)
{
    for (const char* name : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
        fileA(name, "x");
        fileB(name, std::string(name) == "2" ? "yy" : "x");
    }
    fileB("9-b-only");
    // A folder in A by that name: B's name is looked up there, and held.
    dir.createDirectory("A/9-b-only");
    Window window(a, b);

    struct Case {
        const char* what;
        Path held;           // the first lookup that is held
        Names onlyB;
        std::size_t done;    // names handled before the stop; A's are all in both
        Path stoppedAt;
    };
    const Case cases[] = {
        {"in the first pass", b / "3", {}, 2, b / "3"},
        {"in the second pass", a / "9-b-only", {}, 16, a / "9-b-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Names before the held one pass; it and every later name wait.
        Gate gate([&](const Path& path) { return path.filename() < c.held.filename(); });
        ComparisonMonitor monitor;
        const seams::Scoped seam(seams::beforeLookup, seams::StepHook(std::ref(gate)));
        auto run = std::async(std::launch::async,
                              [&] { return RunComparison(window.input(false, 4), &monitor); });

        gate.waitForHeld(1);
        while (monitor.done < c.done)
            std::this_thread::yield();
        monitor.cancelled = true;
        gate.open();
        const ComparisonResult result = run.get();

        EXPECT_EQ(monitor.done, c.done) << "a name was looked up after the cancel";
        EXPECT_EQ(monitor.total, 17u);
        EXPECT_EQ(result.failure.path, c.stoppedAt);
        EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
        Names both;
        for (std::size_t i = 1; i <= std::min<std::size_t>(c.done, 8); ++i)
            both.push_back(std::to_string(i));
        EXPECT_THAT(strings(result.inBoth), ElementsAreArray(both));
        EXPECT_THAT(strings(result.differing), ElementsAre("2"));
        EXPECT_THAT(strings(result.onlyInB), ElementsAreArray(c.onlyB));
    }
}

#ifndef _WIN32
// Root searches every folder whatever its permission bits, so this case runs
// once more under setpriv, without the capabilities that let it. A folder
// that can be read but not searched gives its names but not their status.
TEST(ComparisonWithoutPrivilege, EntryWhoseStatusCannotBeReadStaysListedAndStopsTheRun)
{
    auto compare = [](const Path& folder) {
        const Path a = folder / "A";
        struct stat st;
        ASSERT_NE(::lstat((a / "2-link").c_str(), &st), 0) << "the folder can still be searched";
        ASSERT_EQ(errno, EACCES) << std::strerror(errno);

        const Window window(a, folder / "B");
        EXPECT_THAT(strings(window.file1.names()), ElementsAre("1-only-in-a", "2-link"));
        const ComparisonResult result = window.run();
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure.step, Failure::Step::ReadSize);
        EXPECT_EQ(result.failure.path, a / "2-link");
        EXPECT_EQ(result.failure.reason, std::errc::permission_denied);
        EXPECT_THAT(strings(result.onlyInA), ElementsAre("1-only-in-a"));
        EXPECT_THAT(result.inBoth, IsEmpty());
    };
    if (const auto folder = test::unprivilegedFolder()) {
        compare(*folder);
        return;
    }

    TempDir dir;
    const Path a = dir.createDirectory("A");
    dir.createFile("A/1-only-in-a", "1");
    dir.createSymlink("A/2-link", "1-only-in-a");
    dir.createDirectory("B");
    dir.createFile("B/2-link", "1");
    ASSERT_EQ(::chmod(a.c_str(), 0444), 0);

    if (::geteuid() != 0) {
        compare(dir.path());
    } else {
        EXPECT_EQ(test::rerunWithoutPrivilege(dir.path()), 0)
            << "the comparison without privilege went wrong";
    }
    ASSERT_EQ(::chmod(a.c_str(), 0755), 0);
}
#endif
