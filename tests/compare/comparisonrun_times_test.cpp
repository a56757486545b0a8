// Which files in both folders differ: by size always, by modification time
// when asked, at the resolution of the coarser file system.
#include "twofolders.h"

#include "copy/filecopy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/fatmount.h"
#endif

#include <cstdint>
#include <iterator>
#include <utility>

using namespace kestrim;
using kestrim::test::TempDir;
using kestrim::test::TwoFolders;
using kestrim::test::Window;
using kestrim::test::listed;
using kestrim::test::strings;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Each case becomes two files of one name, one in each folder, with their own sizes and times. The
// same window is then run without and with times, so whatever the second list adds can come only
// from the times.
TEST_F(TwoFolders, SizesAlwaysAndTimesOnlyWhenAsked)
{
    struct Case {
        const char* name;
        std::int64_t sizeA, sizeB;
        std::int64_t secondsA, secondsB;
        long nanosA, nanosB;
    };
    const std::int64_t t = 1'600'000'000;
    // The cast comes before the shift because 4 << 30 does not fit a 32-bit int. Sizes cut to 32
    // bits would compare as 7 and 7, and "past-4-gib" would pass for equal.
    const std::int64_t big = (std::int64_t(4) << 30) + 7; // its low 32 bits equal 7
    // A time counts as different in either direction, by one second or by an hour. The files of
    // "same-second" are 0.8 s apart but share their whole second, so they must not differ.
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
        // The times are set after the sizes, because resizing a file moves its modification time
        // too.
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
        // A differing file is still in both folders, so all six names are expected here in either
        // run.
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
    // Whole seconds alone cannot decide at two seconds. "rounded-up-from-even" is t + 0.3 against
    // t + 2: two whole seconds but only 1.7 s apart, hence equal. "just-two-apart" is t + 0.5
    // against t + 2.5: exactly 2 s, hence differing.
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
        // Both files hold the same single byte, so no size can make a pair differ.
        test::setModified(fileA(c.name, "x"), c.secondsA, c.nanosA);
        test::setModified(fileB(c.name, "x"), c.secondsB, c.nanosB);
    }
    const Window window(a, b);
    const auto second = TimeResolution::Second;
    const auto fat = TimeResolution::TwoSeconds;

    // At whole seconds every case but "equal" differs, even "rounded-up", whose times are one
    // nanosecond apart but fall in different seconds. The names are expected in sorted order, not
    // in the order of the cases.
    EXPECT_THAT(strings(window.run(true, std::pair(second, second)).differing),
                ElementsAre("an-hour-apart", "just-two-apart", "rounded-down", "rounded-up",
                            "rounded-up-from-even", "two-apart"));
    // One coarse side is enough, whichever it is: all three pairs must give the same list.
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
    // Without a mounted FAT file system there is nothing to test, so the test is skipped and does
    // not fail.
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    TempDir dir;
    const Path a = dir.createDirectory("A");
    // FAT cannot store an odd second, so the copy of a file with this time has to move by a
    // second.
    const std::int64_t t = 1'600'000'001; // odd
    const Path files[] = {
        dir.createFile("A/odd.txt", "1", t),
        dir.createFile("A/odd-late.txt", "22", t + 2),
        dir.createFile("A/even.txt", "333", t + 1),
        dir.createFile("A/odd-fraction.txt", "4444"),
        dir.createFile("A/even-fraction.txt", "55555"),
    };
    // The indexes follow the order of the array above. These times end in 05.7 and 06.3, an odd
    // and an even second with a fraction, so rounding either way moves them by less than two
    // seconds.
    test::setModified(files[3], t + 4, 700'000'000);
    test::setModified(files[4], t + 5, 300'000'000);
    DirectoryListing listingA = listed(DirectoryListing::Filter::AllFiles, a);
    const Path out = fat.path() / "out";
    const CopyResult copied = CopyDifferingFiles(a, listingA.names(), out);
    // The test stops here if the copy failed, since comparing an incomplete folder would say
    // nothing about times.
    ASSERT_FALSE(copied.failure) << copied.failure.path << ": " << copied.failure.reason.message();
    ASSERT_EQ(copied.copied, std::size(files));

    const Window window(a, out);
    // FAT really moved some times: at whole seconds they differ.
    EXPECT_THAT(strings(window.run(true, std::pair(TimeResolution::Second, TimeResolution::Second)).differing),
                Not(IsEmpty()));
    // The FAT folder takes each side in turn. No resolutions are passed, so the run must arrive at
    // the coarser one by itself.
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
