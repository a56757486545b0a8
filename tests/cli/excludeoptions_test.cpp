// kestrim-compare's patterns, --exclude, --exclude-from and --exclude-common,
// as a user gives them.
#include "programrun.h"

#include "support/platform.h"
#include "support/tempdir.h"

#include "fs/fileservices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrim {
namespace {

using test::Finished;
using test::ScopedVariable;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

Finished compare(const std::vector<Path>& arguments)
{
    return test::runProgram(test::builtProgram(KESTRIM_COMPARE), arguments);
}

class ExcludeOptions : public ::testing::Test {
protected:
    // The messages checked below are English, so the locale is pinned here. A test that wants
    // Japanese sets LC_ALL again in a narrower scope.
    ScopedVariable lcAll{"LC_ALL", "C"};
    ScopedVariable lcMessages{"LC_MESSAGES", ""};
    ScopedVariable lang{"LANG", ""};
    // Must stay ahead of a and b: members are initialised in the order they are declared, and both
    // of those make their folder through dir.
    TempDir dir;
    Path a = dir.createDirectory("A");
    Path b = dir.createDirectory("B");

    // A tree where only what the patterns leave out differs, but one file.
    void fillTrees()
    {
        for (const char* side : {"A", "B"}) {
            // One byte in A and two in B, so each of these files would count as differing by size
            // if no pattern left it out. same.txt alone matches.
            const std::string bytes = side == std::string("A") ? "1" : "22";
            const Path folder = side;
            for (const char* sub : {"photos", "build", ".git"})
                dir.createDirectory(folder / sub);
            dir.createFile(folder / "a.txt", bytes);
            dir.createFile(folder / "photos" / "Thumbs.db", bytes);
            dir.createFile(folder / "build" / "main.o", bytes);
            dir.createFile(folder / "notes.tmp", bytes);
            dir.createFile(folder / "same.txt", "s");
        }
        dir.createFile(Path("A") / ".git" / "HEAD", "ref");
        dir.createFile(Path("B") / ".git" / "HEAD", "other ref");
        dir.createFile(Path("A") / "._a.txt", "mac");
    }
};

TEST_F(ExcludeOptions, PatternsLeaveFilesOutOfTheReportAndTheCopies)
{
    fillTrees();
    const Path patterns = dir.createFile("patterns.txt",
                                         "\xEF\xBB\xBF# build output\r\n\r\nbuild/*.o\r\n   \n*.tmp\n");
    const Path out = dir / "out";
    Finished run = compare({"-r", "--exclude-common", "--exclude-from", patterns, "--exclude",
                            "a.txt", "--copy-to", out, a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    // B's .git counts where its listing does not hide it for its dot.
    const std::string folders = IsHiddenName(Path(".git")) ? "1" : "2";
    // Nine files: a.txt, Thumbs.db, main.o and notes.tmp on both sides make eight, and A's ._a.txt
    // is the ninth. A left-out .git counts as one folder, and the HEAD inside it is not counted as
    // a file.
    EXPECT_THAT(run.out, HasSubstr("differing: 0\nonly in A: 0\nin both: 1\nonly in B: 0\n"
                                   "excluded files: 9\nexcluded folders: " + folders + "\n"));
    EXPECT_THAT(run.out, HasSubstr("Copied 0 files to "));
    EXPECT_THAT(test::entryNames(out), ::testing::IsEmpty());

    // Without a.txt's pattern, it alone is copied; the rest stays out.
    run = compare({"-r", "--json", "--exclude-common", "--exclude-from", patterns, "--copy-to",
                   out, a, b});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\"differing\": [\"a.txt\"]"));
    // The nine of the run before, less a.txt on its two sides.
    EXPECT_THAT(run.out, HasSubstr("\"excluded\": {\"files\": 7, \"folders\": " + folders + "}"));
    EXPECT_THAT(test::entryNames(out), ::testing::ElementsAre("a.txt"));

    // Two folders, flat: names alike.
    run = compare(
        {"--json", "--exclude-common", "--exclude", "*.tmp", "--exclude", "a.txt", a, b});
    EXPECT_EQ(run.status, 0) << run.out;
    // Without -r just the top files count: notes.tmp and a.txt twice each, and ._a.txt once. No
    // folder is entered, so none is excluded.
    EXPECT_THAT(run.out, HasSubstr("\"excluded\": {\"files\": 5, \"folders\": 0}"));

    // Without patterns, the report is as it always was.
    run = compare({"--json", a, b});
    EXPECT_THAT(run.out, Not(HasSubstr("excluded")));
    run = compare({a, b});
    EXPECT_THAT(run.out, Not(HasSubstr("excluded")));
}

TEST_F(ExcludeOptions, APatternOrFileThatCannotBeReadIsAnOptionError)
{
    const Path missing = dir / "missing.txt";
    // The first line is a good pattern, so the message has to name the second one, not the file or
    // its first line.
    const Path unclosed = dir.createFile("unclosed.txt", "*.o\nfile[0-9\n");
    const Path notUtf8 = dir.createFile("latin1.txt", "caf\xE9\n");
    struct Case {
        std::vector<Path> arguments;
        std::string english;
        std::string japanese;
    };
    // Each text is the start of stderr. The one for the missing file stops at the bracket, as the
    // reason after it comes from the system. In the case with --exclude, a, b the option takes A's
    // path as its pattern, which leaves one folder and so the complaint about two.
    const std::vector<Case> cases = {
        {{"--exclude", "[abc", a, b}, "cannot read the pattern \"[abc\" (a [ without its ])",
         "除外するパターンを読めません: 「[abc」（[ を閉じる ] がありません）"},
        {{"--exclude", "", a, b}, "cannot read the pattern \"\" (an empty pattern)",
         "除外するパターンを読めません: 「」（空のパターンです）"},
        {{"--exclude-from", unclosed, a, b},
         "cannot read the pattern \"file[0-9\" (a [ without its ])",
         "除外するパターンを読めません: 「file[0-9」（[ を閉じる ] がありません）"},
        {{"--exclude-from", missing, a, b},
         "cannot read the --exclude-from file " + test::nameText(missing) + " (",
         "--exclude-from のファイルを読めません: " + test::nameText(missing)},
        {{"--exclude-from", notUtf8, a, b},
         "cannot read the --exclude-from file " + test::nameText(notUtf8) + " (not UTF-8 text)",
         "--exclude-from のファイルを読めません: " + test::nameText(notUtf8)
             + "（UTF-8 の文字ではありません）"},
        {{"--exclude", a, b}, "two folders are needed", "フォルダーを 2 つ"},
        {{a, b, "--exclude-from"}, "--exclude-from needs a value",
         "--exclude-from の後に値が必要です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        Finished run = compare(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, StartsWith("kestrim-compare: " + c.english));
        EXPECT_EQ(run.out, "");

        // Lasts until the end of this pass; the next pass expects English first.
        const ScopedVariable japanese("LC_ALL", "ja_JP.UTF-8");
        run = compare(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, StartsWith("kestrim-compare: " + c.japanese));
    }
}

} // namespace
} // namespace kestrim
