// The window started with arguments: the options tick their items, the
// folders are typed into their boxes, and two folders compare at once.
#include "window/startarguments.h"

#include "qtpath/nativetext.h"
#include "support/messagecatcher.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/form1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

using namespace kestrim;
using kestrim::test::MessageCatcher;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Builds the vector through its iterator-range constructor, which turns each text into a Path.
std::vector<Path> paths(std::initializer_list<const char*> texts)
{
    return {texts.begin(), texts.end()};
}

// Folders A and B hold files of the same names that differ in chosen ways, so that each option
// changes what a comparison finds. A test hands arguments to the window already on show, then
// checks the ticked items, the two boxes, the lists and the count in Label7.
class StartArgumentsTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        for (const char* folder : {"A", "A/sub", "B", "B/sub"})
            dir.createDirectory(folder);
        // same.txt matches in text and time. time.txt has equal text but times 60 seconds apart,
        // so only --times brings it out. sub/deep.txt differs in size, 1 byte against 2, but is
        // reached only with -r.
        dir.createFile("A/same.txt", "same", 1'600'000'000);
        dir.createFile("A/time.txt", "time", 1'600'000'000);
        dir.createFile("A/sub/deep.txt", "a", 1'600'000'000);
        dir.createFile("B/same.txt", "same", 1'600'000'000);
        dir.createFile("B/time.txt", "time", 1'600'000'060);
        dir.createFile("B/sub/deep.txt", "bb", 1'600'000'000);
        dir.createFile("file.txt", "not a folder");
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Waits for the folder listings first and then for a comparison, and also returns when the
    // arguments start none, as with a single folder.
    void startWith(const std::vector<Path>& arguments)
    {
        form.takeArguments(arguments);
        waitForListings();
        waitForRun();
    }
    std::string text(const char* box) { return control<QLineEdit>(box)->text().toStdString(); }
    std::string count() { return control<QLabel>("Label7")->text().toStdString(); }

    TempDir dir;
    const Path a = dir.path() / "A";
    const Path b = dir.path() / "B";
};

} // namespace

TEST(StartArguments, ReadsTheOptionsAndUpToTwoFolders)
{
    QString wrong;
    // Options and folders may be mixed in any order; the folders keep the order in which they were
    // given.
    auto start = ParseStartArguments(paths({"--times", "A", "-r", "--content", "B"}), wrong);
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->subfolders && start->contents && start->times);
    EXPECT_EQ(start->folders, paths({"A", "B"}));

    // Everything after "--" is a folder, even "-r", which would otherwise be an option. Only the
    // --recursive before it ticks the subfolders.
    start = ParseStartArguments(paths({"--recursive", "--", "-r", "-"}), wrong);
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->subfolders);
    EXPECT_FALSE(start->contents || start->times);
    EXPECT_EQ(start->folders, paths({"-r", "-"}));

    struct Wrong {
        std::vector<Path> arguments;
        const char* told;
    };
    // "--time" is not accepted as a short form of "--times", "-R" shows that case matters, and a
    // third folder is one too many.
    for (const Wrong& c : {Wrong{paths({"A", "--time"}), "「--time」"},
                           Wrong{paths({"-R"}), "「-R」"},
                           Wrong{paths({"A", "B", "C"}), "二つまで"}}) {
        SCOPED_TRACE(c.told);
        EXPECT_FALSE(ParseStartArguments(c.arguments, wrong));
        EXPECT_THAT(wrong.toStdString(), HasSubstr(c.told));
    }
}

TEST_F(StartArgumentsTest, TwoFoldersCompareAtOnceWithTheOptionsTicked)
{
    MessageCatcher messages;
    startWith({"-r", "--times", a, b});

    EXPECT_TRUE(action("SUB")->isChecked());
    EXPECT_FALSE(action("CNT")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("Fdatacheck")->isChecked());
    EXPECT_EQ(text("Text1"), test::nameText(a));
    EXPECT_EQ(text("Text2"), test::nameText(b));
    EXPECT_THAT(shown("File1"), ElementsAre("same.txt", "time.txt"));
    // time.txt is here for its 60 seconds and deep.txt for its size; same.txt is equal and stays
    // out. These two make the count of 2 below.
    EXPECT_THAT(shown("List1"), ElementsAre("time.txt", test::nameText(Path("sub") / "deep.txt")));
    EXPECT_THAT(shown("List2(1)"), ElementsAre("same.txt", "time.txt",
                                               test::nameText(Path("sub") / "deep.txt")));
    EXPECT_EQ(count(), "2");
    EXPECT_THAT(messages.texts, IsEmpty());
    test::savePicture(form, QStringLiteral("start-arguments"));
}

// One folder is typed into Text1 alone: its files are listed, nothing runs.
TEST_F(StartArgumentsTest, OneFolderBecomesAAndNothingRuns)
{
    // Read before the start, so the test needs no fixed initial text: an unchanged label shows
    // that no comparison reported a result.
    const std::string before = count();
    startWith({"--content", a});
    EXPECT_TRUE(action("CNT")->isChecked());
    EXPECT_EQ(text("Text1"), test::nameText(a));
    // With one folder given, Text2 keeps the start folder that it already held.
    EXPECT_EQ(text("Text2"), test::nameText(start.path()));
    EXPECT_THAT(shown("File1"), ElementsAre("same.txt", "time.txt"));
    EXPECT_THAT(shown("List1"), IsEmpty());
    EXPECT_EQ(count(), before);
}

TEST_F(StartArgumentsTest, PathThatIsNoFolderIsToldAndNothingRuns)
{
    const Path file = dir.path() / "file.txt";
    // The u8 text is taken as UTF-8 whatever the platform's narrow encoding, so the name is the
    // same everywhere.
    const Path missing = dir.path() / std::u8string(u8"ない");
    // Covers a file as the second folder, a missing path as the first, and a lone file. The same
    // window serves all three rounds, so the boxes still hold the previous round's text when the
    // next begins.
    for (const auto& arguments : {std::vector<Path>{a, file}, std::vector<Path>{missing, b},
                                  std::vector<Path>{file}}) {
        SCOPED_TRACE(test::nameText(arguments[0]));
        // Made anew in each round, so texts[0] belongs to this round's arguments.
        MessageCatcher messages;
        messages.shown = [](QMessageBox& box) {
            test::savePicture(box, QStringLiteral("start-arguments-not-a-folder"));
        };
        startWith(arguments);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts.empty(); }, 10'000));
        // For {a, file} the second argument is at fault, as a is a real folder; in the other two
        // cases it is the first.
        const Path& wrong = arguments.size() == 2 && arguments[0] == a ? file : arguments[0];
        EXPECT_THAT(messages.texts[0], HasSubstr("フォルダーではありません"));
        EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(wrong)));
        // The boxes show the paths as given, even the one that is refused.
        EXPECT_EQ(text("Text1"), test::nameText(arguments[0]));
        if (arguments.size() == 2) {
            EXPECT_EQ(text("Text2"), test::nameText(arguments[1]));
        }
        EXPECT_THAT(shown("List1"), IsEmpty());
        EXPECT_THAT(shown("List2(1)"), IsEmpty());
        EXPECT_FALSE(form.backgroundRun().running());
    }
}

TEST_F(StartArgumentsTest, UnknownOptionShowsTheUsageAndChangesNothing)
{
    MessageCatcher messages;
    messages.shown = [](QMessageBox& box) {
        test::savePicture(box, QStringLiteral("start-arguments-usage"));
    };
    // Called directly rather than through startWith, since refused arguments start no listing or
    // run to wait for.
    form.takeArguments({"-r", "--fast", a, b});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts.empty(); }, 10'000));
    EXPECT_THAT(messages.texts[0], HasSubstr("「--fast」というオプションはありません"));
    EXPECT_THAT(messages.texts[0], HasSubstr("使い方: Kestrim [-r] [--content] [--times] [A [B]]"));
    // -r comes before the unknown option and is valid by itself, yet SUB stays unticked: one bad
    // argument keeps all of them from being applied.
    EXPECT_FALSE(action("SUB")->isChecked());
    EXPECT_EQ(text("Text1"), test::nameText(start.path()));
    EXPECT_FALSE(form.backgroundRun().running());
}
