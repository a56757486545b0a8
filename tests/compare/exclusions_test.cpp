/*
 * Checks which entries a set of patterns leaves out, asking about paths as text with no files on
 * disk. The tables of matches go through excluded(), which compiles the patterns, splits the path
 * into a folder and a name and puts the question to a Folder made from the same set. They pair
 * matches with near misses, so a rule that takes too much fails as surely as one that takes too
 * little.
 */
#include "compare/exclusions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrim;

namespace {

// A path relative to the top written with '/', as a folder's path and a name.
struct Split {
    Path folder;
    Path name;
};

Split split(const std::string& path)
{
    // The last '/' ends the folder: "photos/2020/Thumbs.db" gives "photos/2020" and "Thumbs.db".
    // Without one the folder is empty, which stands for the top.
    const auto slash = path.rfind('/');
    const auto text = [](const std::string& s) {
        return Path(std::u8string(s.begin(), s.end()));
    };
    if (slash == std::string::npos)
        return {Path{}, text(path)};
    std::string folder = path.substr(0, slash);
    return {text(folder).make_preferred(), text(path.substr(slash + 1))};
}

bool excluded(const std::vector<std::string>& patterns, const std::string& path, bool isFolder,
              bool ignoreCase = false)
{
    PatternError error;
    // ignoreCase is handed over even when false, so the expected results do not hang on a default.
    const Exclusions exclusions = Exclusions::compile(patterns, error, ignoreCase);
    EXPECT_FALSE(error) << error.pattern;
    const Split at = split(path);
    return exclusions.excludes(Exclusions::Folder(exclusions, at.folder), at.name, isFolder);
}

constexpr bool kFile = false;
constexpr bool kFolder = true;

// "ガ" composed (U+30AC) and decomposed (U+30AB U+3099), in UTF-8.
const std::string kComposedGa = "\xE3\x82\xAC";
// Six bytes against three, so comparing bytes would never match the two.
const std::string kDecomposedGa = "\xE3\x82\xAB\xE3\x82\x99";

TEST(Exclusions, MatchPathsAndKindsAsTheLanguageSays)
{
    struct Case {
        std::string pattern;
        std::string path;
        // A '/' at the end asks for a folder, so "node_modules/" leaves a file of that name in;
        // "*.tmp" takes files and folders alike.
        bool isFolder;
        bool excluded;
    };
    const std::vector<Case> cases = {
        // A name at any depth, file or folder.
        {"*.tmp", "a.tmp", kFile, true},
        {"*.tmp", "deep/er/a.tmp", kFile, true},
        {"*.tmp", "a.tmp.txt", kFile, false},
        {"*.tmp", "x.tmp", kFolder, true},
        {"Thumbs.db", "photos/2020/Thumbs.db", kFile, true},
        {"Thumbs.db", "photos/Thumbs.db.bak", kFile, false},
        {"*", ".hidden", kFile, true},
        {"a*b*c", "aXXbYYc", kFile, true},
        {"a*b*c", "aXXbYY", kFile, false},
        {"*x", "xxxx", kFile, true},
        {"ab*ba", "aba", kFile, false},
        {"ab*ba", "abba", kFile, true},
        {"a*a", "a", kFile, false},
        {"*.tar.gz", "x.tar.gz", kFile, true},
        // One character, not one byte.
        {"?.txt", "a.txt", kFile, true},
        {"?.txt", "ab.txt", kFile, false},
        {"?.txt", kComposedGa + ".txt", kFile, true},
        {"??", kComposedGa, kFile, false},
        // Sets and their complements.
        {"[abc].txt", "b.txt", kFile, true},
        {"[abc].txt", "d.txt", kFile, false},
        {"file[0-9]", "file7", kFile, true},
        {"file[0-9]", "fileA", kFile, false},
        {"[!0-9]*", "a1", kFile, true},
        {"[!0-9]*", "1a", kFile, false},
        {"[]]", "]", kFile, true},
        {"[!]]", "]", kFile, false},
        {"[*]", "*", kFile, true},
        {"[*]", "x", kFile, false},
        {"[a-]", "-", kFile, true},
        {"[" + kComposedGa + "]", kComposedGa, kFile, true},
        // Folders only.
        {"node_modules/", "node_modules", kFolder, true},
        {"node_modules/", "web/node_modules", kFolder, true},
        {"node_modules/", "node_modules", kFile, false},
        {".git/", ".gitignore", kFile, false},
        // A path from the top.
        {"build/*.o", "build/main.o", kFile, true},
        {"build/*.o", "src/build/main.o", kFile, false},
        {"build/*.o", "build/sub/main.o", kFile, false},
        {"build/*.o", "main.o", kFile, false},
        {"/build", "build", kFolder, true},
        {"/build", "src/build", kFolder, false},
        {"/build/", "build", kFile, false},
        {"src/gen/", "src/gen", kFolder, true},
        {"src/gen/", "src/gen", kFile, false},
        // Any number of folders.
        {"docs/**/*.tmp", "docs/a.tmp", kFile, true},
        {"docs/**/*.tmp", "docs/x/y/z/a.tmp", kFile, true},
        {"docs/**/*.tmp", "other/docs/a.tmp", kFile, false},
        {"docs/**/*.tmp", "docs/x/a.txt", kFile, false},
        {"**/cache/", "a/b/cache", kFolder, true},
        {"**/cache/", "cache", kFolder, true},
        {"docs/**", "docs/a/b", kFile, true},
        {"docs/**", "docs", kFolder, false},
        {"src/**/gen/", "src/a/gen", kFolder, true},
        {"src/**/gen/", "lib/a/gen", kFolder, false},
        {"a/**/b/**/c", "a/x/b/y/z/c", kFile, true},
        {"a/**/b/**/c", "a/x/y/z/c", kFile, false},
        // Composed and decomposed forms alike, both ways, in folders too.
        {kComposedGa + ".jpg", kDecomposedGa + ".jpg", kFile, true},
        {kDecomposedGa + "*", kComposedGa + "x", kFile, true},
        {kComposedGa + "/*.jpg", kDecomposedGa + "/a.jpg", kFile, true},
        // Case is kept where not asked to be ignored.
        {"thumbs.db", "Thumbs.db", kFile, false},
        {"*.JPG", "a.jpg", kFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.path + (c.isFolder ? " (folder)" : ""));
        EXPECT_EQ(excluded({c.pattern}, c.path, c.isFolder), c.excluded);
    }
}

TEST(Exclusions, IgnoreCaseWhereThePlatformDoes)
{
    // The constant must be true exactly where Path's characters are wider than a byte, as on
    // Windows. The table below asks for ignored case itself, so it holds on other platforms too.
    EXPECT_EQ(Exclusions::kPlatformIgnoresCase, sizeof(Path::value_type) != 1);
    struct Case {
        std::string pattern;
        std::string path;
        bool excluded;
    };
    // Sets fold case too: "[A-C]x" takes "bx", and "[!a-c]x" refuses "Bx" because B counts as b, a
    // member of the set.
    const std::vector<Case> cases = {
        {"thumbs.db", "Thumbs.DB", true},
        {"Thumbs.db", "Thumbs.dc", false},
        {"a*.txt", "B.TXT", false},
        {"*.JPG", "a.jpg", true},
        {"[A-C]x", "bx", true},
        {"[!a-c]x", "Bx", false},
        {"Build/*.O", "build/main.o", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.path);
        EXPECT_EQ(excluded({c.pattern}, c.path, kFile, true), c.excluded);
    }
}

TEST(Exclusions, AnyPatternOfSeveralLeavesOut)
{
    EXPECT_TRUE(excluded({"*.o", "*.tmp"}, "a.tmp", kFile));
    EXPECT_FALSE(excluded({"*.o", "*.tmp"}, "a.txt", kFile));
    EXPECT_FALSE(excluded({}, "a.txt", kFile));
}

TEST(Exclusions, PatternsThatCannotBeReadAreNamed)
{
    struct Case {
        std::vector<std::string> patterns;
        std::string named;
        PatternProblem problem;
    };
    // "[]" is unclosed because a ']' right after '[' is a member, and "//" is empty because no
    // name is left between its slashes.
    const std::vector<Case> cases = {
        {{"*.tmp", "[abc"}, "[abc", PatternProblem::UnclosedSet},
        {{"a[!"}, "a[!", PatternProblem::UnclosedSet},
        {{"[]"}, "[]", PatternProblem::UnclosedSet},
        {{""}, "", PatternProblem::Empty},
        {{"//"}, "//", PatternProblem::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        PatternError error;
        const Exclusions exclusions = Exclusions::compile(c.patterns, error);
        EXPECT_EQ(error.pattern, c.named);
        EXPECT_EQ(error.problem, c.problem);
        // One unreadable pattern voids the whole set: "*.tmp" in the first row is good, yet it is
        // not kept.
        EXPECT_TRUE(exclusions.empty());
    }
}

TEST(Exclusions, TheCommonListCompilesAndLeavesOutWhatItNames)
{
    PatternError error;
    const Exclusions common = Exclusions::compile(CommonExclusions(), error);
    ASSERT_FALSE(error) << error.pattern;
    // Pins the list's length, so adding or dropping a common pattern means changing this number
    // too.
    EXPECT_EQ(common.size(), 15u);
    EXPECT_TRUE(common.excludes(Path("._IMG_0001.JPG"), kFile));
    EXPECT_TRUE(common.excludes(Path("~$report.docx"), kFile));
    EXPECT_TRUE(common.excludes(Exclusions::Folder(common, Path("p")), Path(".git"), kFolder));
    EXPECT_TRUE(common.excludes(Path(".Trash-1000"), kFolder));
    EXPECT_TRUE(common.excludes(Path("System Volume Information"), kFolder));
    // .git is left out as a folder only, and the name below lacks the "._" that had the first one
    // left out.
    EXPECT_FALSE(common.excludes(Path(".git"), kFile));
    EXPECT_FALSE(common.excludes(Path("IMG_0001.JPG"), kFile));
}

} // namespace
