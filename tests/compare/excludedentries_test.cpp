/*
 * Builds small folder trees on disk, compares them with patterns of what to leave out and checks
 * the lists and the excluded counts that come back. Hooks on listings and lookups record the paths
 * the comparison asks for, so a test can tell an entry that was never touched from one merely
 * dropped from the result. The order matters: files first, then a Requests object, then the
 * comparison, and last the questions about its paths.
 */
#include "twofolders.h"

#include "compare/exclusions.h"
#include "compare/treecomparison.h"
#include "seams/seams.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace kestrim;
using kestrim::test::Names;
using kestrim::test::strings;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

namespace fs = std::filesystem;

Path utf8(const std::string& text)
{
    // Going through char8_t has the bytes read as UTF-8, where a plain std::string would be read
    // in the platform's narrow encoding. The separators are made native so that parts and whole
    // paths compare equal to the walk's own.
    return Path(std::u8string(text.begin(), text.end())).make_preferred();
}

// Makes files ("a/b=text") beneath `root`.
void build(const Path& root, const std::vector<std::string>& files)
{
    fs::create_directories(root);
    for (const std::string& entry : files) {
        // The first '=' splits the entry, so a text may hold more of them but a name may not.
        // "a.txt=22" gives a.txt two bytes against one for "a.txt=1", which is how a pair is made
        // to differ.
        const auto eq = entry.find('=');
        const Path file = root / utf8(entry.substr(0, eq));
        fs::create_directories(file.parent_path());
        // Binary mode keeps the size equal to the text's length, and the temporary stream closes
        // at the end of the statement, so the file is complete before a comparison reads it.
        std::ofstream(file, std::ios::binary) << entry.substr(eq + 1);
    }
}

std::string native(std::string path)
{
    std::replace(path.begin(), path.end(), '/', PathSeparator);
    return path;
}

std::shared_ptr<const Exclusions> compiled(const std::vector<std::string>& patterns)
{
    PatternError error;
    auto exclusions = std::make_shared<const Exclusions>(Exclusions::compile(patterns, error));
    EXPECT_FALSE(error) << error.pattern;
    return exclusions;
}

// Every path the walk reads or looks up, as it asks for them.
struct Requests {
    // The hooks may run on several of the walk's threads at once, so each use of paths takes this
    // lock.
    std::mutex mutex;
    std::vector<Path> paths;
    // The hooks capture this and write to the members above, which are therefore declared first:
    // they exist before a hook is set and outlive it on destruction.
    seams::Scoped<std::function<void(const Path&)>> listing{
        seams::beforeListing, [this](const Path& path) { add(path); }};
    seams::Scoped<seams::StepHook> lookup{
        seams::beforeLookup, [this](const Path& path, const std::atomic<bool>&) { add(path); }};

    void add(const Path& path)
    {
        const std::lock_guard lock(mutex);
        paths.push_back(path);
    }
    bool anyBeneath(const std::string& name)
    {
        const std::lock_guard lock(mutex);
        return std::any_of(paths.begin(), paths.end(), [&](const Path& path) {
            // Compares whole parts, so ".git" is found in "A/onlyA/.git/HEAD" but not in
            // "A/.gitignore".
            return std::any_of(path.begin(), path.end(),
                               [&](const Path& part) { return part == utf8(name); });
        });
    }
    bool any(const Path& wanted)
    {
        const std::lock_guard lock(mutex);
        return std::find(paths.begin(), paths.end(), wanted) != paths.end();
    }
};

TEST(ExcludedEntries, AWalkNeverReadsNorListsWhatIsLeftOut)
{
    const TempDir dir;
    std::vector<std::string> git;
    for (int i = 0; i < 40; ++i)
        git.push_back(".git/objects/" + std::to_string(i % 4) + "/o" + std::to_string(i) + "=x");
    std::vector<std::string> a = {"a.txt=1",         "Thumbs.db=1",        "build/main.o=1",
                                  "build/main.c=1",  "src/build/keep.o=1", "src/Thumbs.db=1",
                                  "docs/x/old.tmp=1", "docs/new.txt=1",    "onlyA/.git/HEAD=1",
                                  "onlyA/f=1"};
    a.insert(a.end(), git.begin(), git.end());
    std::vector<std::string> b = {"a.txt=22", "Thumbs.db=22", "build/main.o=22", "build/main.c=1",
                                  "src/build/keep.o=1", "docs/x/old.tmp=22", "docs/new.txt=1",
                                  "onlyB/Thumbs.db=1", "onlyB/g=1"};
    b.insert(b.end(), git.begin(), git.end());
    build(dir / "A", a);
    build(dir / "B", b);
    const auto exclusions = compiled({".git/", "Thumbs.db", "build/*.o", "docs/**/*.tmp"});

    for (const unsigned threads : {1u, 0u}) {
        SCOPED_TRACE(threads);
        Requests requests;
        const ComparisonResult result = CompareTrees({.folderA = dir / "A",
                                                      .folderB = dir / "B",
                                                      .threads = threads,
                                                      .exclusions = exclusions});
        ASSERT_FALSE(result.failure);
        EXPECT_THAT(strings(result.differing), ElementsAre("a.txt"));
        EXPECT_THAT(strings(result.onlyInA), ElementsAre(native("onlyA/f")));
        EXPECT_THAT(strings(result.onlyInB), ElementsAre(native("onlyB/g")));
        EXPECT_THAT(strings(result.inBoth),
                    UnorderedElementsAre("a.txt", native("build/main.c"),
                                         native("docs/new.txt"), native("src/build/keep.o")));
        // Files: Thumbs.db twice at the top, once in src and once in onlyB,
        // build/main.o and docs/x/old.tmp on both sides. Folders: A's two
        // .git, and B's where its listing does not hide it for its dot.
        EXPECT_EQ(result.excluded.files, 8u);
        EXPECT_EQ(result.excluded.folders, IsHiddenName(Path(".git")) ? 2u : 3u);
        EXPECT_FALSE(requests.anyBeneath(".git"));
        EXPECT_FALSE(requests.anyBeneath("Thumbs.db"));
        EXPECT_FALSE(requests.any(dir / "B" / utf8("build/main.o")));
        // Shows that the hooks did record: with an empty list the three checks above would pass as
        // well.
        EXPECT_TRUE(requests.any(dir / "B" / utf8("src")));
    }
}

TEST(ExcludedEntries, WithoutPatternsEverythingIsCompared)
{
    const TempDir dir;
    build(dir / "A", {"Thumbs.db=1", ".git/HEAD=1"});
    build(dir / "B", {"Thumbs.db=22", ".git/HEAD=1"});
    // No exclusions at all and a set compiled from no patterns must behave alike.
    for (const auto& exclusions : {std::shared_ptr<const Exclusions>{}, compiled({})}) {
        const ComparisonResult result = CompareTrees(
            {.folderA = dir / "A", .folderB = dir / "B", .exclusions = exclusions});
        EXPECT_THAT(strings(result.differing), ElementsAre("Thumbs.db"));
        EXPECT_EQ(result.excluded.files + result.excluded.folders, 0u);
    }
}

TEST(ExcludedEntries, TwoFoldersLeaveOutMatchingNamesOnBothSides)
{
    const TempDir dir;
    // A name a Mac decomposed against a pattern typed composed.
    const std::string decomposed = "\xE3\x82\xAB\xE3\x82\x99.jpg";
    build(dir / "A", {"a.txt=1", "x.tmp=1", decomposed + "=1", "only.tmp=1"});
    build(dir / "B", {"a.txt=22", "x.tmp=22", "b.tmp=1"});
    const kestrim::test::Window window(dir / "A", dir / "B");
    ComparisonInput input = window.input();
    input.exclusions = compiled({"*.tmp", "\xE3\x82\xAC.jpg"});
    Requests requests;
    const ComparisonResult result = RunComparison(input, window.known());
    ASSERT_FALSE(result.failure);
    EXPECT_THAT(strings(result.differing), ElementsAre("a.txt"));
    EXPECT_THAT(strings(result.onlyInA), IsEmpty());
    EXPECT_THAT(strings(result.onlyInB), IsEmpty());
    // x.tmp on both sides, the decomposed .jpg and only.tmp in A, b.tmp in B.
    EXPECT_EQ(result.excluded.files, 5u);
    EXPECT_EQ(result.excluded.folders, 0u);
    // A name left out on one side is not looked up on the other either.
    EXPECT_FALSE(requests.any(dir / "B" / "x.tmp"));
    EXPECT_FALSE(requests.any(dir / "A" / "b.tmp"));
}

} // namespace
