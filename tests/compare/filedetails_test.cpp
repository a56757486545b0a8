// What a comparison asked for details keeps of each pair: the sizes and
// times its lookups read, why the pair differs and which side is newer.

#include "twofolders.h"

#include "compare/filedetails.h"
#include "compare/treecomparison.h"
#include "support/fatmount.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace kestrim {
namespace {

using test::Window;

struct Expected {
    // Bits of SizeDiffers, TimeDiffers and ContentDiffers; 0 for a pair found equal.
    std::uint8_t reasons;
    NewerSide newer;
    std::string nameInB; // empty where B's name is A's
};

// Each pair by A's name, with B's name where it differs.
std::map<std::string, std::pair<PairDetails, std::string>> byName(const ComparisonResult& result)
{
    std::map<std::string, std::pair<PairDetails, std::string>> pairs;
    // ofBoth runs parallel to inBoth, so one index serves both. A failed EXPECT does not stop the
    // function, which is why the loop also bounds i by the shorter of the two.
    EXPECT_EQ(result.details.ofBoth.size(), result.inBoth.size());
    for (std::size_t i = 0; i < result.inBoth.size() && i < result.details.ofBoth.size(); ++i) {
        const Path* inB = result.details.nameInB(i);
        pairs[test::nameText(result.inBoth[i])] = {result.details.ofBoth[i],
                                                   inB ? test::nameText(*inB) : ""};
    }
    return pairs;
}

// Each pair of files stands for one outcome, and the tests compare the same folders with different
// options. Files written without a time carry 1'600'000'000, so two of them are equal in time.
class FileDetails : public test::TwoFolders {
protected:
    void SetUp() override
    {
        fileA("size", "1");
        fileB("size", "22");
        fileA("time", "1", 1'600'000'100);
        fileB("time", "1", 1'600'000'200);
        fileA("both", "333", 1'600'000'300);
        fileB("both", "1");
        // Equal in size and time, so only reading the bytes can tell them apart.
        fileA("content", "ab");
        fileB("content", "ac");
        fileA("equal", "same");
        fileB("equal", "same");
        fileA(test::utf8Path(u8"\u304C.txt"), "1"); // composed が
        fileB(test::utf8Path(u8"\u304B\u3099.txt"), "1"); // decomposed
#ifndef _WIN32
        // Not valid UTF-8: the name has to come through as raw bytes. Names on Windows are not
        // made of bytes, so the pair is left out there.
        fileA("\xff\xfe-shift-jis", "12");
        fileB("\xff\xfe-shift-jis", "1");
#endif
        // No partner on the other side, so these stay out of inBoth. Their lengths, four and five
        // bytes, are checked where one-sided files are read.
        fileA("only-a", "four", 1'600'000'400);
        fileB("only-b", "fivee", 1'600'000'500);
    }

#ifndef _WIN32
    // The number of pairs SetUp makes, which must match the rows of expectTable.
    static constexpr std::size_t kPairs = 7;
#else
    static constexpr std::size_t kPairs = 6;
#endif

    // Holds for a comparison of both times and contents. It must run before a test adds files of
    // its own, since the number of pairs is checked against the table.
    void expectTable(const ComparisonResult& result)
    {
        // "both" has no ContentDiffers although its bytes differ too: a difference in size already
        // settles it. In "time" B is 100 seconds later, which makes it the newer side.
        const std::map<std::string, Expected> table = {
            {"size", {SizeDiffers, NewerSide::Same, ""}},
            {"time", {TimeDiffers, NewerSide::B, ""}},
            {"both", {SizeDiffers | TimeDiffers, NewerSide::A, ""}},
            {"content", {ContentDiffers, NewerSide::Same, ""}},
            {"equal", {0, NewerSide::Same, ""}},
            {"\xe3\x81\x8c.txt", {0, NewerSide::Same, "\xe3\x81\x8b\xe3\x82\x99.txt"}},
#ifndef _WIN32
            {"\xff\xfe-shift-jis", {SizeDiffers, NewerSide::Same, ""}},
#endif
        };
        const auto pairs = byName(result);
        EXPECT_EQ(pairs.size(), table.size());
        for (const auto& [name, expected] : table) {
            SCOPED_TRACE(name);
            const auto found = pairs.find(name);
            // Leaves only this function, not the test that called it, and keeps found from being
            // read at the end of the map.
            ASSERT_NE(found, pairs.end());
            const auto& [details, nameInB] = found->second;
            EXPECT_EQ(details.reasons(), expected.reasons);
            EXPECT_EQ(details.newer(), expected.newer);
            EXPECT_EQ(nameInB, expected.nameInB);
        }
        const PairDetails& both = pairs.at("both").first;
        EXPECT_EQ(both.sizeA, 3);
        EXPECT_EQ(both.sizeB, 1);
        EXPECT_EQ(both.modifiedA, 1'600'000'300);
        EXPECT_EQ(both.modifiedB, 1'600'000'000);
        // The differing list and the reasons tell the same.
        for (std::size_t i = 0; i < result.inBoth.size(); ++i)
            EXPECT_EQ(result.details.ofBoth[i].reasons() != 0,
                      std::ranges::count(result.differing, result.inBoth[i]) == 1)
                << result.inBoth[i];
    }
};

TEST_F(FileDetails, EachPairHasItsReasonsAndNewerSideInAFolderAndInATree)
{
    const Window window(a, b);
    ComparisonInput input = window.input(true);
    input.details = true;
    input.contents = ComparisonInput::Contents::Compare;
    for (const unsigned threads : {1u, 16u}) {
        SCOPED_TRACE(threads);
        input.threads = threads;
        const ComparisonResult result = RunComparison(input, window.known());
        ASSERT_FALSE(result.failure);
        expectTable(result);
    }
    // A tree keeps them too, a subfolder's under its path.
    dir.createDirectory(Path("A") / "sub");
    dir.createDirectory(Path("B") / "sub");
    fileA(Path("sub") / "deep", "1");
    // A's copy has 1'600'000'000, so this one is older and A is the newer side; one byte against
    // two adds SizeDiffers.
    fileB(Path("sub") / "deep", "12", 1'500'000'000);
    const ComparisonResult tree = CompareTrees(
        {.folderA = a, .folderB = b, .compareTimes = true, .compareContents = true,
         .details = true});
    ASSERT_FALSE(tree.failure);
    auto pairs = byName(tree);
    const PairDetails deep = pairs.at(test::nameText(Path("sub") / "deep")).first;
    EXPECT_EQ(deep.reasons(), SizeDiffers | TimeDiffers);
    EXPECT_EQ(deep.newer(), NewerSide::A);
    EXPECT_EQ(pairs.size(), kPairs + 1);
}

TEST_F(FileDetails, TimesAreNotAReasonUnlessComparedYetTellTheNewerSide)
{
    const Window window(a, b);
    // false keeps times out of the reasons: "time" then has reasons 0, though B is still seen to
    // be 100 seconds newer.
    ComparisonInput input = window.input(false);
    input.details = true;
    const auto pairs = byName(RunComparison(input, window.known()));
    EXPECT_EQ(pairs.at("time").first.reasons(), 0);
    EXPECT_EQ(pairs.at("time").first.newer(), NewerSide::B);
    EXPECT_EQ(pairs.at("both").first.reasons(), SizeDiffers);
}

TEST_F(FileDetails, OneSidedFilesAreReadWhenAskedFor)
{
    const Window window(a, b);
    ComparisonInput input = window.input(true);
    input.details = true;
    ComparisonResult result = RunComparison(input, window.known());
    EXPECT_TRUE(result.details.ofOnlyA.empty());
    // The comparison leaves the one-sided lists empty; this call fills them in within result
    // itself, which is why result is not const.
    ReadOneSidedDetails(a, b, result);
    ASSERT_EQ(result.details.ofOnlyA.size(), 1u);
    ASSERT_EQ(result.details.ofOnlyB.size(), 1u);
    EXPECT_TRUE(result.details.ofOnlyA[0].read);
    EXPECT_EQ(result.details.ofOnlyA[0].size, 4);
    EXPECT_EQ(result.details.ofOnlyB[0].size, 5);
    EXPECT_EQ(result.details.ofOnlyB[0].modified, 1'600'000'500);
}

TEST_F(FileDetails, NothingIsKeptWhereNotAskedFor)
{
    const Window window(a, b);
    // The input is taken as it comes, with details not switched on.
    const ComparisonResult result = RunComparison(window.input(true), window.known());
    EXPECT_TRUE(result.details.ofBoth.empty());
    EXPECT_TRUE(result.details.namesInB.empty());
}

#ifndef _WIN32
// FAT finds A's name in another case: B's own name is shown beside it, and
// times compare at two seconds there.
TEST(FileDetailsOnFat, BsNameInAnotherCaseIsKept)
{
    // Declared before anything that uses the mount, so it is destroyed last.
    const test::FatMount fat;
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    test::TempDir dir;
    const Path local = dir.createDirectory("local");
    const Path onFat = fat.path() / "folder";
    std::filesystem::create_directory(onFat);
    std::ofstream(local / "readme.txt") << "1";
    std::ofstream(onFat / "README.TXT") << "22";
    std::ofstream(local / "same.txt") << "1";
    std::ofstream(onFat / "same.txt") << "1";
    // Set after the writing, which would change the time again. 1'600'000'001 against
    // 1'600'000'000 is within one step of FAT's clock, so neither side counts as newer.
    test::setModified(local / "same.txt", 1'600'000'001);
    test::setModified(onFat / "same.txt", 1'600'000'000);
    const Window window(local, onFat);
    ComparisonInput input = window.input(true);
    input.details = true;
    const auto pairs = byName(RunComparison(input, window.known()));
    // A's spelling is the key, and at() would throw if it were not there.
    ASSERT_TRUE(pairs.contains("readme.txt"));
    EXPECT_EQ(pairs.at("readme.txt").second, "README.TXT");
    EXPECT_EQ(pairs.at("readme.txt").first.reasons(), SizeDiffers);
    EXPECT_EQ(pairs.at("same.txt").second, "");
    EXPECT_EQ(pairs.at("same.txt").first.newer(), NewerSide::Same);
}
#endif

} // namespace
} // namespace kestrim
