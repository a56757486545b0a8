// kestrim-compare --save-listing as a user starts it, on real folders.
#include "programrun.h"

#include "listing/listingfile.h"
#include "support/platform.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kestrim {
namespace {

using test::Finished;
using test::nameText;
using test::ScopedVariable;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the built program to its end and hands back its exit status, stdout and stderr. The tests
// below check those, then read the saved file through the library's own reader, so the command
// line and the file format are tested together. The Ctrl+C test needs the program while it still
// runs, so it starts a held build itself.
Finished compare(const std::vector<Path>& arguments)
{
    return test::runProgram(test::builtProgram(KESTRIM_COMPARE), arguments);
}

// The three variables pin the messages to English, whatever locale the tests run under; a started
// program inherits them. `dir` has to stay declared before `a` and `file`, whose initializers use
// it. `file` is only a path until a run saves there, and lies beside A, not in it.
class SaveListing : public ::testing::Test {
protected:
    ScopedVariable lcAll{"LC_ALL", "C"};
    ScopedVariable lcMessages{"LC_MESSAGES", ""};
    ScopedVariable lang{"LANG", ""};
    TempDir dir;
    Path a = dir.createDirectory("A");
    Path file = dir / "A.kestrim-listing";

    // Reads whatever `file` names at the time, so a test that saves elsewhere sets `file` first. A
    // problem fails the test but does not stop it.
    SavedListing readBack()
    {
        ListingProblem problem;
        SavedListing listing = ReadListingFile(file, problem);
        EXPECT_FALSE(problem) << ListingProblemText(problem, Language::English);
        return listing;
    }

    // Keeps the listing's own order, so ElementsAre checks the order too.
    std::vector<std::string> names(const SavedListing& listing)
    {
        std::vector<std::string> all;
        for (std::size_t k = 0; k < listing.size(); ++k)
            all.push_back(nameText(listing.name(k)));
        return all;
    }
};

TEST_F(SaveListing, SavesTheFolderOrItsTreeWithHashesAndSaysSo)
{
    dir.createFile("A/photo.jpg", "abc", 1'700'000'000);
    dir.createDirectory("A/sub");
    dir.createFile("A/sub/inner.txt", "");

    // Without -r, `sub` counts as one entry and inner.txt is not counted: 2 entries.
    Finished run = compare({"--save-listing", file, a});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Saved the listing of " + nameText(a) + " (2 entries) in "
                           + nameText(file) + ".\n");
    SavedListing flat = readBack();
    EXPECT_THAT(names(flat), ElementsAre("photo.jpg", "sub"));
    EXPECT_FALSE(flat.header.recursive);
    EXPECT_FALSE(flat.header.hashed);
    // The 1'700'000'000 seconds given to createFile, times 10^9.
    EXPECT_EQ(flat.entries[0].modifiedNs, 1'700'000'000'000'000'000);

    // Saved again over the first, the whole tree with hashes.
    run = compare({"-r", "--content", "--save-listing", file, a});
    EXPECT_EQ(run.status, 0) << run.err;
    SavedListing tree = readBack();
    EXPECT_THAT(names(tree),
                ElementsAre("photo.jpg", "sub", nameText(JoinPath("sub", "inner.txt"))));
    ASSERT_TRUE(tree.header.hashed);
    // Stops here on null, as the next line dereferences it.
    ASSERT_NE(tree.hash(0), nullptr);
    EXPECT_EQ((*tree.hash(0))[0], 0xba); // SHA-256 of "abc"
    // Entry 1 is the folder `sub`, which has no hash; entry 2 is an empty file, which still has
    // one.
    EXPECT_EQ(tree.hash(1), nullptr);
    EXPECT_NE(tree.hash(2), nullptr);
}

TEST_F(SaveListing, AListingSavedInsideTheTreeLeavesItselfOut)
{
    dir.createFile("A/photo.jpg", "abc");
    dir.createDirectory("A/sub");
    for (const Path& inside : {a / "self.kestrim-listing", a / "sub" / "self.kestrim-listing"}) {
        SCOPED_TRACE(nameText(inside));
        // Saved twice: the second finds the first where it saves.
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(compare({"-r", "--save-listing", inside, a}).status, 0);
        file = inside;
        // Neither the listing nor the file it is written in meanwhile.
        EXPECT_THAT(names(readBack()), ElementsAre("photo.jpg", "sub"));
        // Otherwise the next round would list this file as an ordinary entry of A.
        std::filesystem::remove(inside);
    }
}

TEST_F(SaveListing, WrongUseIsAnOptionErrorAndAMissingFolderAFailure)
{
    const struct {
        std::vector<Path> arguments;
        const char* message;
    } cases[] = {
        {{"--save-listing", file}, "--save-listing lists one folder"},
        {{"--save-listing", file, a, a}, "--save-listing lists one folder"},
        {{"--save-listing", file, "--json", a}, "goes with -r, --content and --threads only"},
        {{"--save-listing", file, "--times", a}, "goes with -r, --content and --threads only"},
        {{"--save-listing", file, "--exclude", "*.tmp", a},
         "goes with -r, --content and --threads only"},
        {{"--save-listing", "", a}, "--save-listing needs a file"},
    };
    for (const auto& c : cases) {
        const Finished run = compare(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_THAT(run.err, HasSubstr("Usage:"));
    }
    const Finished missing = compare({"--save-listing", file, dir / "none"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr(nameText(dir / "none")));
    // Checked after all the runs above: a refused or failed one leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(file));

    // Covers the fixture's "C" until the test ends, then puts it back.
    const ScopedVariable japanese("LC_ALL", "ja_JP.UTF-8");
    EXPECT_THAT(compare({"--save-listing", file, a, a}).err,
                HasSubstr("一覧にするフォルダーを 1 つ指定してください"));
}

TEST_F(SaveListing, CtrlCStopsItAndLeavesTheOldFile)
{
#ifdef _WIN32
    if (test::underWine())
        GTEST_SKIP() << "Wine: GenerateConsoleCtrlEvent reaches no other process (the held run is never told)";
#endif
    using namespace std::chrono_literals;
    dir.createFile("A/big.bin", std::string(4 << 20, 'a'));
    dir.createFile("A.kestrim-listing", "old");
    const Path ready = dir / "hash.ready";
    // Set before the start, since the program gets its environment then. The file at `ready` tells
    // the test that the hold is reached.
    const ScopedVariable hold("KESTRIM_HOLD", "hash:" + nameText(ready));
    test::StartedProgram program(test::builtProgram(KESTRIM_COMPARE_HELD),
                                 {"--content", "--save-listing", file, a});
    ASSERT_TRUE(program.started());
    // Gives up after 3000 waits of 10 ms, some 30 seconds.
    for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(ready));
    program.interrupt();
    const Finished run = program.wait();
    // 128 plus SIGINT's 2. The message checked next shows that the program ended by itself, not
    // killed by the signal.
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.err, "kestrim-compare: Cancelled.\n");
    EXPECT_EQ(test::readFile(file), "old");
    // Nothing else is left beside it.
    std::vector<std::string> left = test::entryNames(dir.path());
    std::sort(left.begin(), left.end());
    // hash.ready comes from the hold; a partly written listing would show up as a fourth name.
    EXPECT_THAT(left, ElementsAre("A", "A.kestrim-listing", "hash.ready"));
}

} // namespace
} // namespace kestrim
