// kestrim-compare as a user starts it: on real folders, read back from what
// it writes and how it ends.
#include "programrun.h"

#include "report/report.h"
#include "reports.h"

#include "support/platform.h"
#include "support/tempdir.h"
#ifndef _WIN32
#include "support/bindmounts.h"
#include "support/fatmount.h"
#include "support/unprivileged.h"
#endif

#include "compare/comparisonrun.h"
#include "fs/directorylisting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the program to its end and returns its status, stdout and stderr. The child takes its
// language from the environment, so a ScopedVariable set before the call decides which texts come
// back. Tests that need another stdout, another program or a signal start theirs without this
// helper.
Finished compare(const std::vector<Path>& arguments)
{
    return test::runProgram(test::builtProgram(KESTRIM_COMPARE), arguments);
}

// The names a list holds, as the program writes them.
std::vector<std::string> texts(const std::vector<Path>& names)
{
    std::vector<std::string> result;
    for (const Path& name : names)
        result.push_back(nameText(name));
    return result;
}

std::vector<std::string> texts(const PathList& names)
{
    return texts(names.paths());
}

// Splits the output of -0 at its NULs. The NUL ends a name and does not merely separate two:
// "a\0b\0" gives a and b, while "a\0b" gives a and fails the check, since b is left over. Empty
// output gives no names and passes.
std::vector<std::string> nulEnded(std::string output)
{
    std::vector<std::string> names;
    for (std::size_t end; (end = output.find('\0')) != std::string::npos; output.erase(0, end + 1))
        names.push_back(output.substr(0, end));
    EXPECT_EQ(output, "") << "the last name is not ended";
    return names;
}

// For comparisons where the order does not matter, such as the entries of a folder, which the
// system may return in any order. It works on its own copy, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test two empty folders, A and B, in a temporary folder of its own, and fixes the
// language of the program's messages. GoogleTest builds a new fixture for each test, so nothing a
// test writes or sets through these members reaches the next one.
class KestrimCompare : public ::testing::Test {
protected:
    // English, whatever the machine's locale; a case in Japanese says so.
    ScopedVariable lcAll{"LC_ALL", "C"};
    // Empty counts as not set, so a test that empties LC_ALL as well lets LANG decide alone.
    ScopedVariable lcMessages{"LC_MESSAGES", ""};
    ScopedVariable lang{"LANG", ""};
    // Declared before a and b, whose initialisers call it; members are initialised in that order.
    TempDir dir;
    Path a = dir.createDirectory("A");
    Path b = dir.createDirectory("B");

    // Both folders with a file of every kind the two listings treat apart.
    void fillBoth()
    {
        for (const char* side : {"A", "B"}) {
            const Path folder = side;
            dir.createFile(folder / "same.txt", "1");
            dir.createFile(folder / u8"日本語.txt", "j");
            test::markHidden(dir.createFile(folder / ".shared", "s"));
            dir.createDirectory(folder / (std::string("sub-") + side));
        }
        // Two bytes against one: the size tells these apart without --times or --content.
        dir.createFile("A/diff.txt", "12");
        dir.createFile("B/diff.txt", "1");
        // Same size and same byte, 100 seconds apart, so the pair differs only when times are
        // compared.
        dir.createFile("A/time.txt", "t", 1'000'000'000);
        dir.createFile("B/time.txt", "t", 1'000'000'100);
        dir.createFile("A/only-a.txt");
        dir.createFile("B/only-b.txt");
        test::markHidden(dir.createFile("A/.hidden-a"));
        test::markHidden(dir.createFile("B/.hidden-b"));
#ifndef _WIN32
        // Special files go in both folders under different names. A's is to appear in the lists,
        // B's is not, because the two listings use different filters.
        dir.createFifo("A/pipe-a");
        dir.createFifo("B/pipe-b");
        // A lone 0xFF byte is never valid UTF-8, so this name has to pass through the list output
        // as raw bytes.
        dir.createFile("A/bad\xff.txt", "x");
#endif
    }

    // The window's lists for A and B: File1's listing of every file, File2's
    // of plain ones, compared as Command1 compares them.
    ComparisonResult windowLists(bool times) const
    {
        // The two filters differ on purpose: A's listing takes hidden and special files too, B's
        // plain ones only. Swapping them or making them equal would change which names end up in
        // the one-sided lists. setPath() gives something false on success.
        DirectoryListing file1(DirectoryListing::Filter::AllFiles);
        DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
        EXPECT_FALSE(file1.setPath(a));
        EXPECT_FALSE(file2.setPath(b));
        return RunComparison({.namesA = file1.names(),
                              .listedFolderA = file1.path(),
                              .namesB = file2.names(),
                              .folderA = a,
                              .folderB = b,
                              .compareTimes = times});
    }
};

TEST_F(KestrimCompare, ListsAreTheWindowsLists)
{
    fillBoth();
    // Runs each of the four lists with and without times, and asks the program for the same list.
    // The fixture always leaves files on one side only, so the status is 1 in all eight runs, even
    // for the list of files in both.
    for (const bool times : {false, true}) {
        const ComparisonResult window = windowLists(times);
        ASSERT_FALSE(window.failure);
        const std::pair<const char*, const PathList*> lists[] = {
            {"differing", &window.differing},
            {"only-a", &window.onlyInA},
            {"both", &window.inBoth},
            {"only-b", &window.onlyInB},
        };
        for (const auto& [which, names] : lists) {
            SCOPED_TRACE(std::string(which) + (times ? " with times" : ""));
            std::vector<Path> arguments = {"--list", which, "-0", a, b};
            if (times)
                arguments.insert(arguments.begin(), "--times");
            const Finished run = compare(arguments);
            EXPECT_EQ(run.status, 1);
            // Compared without sorting: the program must give the names in the same order as the
            // library's lists, not just the same set.
            EXPECT_EQ(nulEnded(run.out), texts(*names));
            EXPECT_EQ(run.err, "");
        }
    }

    // What the fixture shows: A lists hidden and special files, B neither;
    // times tell time.txt apart only when asked to.
    const ComparisonResult plain = windowLists(false);
    // Only the times setting differs between the two results, so time.txt in the second alone
    // shows what that setting does.
    const ComparisonResult timed = windowLists(true);
    EXPECT_THAT(texts(plain.differing), ElementsAre("diff.txt"));
    EXPECT_THAT(texts(timed.differing), ElementsAre("diff.txt", "time.txt"));
    EXPECT_THAT(texts(plain.onlyInA), ::testing::Contains(".hidden-a"));
    // An exact match, so neither .hidden-b nor pipe-b may show up here: B's listing drops both.
    EXPECT_THAT(texts(plain.onlyInB), ElementsAre("only-b.txt"));
    // .shared is hidden on both sides, so B's listing leaves it out, yet it counts as being in
    // both. A name from A's list must therefore be looked for in folder B, not just among B's
    // listed names.
    EXPECT_THAT(texts(plain.inBoth), ::testing::Contains(".shared"));

    // Without -0, one name a line.
    const Finished lines = compare({"--list", "only-a", a, b});
    EXPECT_EQ(test::outputLines(lines.out), texts(plain.onlyInA));
}

TEST_F(KestrimCompare, ReportCountsAndNamesTheDifferences)
{
    dir.createFile("A/same.txt", "1");
    dir.createFile("B/same.txt", "1");
    dir.createFile("A/diff.txt", "12");
    dir.createFile("B/diff.txt", "1");
    dir.createFile("A/only-a.txt");
    dir.createFile("B/only-b.txt");

    Finished run = compare({a, b});
    EXPECT_EQ(run.status, 1);
    // The whole report is pinned, blank lines included. "in both" is 2 because a differing file is
    // in both folders too: same.txt and diff.txt. That group gets a count but no section of names,
    // unlike the other three.
    EXPECT_EQ(run.out, "A: " + nameText(a) + "\nB: " + nameText(b) +
                           "\n"
                           "differing: 1\n"
                           "only in A: 1\n"
                           "in both: 2\n"
                           "only in B: 1\n"
                           "\n"
                           "differing:\n"
                           "  diff.txt\n"
                           "\n"
                           "only in A:\n"
                           "  only-a.txt\n"
                           "\n"
                           "only in B:\n"
                           "  only-b.txt\n");
    EXPECT_EQ(run.err, "");

    const ScopedVariable japanese("LC_ALL", "ja_JP.UTF-8");
    run = compare({a, b});
    // The leading line break ties the match to the start of a line, and the two counts must follow
    // each other directly.
    EXPECT_THAT(run.out, HasSubstr("\n違うファイル: 1\nAだけに在るファイル: 1\n"));
}

TEST_F(KestrimCompare, ExitStatusSaysWhetherTheFoldersHoldTheSameFiles)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files; // path, content
        int status;
    };
    // Paths start with A/ or B/ and are made under a fresh folder for each case. Status 0 stands
    // for no difference and 1 for some difference; 2, used for failures elsewhere, must not occur
    // here.
    const Case cases[] = {
        {"two empty folders", {}, 0},
        {"the same files", {{"A/x", "1"}, {"B/x", "1"}}, 0},
        {"a file only in A", {{"A/x", "1"}, {"B/x", "1"}, {"A/y", ""}}, 1},
        {"a file only in B", {{"A/x", "1"}, {"B/x", "1"}, {"B/y", ""}}, 1},
        {"sizes differ", {{"A/x", "12"}, {"B/x", "1"}}, 1},
        // B's listing holds plain files only, as the window's does.
        {"a hidden file only in B", {{"A/x", "1"}, {"B/x", "1"}, {"B/.y", ""}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each pass. With the fixture's own A and B, the files of one case would
        // still lie there in the next and change its status.
        TempDir folders;
        const Path caseA = folders.createDirectory("A");
        const Path caseB = folders.createDirectory("B");
        for (const auto& [path, content] : c.files) {
            const Path file = folders.createFile(path, content);
            // A leading dot does not hide a file on every platform, so the file is marked hidden
            // as well. Without that B's listing could take it as a plain file, and the case would
            // end with 1.
            if (std::string_view(path).starts_with("B/."))
                test::markHidden(file);
        }
        const Finished run = compare({caseA, caseB});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(KestrimCompare, MissingFolderFailsNamingStepPathAndReason)
{
    const Path missing = dir / "missing";
    struct Case {
        const char* language;
        std::vector<Path> arguments;
        const char* step;
        Path path;
        const char* reason;
    };
    // The parent "no" does not exist. The case that uses this path expects a failure, so the
    // program must not create missing parents of the output folder. A and B have no differing
    // files at their top level, which shows that the output folder is made before it is known to
    // be needed.
    const Path out = dir / "no" / "out";
#ifndef _WIN32
    // A link that leads nowhere where a subfolder of the copy is to be made.
    dir.createDirectory("A/s");
    // s/x has two bytes in A and one in B, so a recursive copy has to write it and needs a folder
    // s in the output, just where the link stands.
    dir.createDirectory("B/s");
    dir.createFile("A/s/x", "11");
    dir.createFile("B/s/x", "1");
    const Path linked = dir.createDirectory("linked");
    const Path link = dir.createSymlink("linked/s", "nowhere");
#endif
    const Case cases[] = {
        {"", {missing, b}, "Could not read the folder.", missing, "Reason: "},
        {"", {a, missing}, "Could not read the folder.", missing, "Reason: "},
        {"ja_JP.UTF-8", {missing, b}, "ディレクトリーの読み込みに失敗しました。", missing,
         "理由: ファイルまたはフォルダーが見つかりません。"},
        {"ja_JP.UTF-8", {"--copy-to", out, a, b}, "フォルダーの作成に失敗しました。", out,
         "理由: ファイルまたはフォルダーが見つかりません。"},
#ifndef _WIN32
        {"", {"-r", "--copy-to", linked, a, b}, "Could not make the folder.", link,
         "Reason: A link stands where the folder is to be made."},
        {"ja_JP.UTF-8", {"-r", "--copy-to", linked, a, b}, "フォルダーの作成に失敗しました。", link,
         "理由: フォルダーを作る場所にリンクがあります。"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The first variable set decides; LANG alone is enough.
        const ScopedVariable all("LC_ALL", "");
        // With LC_ALL emptied above and LC_MESSAGES empty from the fixture, LANG decides. An empty
        // string here leaves all three unset in effect, and the messages are then English.
        const ScopedVariable language("LANG", c.language);
        const Finished run = compare(c.arguments);
        EXPECT_EQ(run.status, 2);
        // The message has three parts in a fixed order: the step that failed on the first line,
        // then the path on an indented line of its own, then the reason. For the copies the path
        // is the folder that could not be made, not the file that was to go into it.
        EXPECT_THAT(run.err, StartsWith(std::string("kestrim-compare: ") + c.step + "\n"));
        EXPECT_THAT(run.err, HasSubstr("\n  " + nameText(c.path) + "\n"));
        EXPECT_THAT(run.err, HasSubstr(c.reason));
    }
}

TEST_F(KestrimCompare, ReportShowsControlsOfNamesAsQuestionMarksAndListsKeepThem)
{
    // CSI as U+009B, and U+202E, which shows "txt\u202Eexe.doc" as "txtcod.exe".
    const Path csi = u8"csi\u009B31m.txt";
    const Path backwards = u8"txt\u202Eexe.doc";
    // Runs parallel to names: entry i is how the report must show names[i]. One question mark
    // replaces each control character, and the rest of the name stays.
    std::vector<std::string> shown = {"csi?31m.txt", "txt?exe.doc"};
    std::vector<Path> names = {csi, backwards};
#ifndef _WIN32
    // A lone 0x9B byte, CSI to a terminal that reads bytes.
    names.push_back("lone\x9b.txt");
    // Added under the same condition as the name above, so the two lists keep the same length.
    shown.push_back("lone?.txt");
#endif
    for (const Path& name : names)
        dir.createFile(Path("A") / name);

    const Finished report = compare({a, b});
    EXPECT_EQ(report.status, 1);
    for (const std::string& name : shown)
        EXPECT_THAT(report.out, HasSubstr("\n  " + name + "\n"));
    // The three raw forms: U+009B in UTF-8, U+202E in UTF-8, and the lone byte 0x9B. The dot after
    // the last one ties it to lone\x9b.txt, since 0x9B can also be a later byte of a valid
    // character.
    for (const char* raw : {"\xc2\x9b", "\xe2\x80\xae", "\x9b."})
        EXPECT_THAT(report.out, Not(HasSubstr(raw)));

    const Finished list = compare({"--list", "only-a", "-0", a, b});
    // The list is meant for other programs, so it must give back the exact bytes the report hides.
    // Both sides are sorted because names is in the order of this test, not that of the listing.
    EXPECT_EQ(sorted(nulEnded(list.out)), sorted(texts(names)));

    // A path in a message on stderr likewise.
    const Finished missing = compare({a, dir / backwards});
    EXPECT_EQ(missing.status, 2);
    // The file of this name lies in A, not directly in dir, so the path given as B does not exist
    // and is quoted in the error.
    EXPECT_THAT(missing.err, HasSubstr("txt?exe.doc\n"));
    EXPECT_THAT(missing.err, Not(HasSubstr("\xe2\x80\xae")));
}

TEST_F(KestrimCompare, WrongCommandLineSaysWhatIsWrongAndShowsTheUsageInTheUsersLanguage)
{
    struct Case {
        std::vector<Path> arguments;
        const char* english;
        const char* japanese;
    };
    // Each case breaks one rule, so it is clear which message must come. Three folders get the
    // same answer as one. For --threads both a number out of range and a word are refused with the
    // range. An option at the very end has no value left to take, which is the --copy-to case.
    const Case cases[] = {
        {{"--bogus", a, b}, "unknown option --bogus", "不明なオプションです: --bogus"},
        {{a}, "two folders are needed, A and B",
         "フォルダーを 2 つ、A と B を指定してください。"},
        {{a, b, a}, "two folders are needed, A and B",
         "フォルダーを 2 つ、A と B を指定してください。"},
        {{"--list", "sideways", a, b}, "--list takes differing, only-a, both or only-b",
         "--list には differing、only-a、both、only-b のどれかを指定してください。"},
        {{"-0", a, b}, "-0 goes with --list", "-0 は --list と一緒に使います。"},
        {{"--json", "--list", "both", a, b}, "--json and --list exclude each other",
         "--json と --list は一緒に使えません。"},
        {{"--threads", "0", a, b}, "--threads takes a number from 1 to 256",
         "--threads には 1 から 256 までの数を指定してください。"},
        {{"--threads", "many", a, b}, "--threads takes a number from 1 to 256",
         "--threads には 1 から 256 までの数を指定してください。"},
        {{a, b, "--copy-to"}, "--copy-to needs a value", "--copy-to の後に値が必要です。"},
        {{"--report", "out.txt", a, b}, "--report takes a file name ending in .csv, .html or .htm",
         "--report のファイル名は .csv、.html、.htm のどれかで終わるようにしてください。"},
        // An option that is not ASCII, shown as the user typed it.
        {{u8"--日本\u009B", a, b}, "unknown option --日本?", "不明なオプションです: --日本?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        Finished run = compare(c.arguments);
        EXPECT_EQ(run.status, 2);
        // The complaint comes first, then an empty line, then the usage, all on stderr. stdout
        // stays empty, so a script reading it never takes the usage for a result.
        EXPECT_THAT(run.err, StartsWith("kestrim-compare: " + std::string(c.english) +
                                        "\n\nUsage: kestrim-compare "));
        EXPECT_EQ(run.out, "");

        // Set after the English run and dropped at the end of the pass, so the next case starts in
        // English again.
        const ScopedVariable japanese("LC_ALL", "ja_JP.UTF-8");
        run = compare(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, StartsWith("kestrim-compare: " + std::string(c.japanese) +
                                        "\n\n使い方: kestrim-compare "));
    }

    for (const char* language : {"C", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(language);
        const ScopedVariable all("LC_ALL", language);
        const Finished help = compare({"--help"});
        // Help that was asked for is a result: it goes to stdout with status 0, unlike the usage
        // shown after a wrong command line.
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, StartsWith(std::string_view(language) == "C"
                                             ? "Usage: kestrim-compare "
                                             : "使い方: kestrim-compare "));
        EXPECT_THAT(help.out, HasSubstr("\n  --copy-to DIR "));
        EXPECT_EQ(help.err, "");

        // Every option's text, its first line as its others, starts at one
        // column; a name too long for it has its text begin on the next.
        std::set<std::size_t> columns;
        // Collects the columns at which option texts begin, in a set: equal columns fall together,
        // and a well laid out help leaves exactly one.
        std::istringstream lines(help.out);
        bool inOptions = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("  -")) {
                inOptions = true;
                // Two spaces in a row separate the option from its text; the search starts at 2 to
                // pass over the indent. In "  --copy-to DIR" the single space before DIR is no
                // gap, so the first one found is at 15, and the text starts at the next character
                // that is not a space. A line without a gap has its text on the next line and adds
                // nothing here.
                if (const std::size_t gap = line.find("  ", 2); gap != std::string::npos)
                    columns.insert(line.find_first_not_of(' ', gap));
            } else if (inOptions && line.empty()) {
                // The first empty line after the options ends them. Text further down has its own
                // indent and would add columns that mean nothing.
                break;
            } else if (inOptions) {
                columns.insert(line.find_first_not_of(' '));
            }
        }
        // Also fails at 0, which is what a help text without any option lines would give.
        EXPECT_EQ(columns.size(), 1u) << help.out;
    }
}

TEST_F(KestrimCompare, CopyToCopiesTheDifferingFiles)
{
    // The sizes differ for 1.txt and 2.txt, 2 bytes against 1, while same.txt matches. So two
    // files are to be copied and the third must not appear in the output.
    dir.createFile("A/1.txt", "11");
    dir.createFile("B/1.txt", "1");
    dir.createFile("A/2.txt", "22");
    dir.createFile("B/2.txt", "2");
    dir.createFile("A/same.txt", "s");
    dir.createFile("B/same.txt", "s");
    const Path out = dir / "out";

    Finished run = compare({"--copy-to", out, a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("\nCopied 2 files to " + nameText(out) + ".\n"));
    EXPECT_THAT(sorted(test::entryNames(out)), ElementsAre("1.txt", "2.txt"));
    EXPECT_EQ(test::readFile(out / "2.txt"), "22");

    // Into a folder already there, reported in JSON.
    dir.createFile("A/2.txt", "222");
    // The count is 2 again although only 2.txt has changed since the first run: the copy follows
    // the comparison of A with B and does not ask whether the output already holds the same bytes.
    // An older copy is replaced.
    run = compare({"--json", "--copy-to", out, a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("\"copied\": 2}"));
    EXPECT_EQ(test::readFile(out / "2.txt"), "222");

    // The status is the comparison's: a refresh that went well ends with 1,
    // the next, with nothing to copy, with 0.
    run = compare({"--copy-to", b, a, b});
    EXPECT_EQ(run.status, 1) << run.err;
    run = compare({"--copy-to", b, a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Copied 0 files to "));
}

// A copy onto its own source writes nothing and says how many files were
// already there; where none were, the report is as it always was.
TEST_F(KestrimCompare, CopyOntoItsOwnSourceSaysTheFilesWereAlreadyTheSame)
{
    dir.createFile("A/1.txt", "11");
    dir.createFile("B/1.txt", "1");
    dir.createFile("A/2.txt", "22");
    dir.createFile("B/2.txt", "2");
    // "already the same file" means that source and target are one file, which is so when the
    // output folder is A itself. Both differing files are counted there and none as copied.
    const struct {
        const char* language;
        std::string report;
    } cases[] = {
        {"C", "\nCopied 0 files to " + nameText(a) + " (2 already the same file).\n"},
        {"ja_JP.UTF-8",
         "\n0 個のファイルを " + nameText(a) + " にコピーしました（2 個は既に同じファイルでした）。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const ScopedVariable language("LC_ALL", c.language);
        const Finished run = compare({"--copy-to", a, a, b});
        // Still 1: nothing was written, so A and B differ as before. This also lets the loop run
        // twice on the same folders.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.report));
    }
    Finished run = compare({"--json", "--copy-to", a, a, b});
    EXPECT_THAT(run.out, HasSubstr("\"copied\": 0, \"already_same\": 2}"));
    // Both sides keep their bytes: a copy onto itself must not empty or shorten the source.
    EXPECT_EQ(test::readFile(a / "2.txt"), "22");
    EXPECT_EQ(test::readFile(b / "2.txt"), "2");
    run = compare({"--json", "--copy-to", b, a, b});
    // The closing brace straight after the number shows that the already_same key is absent when
    // there is nothing to count.
    EXPECT_THAT(run.out, HasSubstr("\"copied\": 2}"));
}

// With -r the subfolders are compared too: the lists name paths under the
// two folders, and --copy-to writes the differing files under them.
TEST_F(KestrimCompare, RecursiveComparesTheTreesAndCopiesUnderTheirPaths)
{
    // Both trees share top.txt and sub/deep/same.txt. What is added below gives each recursive
    // list something to find: one file of two sizes in sub, and on each side a folder that the
    // other lacks.
    for (const char* side : {"A", "B"}) {
        const Path folder = side;
        dir.createFile(folder / "top.txt", "1");
        dir.createDirectory(folder / "sub");
        dir.createDirectory(folder / "sub" / "deep");
        dir.createFile(folder / "sub" / "deep" / "same.txt", "s");
    }
    dir.createFile(Path("A") / "sub" / "x.txt", "11");
    dir.createFile(Path("B") / "sub" / "x.txt", "1");
    dir.createDirectory(Path("A") / "only-a");
    dir.createFile(Path("A") / "only-a" / "z.txt", "z");
    dir.createDirectory(Path("B") / "only-b");
    dir.createFile(Path("B") / "only-b" / "w.txt", "w");
    // Joins with the library's own separator, so the expected text fits both Windows and the other
    // systems.
    const auto under = [](const char* folder, const char* name) {
        return nameText(JoinPath(folder, name));
    };

    for (const char* option : {"-r", "--recursive"}) {
        const Finished run = compare({option, "--list", "differing", a, b});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, under("sub", "x.txt") + "\n");
    }
    Finished run = compare({"-r", "--list", "only-b", "-0", a, b});
    // The NUL is added as a string of length one, because a literal "\0" would be read as an empty
    // C string and the ending would be lost from the expected text.
    EXPECT_EQ(run.out, under("only-b", "w.txt") + std::string(1, '\0'));
    run = compare({"-r", "--list", "both", a, b});
    // The order is part of the check: a folder's own files come before those of its subfolders, so
    // top.txt precedes sub, and sub's x.txt precedes the file in deep.
    EXPECT_EQ(run.out, "top.txt\n" + under("sub", "x.txt") + "\n"
                           + nameText(JoinPath(JoinPath("sub", "deep"), "same.txt")) + "\n");
    run = compare({"-r", "--json", a, b});
    EXPECT_THAT(run.out, HasSubstr("\"recursive\": true"));
    // Without it, the folders' own files alone, and no key of its own.
    run = compare({"--json", a, b});
    EXPECT_THAT(run.out, Not(HasSubstr("recursive")));
    // The trees differ below the top, but without -r just top.txt is compared, and it is the same
    // on both sides.
    EXPECT_EQ(run.status, 0);

    const Path out = dir / "out";
    run = compare({"-r", "--copy-to", out, a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("\nCopied 1 file to " + nameText(out) + ".\n"));
    EXPECT_EQ(test::readFile(out / "sub" / "x.txt"), "11");
    // Only folders that receive a file are made. only-a holds a file too, but one that exists in A
    // alone is not a differing file, so neither it nor its folder is copied.
    EXPECT_THAT(test::entryNames(out), ElementsAre("sub"));
}

// With --content, files of equal size whose bytes differ are differing too,
// in the folders and in their subfolders, and they are copied.
TEST_F(KestrimCompare, ContentFindsFilesOfEqualSizeWhoseBytesDiffer)
{
    for (const char* side : {"A", "B"}) {
        dir.createDirectory(Path(side) / "sub");
        dir.createFile(Path(side) / "same.txt", "same");
    }
    // Three bytes on both sides here and one byte in sub, so sizes alone find nothing: the first
    // run below has to end with 0 and an empty list.
    dir.createFile("A/bytes.txt", "new");
    dir.createFile("B/bytes.txt", "old");
    dir.createFile("A/sub/deep.txt", "1");
    dir.createFile("B/sub/deep.txt", "2");

    Finished run = compare({"--list", "differing", a, b});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    run = compare({"--content", "--list", "differing", a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "bytes.txt\n");
    run = compare({"--content", "-r", "--json", a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("\"content\": true"));
    // A backslash (Windows) is escaped.
    std::string deep;
    // Builds the path as JSON writes it by doubling each backslash: sub\deep.txt becomes
    // sub\\deep.txt. Where the separator is a slash, the text stays as it is.
    for (const char c : nameText(JoinPath("sub", "deep.txt")))
        deep += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_THAT(run.out, HasSubstr("\"differing\": [\"bytes.txt\", \"" + deep + "\"]"));
    run = compare({"--json", a, b});
    // The key is written when the option is given and left out otherwise, as with "recursive".
    EXPECT_THAT(run.out, Not(HasSubstr("content")));

    const Path out = dir / "out";
    run = compare({"--content", "-r", "--copy-to", out, a, b});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(test::readFile(out / "bytes.txt"), "new");
    EXPECT_EQ(test::readFile(out / "sub" / "deep.txt"), "1");
}

// A copy's clean-up removes only the temporary files that copies made:
// a user's own of a like name stays, in A, in B or in any output folder.
TEST_F(KestrimCompare, UsersFilesNamedLikeTemporaryOnesSurviveACopy)
{
    // Names that begin like the program's own temporary files, ".kestrim-", the last with eight
    // characters after it. The prefix alone must not be enough for a file to be removed.
    const std::vector<std::string> lookalikes{".kestrim-backup01", ".kestrim-settings",
                                              ".kestrim-a1b2c3d4"};
    for (const char* side : {"A", "B"}) {
        for (const std::string& name : lookalikes)
            dir.createFile(Path(side) / name, std::string("the user's ") + side);
    }
    dir.createFile("A/diff.txt", "new");
    dir.createFile("B/diff.txt", "old!");
    // A first, then B. Copying to A writes onto the source and leaves B as it was, so diff.txt
    // still differs in the second pass and both end with status 1. In the other order the first
    // pass would already settle the difference.
    for (const Path& out : {a, b}) {
        SCOPED_TRACE(out);
        const Finished run = compare({"--copy-to", out, a, b});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        for (const char* side : {"A", "B"}) {
            // The contents name their side but have the same length, so without --content these
            // files do not count as differing and are not copied. B's would otherwise end up with
            // A's text.
            for (const std::string& name : lookalikes)
                EXPECT_EQ(test::readFile(dir / side / name), std::string("the user's ") + side)
                    << side << "/" << name;
        }
    }
    EXPECT_EQ(test::readFile(b / "diff.txt"), "new");
}

// Refreshing a backup whose file has its name composed otherwise (a Mac's
// decomposed kana in A) replaces that file: the folders then compare equal.
TEST_F(KestrimCompare, RefreshingABackupSettlesOnANameComposedOtherwise)
{
    // One name in two spellings. Here the voiced sound mark U+3099 is a character of its own after
    // the kana; in the other string kana and mark are one character. Byte for byte the names
    // differ, but they have to be matched as one file.
    const Path decomposed(std::u8string(u8"\u30ab\u3099\u30a4\u30c8\u3099.txt"));
    const Path composed(std::u8string(u8"\u30ac\u30a4\u30c9.txt"));
    dir.createFile(Path("A") / decomposed, "the new guide", 1'700'000'000);
    dir.createFile(Path("B") / composed, "old", 1'600'000'000);

    Finished run = compare({"--copy-to", b, a, b});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Copied 1 file to "));
    // One entry, under the spelling B already had: the copy replaces the file found there and does
    // not add a second one that looks the same.
    EXPECT_THAT(test::entryNames(b), ElementsAre(nameText(composed)));
    EXPECT_EQ(test::readFile(b / composed), "the new guide");

    // Run with --times, so status 0 also shows that the copy took over A's modification time; B's
    // own was 100,000,000 seconds older.
    run = compare({"--times", a, b});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

#ifndef _WIN32
// A refresh of a backup settles: the next comparison finds the two the same.
// A folder composed otherwise in B takes the copies; a FAT stick mounted in B
// compares at its own two seconds; and where B's FAT cannot hold two of A's
// names apart, the refresh stops naming both, replacing neither.
TEST_F(KestrimCompare, RefreshOfABackupSettles)
{
    // The same two spellings as for a file, now for a folder: B's folder must be found under its
    // own spelling, and the copy must go into it.
    const Path decomposed(std::u8string(u8"\u30bf\u3099\u30a6\u30f3\u30ed\u30fc\u30c8\u3099"));
    const Path composed(std::u8string(u8"\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9"));
    dir.createDirectory(Path("A") / decomposed);
    dir.createFile(Path("A") / decomposed / "f", "new!");
    dir.createDirectory(Path("B") / composed);
    dir.createFile(Path("B") / composed / "f", "old");
    Finished run = compare({"-r", "--copy-to", b, a, b});
    EXPECT_EQ(run.status, 1) << run.err;
    // No second folder beside B's own, which a copy that used A's spelling would have made.
    EXPECT_THAT(test::entryNames(b), ElementsAre(nameText(composed)));
    EXPECT_EQ(test::readFile(b / composed / "f"), "new!");
    run = compare({"-r", a, b});
    EXPECT_EQ(run.status, 0) << run.out;

    dir.createDirectory("A/usb");
    // An odd second. FAT keeps modification times in steps of two seconds, so the copy cannot hold
    // this time exactly.
    dir.createFile("A/usb/f", "1", 1'600'000'001);
    // Mounted over B/usb for the rest of the test. The file below has to be made after this, since
    // a mount hides what the folder held before. Where no FAT can be mounted the test ends as
    // skipped, with the part above already checked.
    const test::FatMount usb(dir.createDirectory("B/usb"));
    if (!usb.mounted())
        GTEST_SKIP() << usb.whyNot();
    dir.createFile("B/usb/f", "1", 1'600'000'100);
    run = compare({"-r", "--times", "--copy-to", b, a, b});
    EXPECT_THAT(run.out, HasSubstr("Copied 1 file to "));
    // The same command again. If the rounded time of the copy counted as a difference, this would
    // copy the file each time and never reach status 0.
    run = compare({"-r", "--times", "--copy-to", b, a, b});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("Copied 0 files to "));

    const test::FatMount fat;
    // Asserted, not skipped: a FAT mount has just worked in this test, so a failure here is a real
    // one.
    ASSERT_TRUE(fat.mounted()) << fat.whyNot();
    const Path backup = fat.path() / "backup";
    // FAT ignores case when it looks up a name, so SUB answers to both Sub and sub of the source
    // below.
    std::filesystem::create_directories(backup / "SUB");
    std::ofstream(backup / "SUB" / "f") << "1";
    const Path source = dir.createDirectory("source");
    dir.createDirectory("source/Sub");
    dir.createDirectory("source/sub");
    // Sub/f has the same size as the backup's file and sub/f has another. Copying the second would
    // put it in the place that also stands for the first, so the run has to stop with status 2.
    dir.createFile("source/Sub/f", "1");
    dir.createFile("source/sub/f", "22");
    run = compare({"-r", "--copy-to", backup, source, backup});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("\n  " + nameText(source / "sub" / "f") + "\n  "
                                   + nameText(source / "Sub" / "f") + "\n  Reason: The target "
                                   "folder takes these two names of the source"));
    // Still the first content: the clash is found before anything is written there.
    EXPECT_EQ(test::readFile(backup / "SUB" / "f"), "1");
}
#endif

TEST_F(KestrimCompare, JsonHoldsTheFoldersTheTimesAndTheFourLists)
{
    dir.createFile(Path("A") / u8"日本語.txt", "12");
    dir.createFile(Path("B") / u8"日本語.txt", "1");
    dir.createFile("B/b.txt");
    // The temporary folders' paths hold no quote; a backslash (Windows) is
    // escaped.
    const auto jsonText = [](const Path& path) {
        // Doubles backslashes and does nothing else, which is enough for these paths but not for
        // JSON text in general.
        std::string text;
        for (const char c : nameText(path))
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return text;
    };
    const Finished run = compare({"--times", "--json", a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"a\": \"" + jsonText(a) + "\", \"b\": \"" + jsonText(b) +
                           "\", \"times\": true,\n"
                           " \"differing\": [\"日本語.txt\"],\n"
                           " \"only_in_a\": [],\n"
                           " \"in_both\": [\"日本語.txt\"],\n"
                           " \"only_in_b\": [\"b.txt\"]}\n");
}

#ifndef _WIN32
// Python reads the JSON back, and os.fsencode gives each name's bytes.
TEST_F(KestrimCompare, JsonGivesEveryNameBack)
{
    const Path oddA = dir.createDirectory("A\xfe");
    // Each name strains the JSON text differently: a quote and a backslash, control characters, a
    // byte that is never valid UTF-8, a character cut short after two of its three bytes, and an
    // overlong form of the slash. Strict UTF-8 readers refuse the last three.
    const char* const names[] = {"plain.txt", "日本語.txt", "quote\"back\\slash",
                                 "line\nend\ttab\x01", "bad\xff.txt", "cut\xe3\x81.txt",
                                 "over\xc0\xaf.txt"};
    for (const char* name : names) {
        dir.createFile(Path("A\xfe") / name, "a");
        dir.createFile(Path("B") / name, "bb");
    }
    dir.createFile("A\xfe/only-a", "");
    const Path json = dir / "out.json";
    const Finished run = compare({"--json", "--times", oddA, b});
    ASSERT_EQ(run.status, 1) << run.err;
    // Written beside the two folders, not inside one, and after the run, so it cannot appear in
    // the lists.
    dir.createFile("out.json", run.out);

    // Sets Python's file system encoding to UTF-8 whatever the locale. os.fsencode then turns the
    // lone surrogates that stand for undecodable bytes back into those bytes.
    const ScopedVariable utf8("PYTHONUTF8", "1");
    // Prints hex, so a line break inside a name cannot split a line of the output. An empty list
    // prints its key alone, which is also what the line helper below yields.
    const Finished python = test::runProgram("python3", {"-c", R"(
import json, os, sys
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
print(os.fsencode(d["a"]).hex(), os.fsencode(d["b"]).hex(), d["times"])
for key in ("differing", "only_in_a", "in_both", "only_in_b"):
    print(key, *(os.fsencode(n).hex() for n in d[key]))
)", json});
    ASSERT_EQ(python.status, 0) << python.err;

    const auto hex = [](const std::string& bytes) {
        std::string text;
        for (const char byte : bytes) {
            // char may be signed, and a byte from 0x80 up would then give a negative index. As
            // unsigned, 0xFF splits into 15 and 15 and is written "ff".
            const auto c = static_cast<unsigned char>(byte);
            static const char kDigits[] = "0123456789abcdef";
            text += kDigits[c >> 4];
            text += kDigits[c & 15];
        }
        return text;
    };
    // The same steps as windowLists(), which is tied to the fixture's A; here A is the folder
    // whose own name is not valid UTF-8.
    const ComparisonResult window = [&] {
        DirectoryListing file1(DirectoryListing::Filter::AllFiles);
        DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
        EXPECT_FALSE(file1.setPath(oddA));
        EXPECT_FALSE(file2.setPath(b));
        return RunComparison({.namesA = file1.names(),
                              .listedFolderA = file1.path(),
                              .namesB = file2.names(),
                              .folderA = oddA,
                              .folderB = b,
                              .compareTimes = true});
    }();
    const auto line = [&](const char* key, const PathList& list) {
        std::string text = key;
        for (const Path& name : list)
            text += " " + hex(name.native());
        return text;
    };
    EXPECT_THAT(test::outputLines(python.out),
                ElementsAre(hex(oddA.native()) + " " + hex(b.native()) + " True",
                            line("differing", window.differing),
                            line("only_in_a", window.onlyInA), line("in_both", window.inBoth),
                            line("only_in_b", window.onlyInB)));
    // Guards against an empty success: if the odd names were dropped on both sides, the lines
    // above could still agree. "a" against "bb" makes each of them differ.
    EXPECT_EQ(window.differing.size(), std::size(names));
}

TEST_F(KestrimCompare, ReportThatCannotBeWrittenFailsTheRun)
{
    dir.createFile("A/diff.txt", "12");
    dir.createFile("B/diff.txt", "1");
    // One command for each kind of output: the report, JSON, a list by lines, a list by NULs, and
    // the help. A write error must not go unnoticed in any of them.
    const std::vector<Path> outputs[] = {
        {a, b}, {"--json", a, b}, {"--list", "both", a, b}, {"--list", "differing", "-0", a, b},
        {"--help"},
    };
    for (const std::vector<Path>& arguments : outputs) {
        SCOPED_TRACE(nameText(arguments.front()));
        const Finished run = test::runProgram(test::builtProgram(KESTRIM_COMPARE), arguments,
                                              test::StdoutTo::FullDevice);
        // The comparison itself would end with 1 and the help with 0. Output that was lost
        // outranks both, so a script does not take a cut list for a complete one.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "kestrim-compare: Could not write to standard output.\n"
                           "  Reason: No space left on device\n");
    }

    // In the user's language.
    const ScopedVariable japanese("LC_ALL", "ja_JP.UTF-8");
    const Finished full = test::runProgram(test::builtProgram(KESTRIM_COMPARE), {"--json", a, b},
                                           test::StdoutTo::FullDevice);
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "kestrim-compare: 標準出力への書き込みに失敗しました。\n"
                        "  理由: ディスクの空き容量が足りません。\n");

    // A reader that has gone: the status tells, and nothing more is said.
    const Finished closed = test::runProgram(test::builtProgram(KESTRIM_COMPARE),
                                             {"--list", "both", a, b}, test::StdoutTo::ClosedPipe);
    // A closed pipe, as when a reader such as head stops early, still gives status 2 but no
    // message, unlike the full device above.
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err, "");
}

// With --copy-to the copy is the job: a reader that stops early neither stops
// it nor hides how it went.
TEST_F(KestrimCompare, CopyToEndsAsTheCopyWentWhateverBecomesOfTheReport)
{
    dir.createFile("A/diff.txt", "12");
    dir.createFile("B/diff.txt", "1");
    dir.createFile("A/same.txt", "s");
    dir.createFile("B/same.txt", "s");
    // A plain file where a folder is needed as parent, so the output folder of the last case
    // cannot be made.
    const Path notAFolder = dir.createFile("plain", "a file");
    struct Case {
        const char* what;
        test::StdoutTo out;
        std::vector<Path> options;
        int status;
        const char* err; // the start of stderr
    };
    // The options are added after --copy-to with its folder. The last case thus gives --copy-to a
    // second time, and the later value has to win for the copy to fail. With --list the line about
    // the copy is expected on stderr, as stdout belongs to the list. An empty err matches
    // anything, so the first case leaves stderr unchecked.
    const Case cases[] = {
        {"report to a closed pipe", test::StdoutTo::ClosedPipe, {}, 1, ""},
        {"list to a closed pipe", test::StdoutTo::ClosedPipe, {"--list", "differing"}, 1,
         "Copied 1 file to "},
        {"JSON to a full disk", test::StdoutTo::FullDevice, {"--json"}, 1,
         "kestrim-compare: Could not write to standard output.\n"},
        {"a failed copy, to a closed pipe", test::StdoutTo::ClosedPipe,
         {"--copy-to", notAFolder / "out"}, 2, "kestrim-compare: Could not "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Path out = dir / "out";
        // Removes the copy of the case before; otherwise diff.txt would already be there and a
        // copy that never ran would pass.
        std::filesystem::remove_all(out);
        std::vector<Path> arguments = {"--copy-to", out};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {a, b});
        const Finished run =
            test::runProgram(test::builtProgram(KESTRIM_COMPARE), arguments, c.out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.err, StartsWith(c.err));
        if (c.status == 2) {
            // One file was due and none was done: even a failed copy says how far it got, though
            // the reader of stdout has gone.
            EXPECT_THAT(run.err, HasSubstr("\n  Stopped after copying 0 of 1 file.\n"));
            continue;
        }
        EXPECT_EQ(test::readFile(out / "diff.txt"), "12");
    }
}

// Root reads any file: the case runs again without that privilege.
TEST_F(KestrimCompare, CopyToStopsAtAFileItCannotRead)
{
    // Takes the folder as a parameter because the check may run in a second process, which has a
    // fixture and temporary folder of its own and must look at the files prepared by the first.
    const auto copy = [](const Path& folder) {
        const Finished run = compare({"--copy-to", folder / "out", folder / "A", folder / "B"});
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, StartsWith("kestrim-compare: Could not read the source of the copy.\n  " +
                                        nameText(folder / "A" / "2.txt") + "\n"));
        EXPECT_THAT(run.err, HasSubstr("\n  Stopped after copying 1 of 3 files.\n"));
    };
    // Set in the run started without privilege. That run does the check on the folder it was given
    // and returns before making files, since the preparation below belongs to the first run.
    if (const auto folder = test::unprivilegedFolder()) {
        copy(*folder);
        return;
    }
    // Three differing files, with the unreadable one in the middle: "1 of 3" then shows that the
    // copy goes in order of the names and stops at the failure without trying 3.txt.
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        dir.createFile(Path("A") / name, "aa");
        dir.createFile(Path("B") / name, "b");
    }
    ASSERT_EQ(::chmod((a / "2.txt").c_str(), 0), 0);
    if (::geteuid() != 0)
        copy(dir.path());
    else
        EXPECT_EQ(test::rerunWithoutPrivilege(dir.path()), 0) << "the run without privilege went wrong";
    // The first file stays copied, and nothing else is left, no temporary
    // file either.
    EXPECT_THAT(test::entryNames(dir / "out"), ElementsAre("1.txt"));
}

// A's folder mounted again inside itself: what B holds at that place is
// only in B, and the trees differ. With --content, a file against a link of
// the same size that leads nowhere differs too.
TEST_F(KestrimCompare, RecursiveFindsWhatBHoldsWhereALoopsAndContentTellsALinkFromAFile)
{
    dir.createDirectory("A/loop");
    dir.createFile("A/f", "1");
    dir.createFile("B/f", "1");
    dir.createDirectory("B/loop");
    dir.createFile("B/loop/onlyhere", "1");
    // The lambda returns its verdict as a number: 0 when the run ended with 1 and listed exactly
    // loop/onlyhere, and 1 otherwise. kNoBindMounts is a separate value for mounts that could not
    // be made, and leads to a skip, not a failure.
    const int status = test::withBindMounts({{a, a / "loop"}}, [&] {
        const Finished run = compare({"-r", "--list", "only-b", a, b});
        return run.status == 1 && run.out == nameText(JoinPath("loop", "onlyhere")) + "\n" ? 0 : 1;
    });
    if (status == test::kNoBindMounts)
        GTEST_SKIP() << "no mount namespace here: bind mounts need root";
    EXPECT_EQ(status, 0) << "B's file beneath A's loop was not listed, or the run said the same";

    // Leaves f as the one plain file on both sides, so the link added next is the sole thing that
    // can differ.
    std::filesystem::remove_all(b / "loop");
    // The size of a symbolic link is the length of its target. The file holds the seven letters
    // "missing" and the link points to "missing", so both sizes are 7 and a comparison by size
    // sees no difference.
    dir.createFile("A/link", "missing");
    dir.createSymlink("B/link", "missing");
    EXPECT_EQ(compare({a, b}).status, 0);
    const Finished run = compare({"--content", "--list", "differing", a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "link\n");
}
#endif

#ifndef _WIN32
// Where the system gives the program no thread at all (the user's processes
// at their limit), it compares on the one it has: the lists are those of a
// run given every thread it asks for, of two folders and of two trees.
TEST_F(KestrimCompare, ComparesOnItsOwnThreadWhereTheSystemGivesNoOther)
{
    // Enough names and folders that a run asks for threads.
    for (const char* side : {"A", "B"}) {
        const Path top = side;
        const bool inA = top == "A";
        // Every seventh file, from f0 to f595, has two bytes in A and one in B: 86 of the 600
        // differ. In the subfolders one file each differs, g0 in sub0 up to g11 in sub11, so a
        // result lost or put in the wrong place would show.
        for (int i = 0; i < 600; ++i)
            dir.createFile(top / ("f" + std::to_string(i)), inA && i % 7 == 0 ? "12" : "1");
        dir.createFile(top / (inA ? "only-a" : "only-b"));
        for (int f = 0; f < 12; ++f) {
            const Path folder = top / ("sub" + std::to_string(f));
            dir.createDirectory(folder);
            for (int i = 0; i < 30; ++i)
                dir.createFile(folder / ("g" + std::to_string(i)), inA && i == f ? "12" : "1");
        }
    }
    const Path program = test::builtProgram(KESTRIM_COMPARE);
    for (const char* tool : {"/usr/bin/prlimit", "/usr/bin/setpriv"}) {
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << "no " << tool << " to start the program with a limit";
    }
    // The limit binds every user but root: run as root, the test starts the
    // program as nobody, who may read the folders.
    const bool root = ::geteuid() == 0;
    if (root) {
        namespace fs = std::filesystem;
        // Read for files, read and enter for folders, added to the rights already there. Without
        // both, nobody could not walk the trees, and the limited run would fail for a reason that
        // has nothing to do with threads.
        const auto shared = fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(dir.path(), shared, fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            fs::permissions(entry.path(), entry.is_directory() ? shared : fs::perms::others_read,
                            fs::perm_options::add);
        // Tried in a child, because giving up root cannot be undone in the test's own process. The
        // group is changed first, as after setuid() the right to do so is gone. _exit() ends the
        // child without running the test program's own clean-up.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0
                            && ::access(program.c_str(), X_OK) == 0
                        ? 0
                        : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The folders on the way to the built program may be closed to other users, in which case
        // the limited run could not even start.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            GTEST_SKIP() << "nobody may not run " << program;
    }
    for (const bool recursive : {false, true}) {
        std::vector<Path> arguments{"--json"};
        if (recursive)
            arguments.insert(arguments.begin(), "-r");
        arguments.insert(arguments.end(), {a, b});
        // The run without a limit gives the expected output. Its status is asserted, since
        // comparing with the output of a failed run would prove nothing.
        const Finished given = compare(arguments);
        ASSERT_EQ(given.status, 1) << given.err;

        // Each tool runs the next in its own place, starting no process.
        std::vector<Path> limited{"--nproc=1", "--", program};
        limited.insert(limited.end(), arguments.begin(), arguments.end());
        // Put in front, so the whole line reads setpriv with its options, then prlimit with
        // --nproc=1, then the program. The user has to change before the program starts, as root
        // would not be held by the limit.
        if (root)
            limited.insert(limited.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             "/usr/bin/prlimit"});
        // A sanitized build's check for leaks at the end needs a thread of
        // its own.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        // Appended with a colon to options already set, so the caller's own stay in force. Where
        // none are set, the value is detect_leaks=0 alone.
        const ScopedVariable noLeakCheck(
            "ASAN_OPTIONS",
            (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0");
        const Finished alone =
            test::runProgram(root ? "/usr/bin/setpriv" : "/usr/bin/prlimit", limited);
        EXPECT_EQ(alone.status, 1) << (recursive ? "-r: " : "") << alone.err;
        EXPECT_EQ(alone.err, "");
        // The full JSON text must match, order included: how many threads did the work must not
        // show in the result.
        EXPECT_EQ(alone.out, given.out);
    }
}
#endif

TEST_F(KestrimCompare, CtrlCAndRequestsToEndStopAHeldRunAndLeaveNothing)
{
#ifdef _WIN32
    if (test::underWine())
        GTEST_SKIP() << "Wine: GenerateConsoleCtrlEvent reaches no other process (the held run is never told)";
#endif
    using namespace std::chrono_literals;
    // 4 MiB against one byte: the pair differs, and there is enough data that a copy held after
    // its first piece is not yet complete.
    dir.createFile("A/big.bin", std::string(4 << 20, 'a'));
    dir.createFile("B/big.bin", "b");
    // Where the listings give the statuses of the names both folders hold
    // byte for byte (Windows), those are not looked up: a name that B holds
    // in another case is, and holds the comparison.
    dir.createFile("A/held.txt", "h");
    dir.createFile("B/HELD.TXT", "h");
    const Path out = dir / "out";
    const char* const stopped = "kestrim-compare: Stopped after copying 0 of 1 file.\n";
    struct Case {
        const char* what;
        const char* hold;
        int signal; // on Windows, Ctrl+Break whatever it says
        bool hangUpIgnored; // started as nohup starts it, and sent SIGHUP first
        int status;
        const char* message;
    };
    // The status is 128 plus the signal's number: SIGINT is 2 and gives 130, SIGTERM 15 gives 143,
    // SIGHUP 1 gives 129. A run stopped while comparing says it was cancelled, one stopped while
    // copying says how many files were done.
    const Case cases[] = {
        {"Ctrl+C in the comparison", "lookup", SIGINT, false, 130, "kestrim-compare: Cancelled.\n"},
        {"Ctrl+C in a copy", "copy", SIGINT, false, 130, stopped},
#ifndef _WIN32
        {"SIGTERM in a copy", "copy", SIGTERM, false, 143, stopped},
        {"SIGHUP in a copy", "copy", SIGHUP, false, 129, stopped},
        {"SIGHUP ignored, then Ctrl+C", "copy", SIGINT, true, 130, stopped},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Path ready = dir / (std::string(c.hold) + ".ready");
        // Several cases share the hold "copy" and so the same file. One left from the case before
        // would end the wait below before the new run is held, and the signal would come too
        // early.
        std::filesystem::remove(ready);
        // Gives, for example, "copy:" followed by the path of copy.ready. The held program splits
        // this at the colon, stops at that place, and makes the file once it is there.
        const ScopedVariable hold("KESTRIM_HOLD", c.hold + (":" + nameText(ready)));
        const Path held = test::builtProgram(KESTRIM_COMPARE_HELD);
        const std::vector<Path> arguments = {"--copy-to", out, a, b};
        // The shell ignores SIGHUP, and an ignored signal stays ignored across exec. After -c and
        // the script, the next word becomes $0, here the program, and the rest become "$@".
        // Because of exec the program replaces the shell, so signals sent to the started process
        // reach it directly.
        std::vector<Path> ignoringHangUp = {"-c", "trap '' HUP; exec \"$0\" \"$@\"", held};
        ignoringHangUp.insert(ignoringHangUp.end(), arguments.begin(), arguments.end());
        test::StartedProgram program(c.hangUpIgnored ? "/bin/sh" : held,
                                     c.hangUpIgnored ? ignoringHangUp : arguments);
        ASSERT_TRUE(program.started());
        // Waits at most 3000 times 10 ms, about 30 seconds, for the run to reach its hold; the
        // assertion after it reports a run that never got there.
        for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(ready));
        if (std::string_view(c.hold) == "copy") {
            // Held with its temporary file half written.
            const std::vector<std::string> entries = test::entryNames(out);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_THAT(entries[0], StartsWith(".kestrim-"));
        }
#ifdef _WIN32
        program.interrupt();
#else
        // The ignored signal goes first. If it did stop the run, the status would be 129 and not
        // the 130 this case expects from the SIGINT that follows.
        if (c.hangUpIgnored)
            program.signal(SIGHUP);
        program.signal(c.signal);
#endif
        const Finished run = program.wait();
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // The whole of stderr, so a stopped run says this one line and no usage or second error.
        EXPECT_EQ(run.err, c.message);
        // A run stopped in the comparison may not have made the output folder yet, so a missing
        // one counts as empty. After a stopped copy the folder is there, and its temporary file
        // must be gone.
        EXPECT_THAT(std::filesystem::exists(out) ? test::entryNames(out) : std::vector<std::string>{},
                    IsEmpty());
    }
}


#ifndef _WIN32
// A link in the output folder where the copy needs a folder: the run fails
// there in the user's words, copies nothing through it and says so.
TEST_F(KestrimCompare, CopyToNeverWritesThroughALinkInTheOutputFolder)
{
    for (const char* side : {"A", "B"})
        dir.createDirectory(Path(side) / "sub");
    dir.createFile("A/sub/f", "new");
    dir.createFile("B/sub/f", "old!");
    dir.createDirectory("outside");
    const Path out = dir.createDirectory("out");
    // The target is read from the link's own folder, out, so it leads to the existing folder
    // "outside". A copy that followed it would succeed and leave f there, which is what the last
    // check rules out.
    dir.createSymlink("out/sub", "../outside");
    const ScopedVariable all("LC_ALL", "");
    const ScopedVariable language("LANG", "ja_JP.UTF-8");
    const Finished run = compare({"-r", "--copy-to", out, a, b});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("フォルダーの作成に失敗しました。"));
    EXPECT_THAT(run.err, HasSubstr("\n  " + nameText(out / "sub") + "\n"));
    EXPECT_THAT(run.err, HasSubstr("フォルダーがあるはずの場所にリンクがあります。"
                                   "リンクの先には書き込みません。"));
    EXPECT_THAT(test::entryNames(dir / "outside"), IsEmpty());
}
#endif

} // namespace
} // namespace kestrim

namespace kestrim {
namespace {

// Two folders and the path of the program, for the tests of --details and --report. No locale is
// set here, so the program's language is that of the environment, and a test should match only
// text that does not depend on it.
class KestrimCompareDetails : public ::testing::Test {
protected:
    test::TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    const Path program = test::builtProgram(KESTRIM_COMPARE);
};

TEST_F(KestrimCompareDetails, JsonEntriesAndTextLinesGiveSizesTimesAndReasons)
{
    // Differs in both size and time, with B's the newer. The pair named "same" below agrees in
    // both, and only-a has no partner at all.
    dir.createFile("A/x", "1", 1'600'000'000);
    dir.createFile("B/x", "22", 1'700'000'000);
    dir.createFile("A/same", "1", 1'600'000'000);
    dir.createFile("B/same", "1", 1'600'000'000);
    dir.createFile("A/only-a", "333", 1'600'000'000);
    // One kana composed in A and split into base and mark in B. They are matched as one file, and
    // the entry gives B's spelling in name_in_b.
    dir.createFile(Path("A") / u8"\u304C", "1", 1'600'000'000);
    dir.createFile(Path("B") / u8"\u304B\u3099", "1", 1'600'000'000);
    test::Finished run = test::runProgram(program, {"--details", "--times", "--json", a, b});
    EXPECT_EQ(run.status, 1);
    // The whole entry is spelled out, with the order of its keys. The times are in UTC with nine
    // decimals: 1,600,000,000 seconds is 12:26:40 on 13 September 2020.
    const std::string x = "{\"name\": \"x\", \"size_a\": 1, \"size_b\": 2, "
                          "\"mtime_a\": \"2020-09-13T12:26:40.000000000Z\", "
                          "\"mtime_b\": \"2023-11-14T22:13:20.000000000Z\", \"newer\": \"b\", "
                          "\"reasons\": [\"size\", \"time\"]}";
    EXPECT_NE(run.out.find(" \"differing\": [" + x + "],\n"), std::string::npos) << run.out;
    // A file in A alone has neither the keys for B nor newer or reasons, since there is nothing to
    // compare it with.
    EXPECT_NE(run.out.find(" \"only_in_a\": [{\"name\": \"only-a\", \"size_a\": 3, "
                           "\"mtime_a\": \"2020-09-13T12:26:40.000000000Z\"}],\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"name\": \"same\", \"size_a\": 1, \"size_b\": 1, "
                           "\"mtime_a\": \"2020-09-13T12:26:40.000000000Z\", "
                           "\"mtime_b\": \"2020-09-13T12:26:40.000000000Z\", "
                           "\"newer\": \"same\", \"reasons\": []}"),
              std::string::npos);
    EXPECT_NE(run.out.find("{\"name\": \"\u304C\", \"name_in_b\": \"\u304B\u3099\", "),
              std::string::npos)
        << run.out;
    run = test::runProgram(program, {"--details", "--times", a, b});
    // The text report shows local time, unlike the JSON, so the expected text is made with
    // LocalTimeText() and fits the time zone of the machine.
    EXPECT_NE(run.out.find("  x  A: 1 " + LocalTimeText(1'600'000'000) + "  B: 2 "
                           + LocalTimeText(1'700'000'000) + "\n"),
              std::string::npos)
        << run.out;
    // Without --details, nothing changes.
    run = test::runProgram(program, {"--times", a, b});
    EXPECT_NE(run.out.find("  x\n"), std::string::npos) << run.out;
}

TEST_F(KestrimCompareDetails, ReportIsTheWindowsReport)
{
    // Names that test the escaping of both formats: a spreadsheet may read a leading = as a
    // formula, &amp; would turn into a plain & in HTML if written as it stands, and the comma
    // would split a CSV field.
    dir.createFile("A/=formula", "1");
    dir.createFile("B/=formula", "22");
    dir.createFile("A/&amp; only", "1");
    dir.createFile("B/b,comma 'quoted'", "1");
    DirectoryListing file1(DirectoryListing::Filter::AllFiles);
    DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
    ASSERT_FALSE(file1.setPath(a));
    ASSERT_FALSE(file2.setPath(b));
    ComparisonResult result = RunComparison({.namesA = file1.names(), .listedFolderA = a,
                                             .namesB = file2.names(), .folderA = a,
                                             .folderB = b, .details = true});
    // Done before the rows are made and on the same result, so that files on one side alone have
    // their details in the expected report too.
    ReadOneSidedDetails(a, b, result);
    for (const char* name : {"report.csv", "report.html"}) {
        SCOPED_TRACE(name);
        const Path file = dir / name;
        const test::Finished run = test::runProgram(program, {"--report", file, a, b});
        EXPECT_EQ(run.status, 1) << run.err;
        const ReportFormat format = *ReportFormatFor(file);
        // Written beside A and B under another name, so neither the comparison nor the program's
        // own report is disturbed.
        const Path expected = dir / (std::string("expected-") + name);
        ASSERT_FALSE(WriteReport(expected, format,
                                 {DisplayName(a), DisplayName(b), OptionsText(false, false, false),
                                  "", ""},
                                 ResultRows(result)));
        // The same bytes, but the date.
        std::string written = *test::readFile(file);
        // The expected report is written with an empty date, so the date is cut from the
        // program's. The label is 8 bytes long in UTF-8, two characters of three bytes, a colon
        // and a space, and what lies between it and the next <br/> goes. A report without the
        // label, as the CSV may be, stays as it is.
        const std::size_t date = written.find("日時: ");
        if (date != std::string::npos)
            written.erase(date + 8, written.find("<br/>", date) - date - 8);
        EXPECT_EQ(written, *test::readFile(expected));
    }
    // The patterns in force are named above the table.
    const Path withPatterns = dir / "patterns.html";
    // The status is the comparison's, 1, as neither the common patterns nor *.tmp leaves out the
    // differing file.
    ASSERT_EQ(test::runProgram(program, {"--exclude-common", "--exclude", "*.tmp", "--report",
                                         withPatterns, a, b})
                  .status,
              1);
    EXPECT_NE(test::readFile(withPatterns)->find("除外: よくある不要なファイル、*.tmp"),
              std::string::npos);
    // One it cannot write fails the run, naming it.
    const Path nowhere = dir / "missing" / "r.csv";
    // The report's parent folder does not exist and is not created. The status is then 2, although
    // the comparison itself went well.
    const test::Finished run = test::runProgram(program, {"--report", nowhere, a, b});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(test::nameText(nowhere)), std::string::npos) << run.err;
}

TEST(Rfc3339, TimesBeforeAndAfterTheEpochAndLeapDays)
{
    EXPECT_EQ(cli::Rfc3339(0, 0), "1970-01-01T00:00:00.000000000Z");
    // The nanoseconds count forward from the second, also before 1970: -1 second plus half a
    // second is half a second before the epoch, so the fraction reads .5 after 23:59:59.
    EXPECT_EQ(cli::Rfc3339(-1, 500'000'000), "1969-12-31T23:59:59.500000000Z");
    // 2000 is divisible by 400 and so has a 29 February, unlike 1900. The 7 must be padded to nine
    // digits, or it would read as seven tenths.
    EXPECT_EQ(cli::Rfc3339(951'825'600, 7), "2000-02-29T12:00:00.000000007Z");
    // Far more seconds than 32 bits can hold, so the count must stay 64 bits wide all the way.
    EXPECT_EQ(cli::Rfc3339(32'503'680'000, 0), "3000-01-01T00:00:00.000000000Z");
}

} // namespace
} // namespace kestrim
