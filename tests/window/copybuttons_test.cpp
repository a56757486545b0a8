// The two copy buttons, driven as a user drives them: type the folders,
// pick a tab, click, answer the folder browser.
#include "tabstrip.h"

#include "support/messagecatcher.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/form1.h"
#include "support/windowtest.h"
#include "window/resultlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

using namespace kestrim;
using kestrim::test::readFile;
using kestrim::test::MessageCatcher;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Runs the main form against two real temporary folders and checks both what lands on disk and
// what message the user gets. Before each test SetUp fills the folders, shows the form and types
// their paths; a test then puts names straight into the result lists, so no comparison has to run
// first. Command2 copies the names of List1 into the folder typed in Text3, while Command4 copies
// the list of the selected tab into whatever desktop.folder answers for the browser. That answer
// therefore has to be set before the click. Messages collect in one catcher for the whole test, so
// expected counts add up over several clicks.
class CopyButtons : public test::WindowTest {
protected:
    void SetUp() override
    {
        a = dir.createDirectory("A");
        b = dir.createDirectory("B");
        // Each file has its own content and time, and two.txt is in both folders with different
        // text, so a copy shows which folder it came from.
        dir.createFile("A/one.txt", "A one", 1'500'000'001);
        dir.createFile("A/two.txt", "A two", 1'500'000'002);
        dir.createFile("A/three.txt", "A three", 1'500'000'003);
        dir.createFile("B/two.txt", "B two", 1'500'000'012);
        dir.createFile("B/four.txt", "B four", 1'500'000'014);
        form.show();
        // A fatal failure here keeps the test body from running against a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        type("Text1", a);
        type("Text2", b);
    }

    ResultList* list(const char* view)
    {
        // The cast gives null for any other kind of model, and callers use the result unchecked,
        // so the name has to be that of a view over a ResultList.
        return qobject_cast<ResultList*>(control<QListView>(view)->model());
    }

    void selectTab(int tab)
    {
        QTabBar* bar = control<TabStrip>("TabStrip1")->tabBar();
        // tabRect is in the tab bar's own coordinates, so the click has to go to the bar rather
        // than to the TabStrip around it.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    }

    // Declared before the paths and the catcher, so the folders are still on disk while those are
    // destroyed.
    TempDir dir;
    Path a;
    Path b;
    MessageCatcher messages;
};

} // namespace

TEST_F(CopyButtons, DifferingFilesGoFromTheFolderOfTextOneIntoTheOutputFolder)
{
    // The folder does not exist yet; the copy itself has to create it.
    const Path out = dir / "out";
    type("Text3", out);
    list("List1")->setNames({"one.txt", "three.txt"});

    click("Command2");

    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_EQ(readFile(out / "one.txt"), "A one");
    EXPECT_EQ(readFile(out / "three.txt"), "A three");
    // two.txt is in A but not in the list, so finding it here would mean the copy took the folder
    // instead of the listed names.
    EXPECT_FALSE(readFile(out / "two.txt"));
    Failure failure;
    // The copy carries the source's modification time, not the time of copying.
    EXPECT_EQ(FileModified(out / "three.txt", failure), 1'500'000'003);
    // Copying leaves the list filled, and the second click below depends on that.
    EXPECT_EQ(list("List1")->count(), 2u);

    // Text1 now names a folder with only the first name: that one is copied
    // anew, and the copy stops at the second with a report.
    const Path x = dir.createDirectory("X");
    dir.createFile("X/one.txt", "X one");
    type("Text1", x);
    click("Command2");

    EXPECT_EQ(readFile(out / "one.txt"), "X one");
    // The failed second name must leave the copy from the first run untouched, neither emptied nor
    // removed.
    EXPECT_EQ(readFile(out / "three.txt"), "A three");
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr("コピー元のファイルの読み込みに失敗しました"));
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(x / "three.txt")));
    EXPECT_THAT(messages.texts[0], HasSubstr("見つかりません"));
    // The count is of files finished before the stop: one.txt was copied and three.txt failed,
    // giving 1 of 2.
    EXPECT_THAT(messages.texts[0], HasSubstr("2 個中 1 個"));
}

// A user's files named like a copy's temporary files are no leftovers:
// both buttons' copies leave them where they are.
TEST_F(CopyButtons, UsersFilesNamedLikeTemporaryOnesStay)
{
    const Path out = dir.createDirectory("out");
    const Path destination = dir.createDirectory("chosen");
    const char* const lookalikes[] = {".kestrim-backup01", ".kestrim-settings",
                                      ".kestrim-a1b2c3d4"};
    // Both destinations get the lookalikes because each button writes to a different one: Command2
    // to out, Command4 to chosen.
    for (const Path& folder : {out, destination}) {
        for (const char* name : lookalikes)
            std::ofstream(folder / name) << "the user's own";
    }
    type("Text3", out);
    list("List1")->setNames({"one.txt"});
    list("List2(0)")->setNames({"three.txt"});
    desktop.folder = destination;
    // Command4 follows the selected tab, and List2(0) belongs to tab 0.
    selectTab(0);

    click("Command2");
    click("Command4");

    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_EQ(readFile(out / "one.txt"), "A one");
    EXPECT_EQ(readFile(destination / "three.txt"), "A three");
    for (const Path& folder : {out, destination}) {
        for (const char* name : lookalikes)
            EXPECT_EQ(readFile(folder / name), "the user's own") << test::nameText(folder / name);
    }
}

TEST_F(CopyButtons, OutputFolderThatIsAPlainFileStopsTheFirstCopy)
{
    const Path plain = dir.createFile("plain", "a file");
    type("Text3", plain);
    // With two names listed, the 0 of 2 below and the single message show that the copy stopped at
    // the first name instead of failing once for each.
    list("List1")->setNames({"one.txt", "two.txt"});

    click("Command2");

    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr("コピー先のファイルの書き込みに失敗しました"));
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(plain / "one.txt")));
    EXPECT_THAT(messages.texts[0], HasSubstr("2 個中 0 個"));
    // The file standing where the folder should be must not be replaced by one.
    EXPECT_EQ(readFile(plain), "a file");
}

TEST_F(CopyButtons, FailureShowsControlsAndDirectionChangesOfItsPathAsQuestionMarks)
{
    type("Text3", dir / "out");
    // C1's CSI, a tab, U+202E (which reads the rest backwards) and an isolate.
    list("List1")->setNames({Path(u8"gone\u009B\t\u202Etxt.exe\u2066")});

    click("Command2");

    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(a / "gone??" "?txt.exe?") + "\n"));
}

TEST_F(CopyButtons, ListOfTheSelectedTabGoesFromItsOwnFolder)
{
    list("List2(0)")->setNames({"one.txt", "three.txt"});
    // two.txt is in both folders, so its content tells whether tab 1 copies from A or from B.
    list("List2(1)")->setNames({"two.txt"});
    list("List2(2)")->setNames({"four.txt"});
    struct Case {
        int tab;
        std::vector<std::pair<std::string, std::string>> files;
    };
    const Case cases[] = {
        {0, {{"one.txt", "A one"}, {"three.txt", "A three"}}},
        {1, {{"two.txt", "A two"}}},
        {2, {{"four.txt", "B four"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        // A fresh folder for each tab keeps one round's files out of the next round's count.
        const Path destination = dir.createDirectory("to" + std::to_string(c.tab));
        desktop.folder = destination;
        selectTab(c.tab);

        click("Command4");

        EXPECT_THAT(messages.texts, IsEmpty());
        std::size_t count = 0;
        // Counting what is there catches extra files, such as those of another tab's list, which
        // the check by name would miss.
        for (const auto& entry : std::filesystem::directory_iterator(destination))
            count += entry.is_regular_file();
        EXPECT_EQ(count, c.files.size());
        for (const auto& [name, content] : c.files)
            EXPECT_EQ(readFile(destination / name), content) << name;
    }
    // One browser per click, none skipped or repeated.
    ASSERT_EQ(desktop.browsed.size(), 3u);
    for (const auto& browse : desktop.browsed)
        EXPECT_EQ(browse.title, QStringLiteral("保存先"));
    EXPECT_EQ(desktop.browsed.front().owner, &form);
}

// Selecting names serves copying them to the clipboard only: both buttons
// still take their whole list.
TEST_F(CopyButtons, BothTakeTheWholeListWhateverIsSelectedInIt)
{
    list("List1")->setNames({"one.txt", "three.txt"});
    // No tab is picked in this test, so it relies on List2(0) being the list shown at the start.
    list("List2(0)")->setNames({"one.txt", "two.txt", "three.txt"});
    for (const char* name : {"List1", "List2(0)"}) {
        QListView* view = control<QListView>(name);
        // Row 1 is the second name. visualRect is in viewport coordinates, so the click goes to
        // the viewport.
        const QRect second = view->visualRect(view->model()->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
        // Without a real selection the rest would pass without proving anything.
        ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1) << name;
    }
    const Path out = dir / "out";
    type("Text3", out);
    click("Command2");
    const Path listed = dir.createDirectory("listed");
    desktop.folder = listed;
    click("Command4");

    EXPECT_THAT(messages.texts, IsEmpty());
    for (const char* name : {"one.txt", "three.txt"})
        EXPECT_TRUE(readFile(out / name)) << name;
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        EXPECT_TRUE(readFile(listed / name)) << name;
}

// Cancelling the browser ends quietly; a folder gone since it was chosen is
// reported, not taken for a run that copied nothing.
TEST_F(CopyButtons, ListIsNotCopiedWithoutAFolderToCopyTo)
{
    list("List2(0)")->setNames({"one.txt"});
    const Path missing = dir / "missing";
    // A cancelled browser, an empty path and a folder that does not exist, in that order.
    const std::optional<Path> answers[] = {std::nullopt, Path(), missing};
    for (const auto& answer : answers) {
        desktop.folder = answer;
        click("Command4");
    }
    EXPECT_EQ(desktop.browsed.size(), 3u);
    // Three clicks but one message: the first two answers stay silent and only the missing folder
    // is reported.
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr("見つかりません"));
    EXPECT_THAT(messages.texts[0], HasSubstr("1 個中 0 個"));
    Failure failure;
    // The copy must not create the chosen folder to make up for its absence.
    EXPECT_FALSE(QueryFile(missing, failure).exists());
}

#ifndef _WIN32 // Windows has no FIFOs among files.
TEST_F(CopyButtons, FifoInTheListIsRefusedAfterTheFilesBeforeIt)
{
    dir.createFifo("A/pipe");
    // The pipe stands in the middle so that the test sees both sides: one.txt is done before it,
    // three.txt is never reached. Opening a FIFO for reading normally waits for a writer, so a
    // copy that tried it would hang here.
    list("List2(0)")->setNames({"one.txt", "pipe", "three.txt"});
    const Path destination = dir.createDirectory("to");
    desktop.folder = destination;

    click("Command4");

    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr("通常のファイルではありません"));
    EXPECT_THAT(messages.texts[0], HasSubstr("3 個中 1 個"));
    EXPECT_EQ(readFile(destination / "one.txt"), "A one");
    EXPECT_FALSE(readFile(destination / "pipe"));
    EXPECT_FALSE(readFile(destination / "three.txt"));
}
#endif

// Nothing is written, and the user hears that nothing needed to be.
TEST_F(CopyButtons, ListCopiedOntoItsOwnFolderStaysIntact)
{
    list("List2(0)")->setNames({"one.txt", "two.txt", "three.txt"});
    desktop.folder = a;

    click("Command4");

    // The whole text is compared: 0 files copied, 3 already the same file.
    EXPECT_THAT(messages.texts,
                ElementsAre("0 個のファイルをコピーしました（3 個は既に同じファイルでした）。"));
    EXPECT_EQ(readFile(a / "one.txt"), "A one");
    EXPECT_EQ(readFile(a / "two.txt"), "A two");
    EXPECT_EQ(readFile(a / "three.txt"), "A three");
    // Every entry counts here, not just regular files, so a temporary file or folder left behind
    // would raise the number above 3.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(a))
        ++count;
    EXPECT_EQ(count, 3u);
}

#ifndef _WIN32
// A link in the output folder where a copy of a tree needs a folder: the
// copy stops there with a message and writes nothing through it.
TEST_F(CopyButtons, DifferingFilesAreNeverWrittenThroughALinkInTheOutputFolder)
{
    dir.createDirectory("A/d");
    dir.createFile("A/d/f", "A f");
    dir.createDirectory("outside");
    const Path out = dir.createDirectory("out");
    // The target is relative to the link's own folder, so out/d leads to the outside folder made
    // above. That folder exists, so a copy following the link would succeed in writing there.
    dir.createSymlink("out/d", "../outside");
    type("Text3", out);
    // one.txt comes first to show that files before the link are still copied, hence the 1 of 2
    // below.
    list("List1")->setNames({"one.txt", JoinPath("d", "f")});

    click("Command2");

    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr("フォルダーの作成に失敗しました"));
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(out / "d")));
    EXPECT_THAT(messages.texts[0], HasSubstr("フォルダーがあるはずの場所にリンクがあります。"));
    EXPECT_THAT(messages.texts[0], HasSubstr("2 個中 1 個"));
    EXPECT_EQ(readFile(out / "one.txt"), "A one");
    // The decisive check: f would appear here if the copy had gone through the link.
    EXPECT_THAT(test::entryNames(dir / "outside"), IsEmpty());
}
#endif
