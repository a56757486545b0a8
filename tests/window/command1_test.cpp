// The comparison button, driven as a user would: type the two folders, tick
// the date box, click "比較実行", read the lists and the count.
#include "window/form1.h"
#include "support/windowtest.h"
#include "window/resultlist.h"
#include "support/messagecatcher.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/windowtest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>

using namespace kestrim;
using kestrim::test::MessageCatcher;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

class Command1Test : public test::WindowTest {
protected:
    void SetUp() override
    {
        const std::int64_t t = 1'600'000'000;
        dir.createFile("A/a-only.txt", "a", t);
        dir.createFile("A/same.txt", "same", t);
        dir.createFile("A/size.txt", "short", t);
        dir.createFile("A/time.txt", "time", t);
        dir.createFile("B/same.txt", "same", t);
        dir.createFile("B/size.txt", "longer", t);
        dir.createFile("B/time.txt", "time", t + 60);
        dir.createFile("B/b-only.txt", "b", t);

        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        type("Text1", a);
        type("Text2", b);
    }

    void clickCompare()
    {
        QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
        waitForRun();
    }

    std::string count() { return control<QLabel>("Label7")->text().toStdString(); }

    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
};

} // namespace

TEST_F(Command1Test, FillsTheFourListsAndTheCount)
{
    const QString filesInA = control<QLabel>("Label6")->text();

    clickCompare();
    EXPECT_THAT(shown("List1"), ElementsAre("size.txt"));
    EXPECT_EQ(count(), "1");

    QTest::mouseClick(control<QCheckBox>("Fdatacheck"), Qt::LeftButton);
    ASSERT_TRUE(control<QCheckBox>("Fdatacheck")->isChecked());
    // Twice: the second run starts from empty lists.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        clickCompare();
        EXPECT_THAT(shown("List1"), ElementsAre("size.txt", "time.txt"));
        EXPECT_THAT(shown("List2(0)"), ElementsAre("a-only.txt"));
        EXPECT_THAT(shown("List2(1)"), ElementsAre("same.txt", "size.txt", "time.txt"));
        EXPECT_THAT(shown("List2(2)"), ElementsAre("b-only.txt"));
        EXPECT_EQ(count(), "2");
    }
    EXPECT_EQ(form.frontList(), 0);
    EXPECT_EQ(control<QLabel>("Label6")->text(), filesInA);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Command1Test, FailureKeepsWhatWasFoundReportsItAndTheWindowGoesOn)
{
    QTest::mouseClick(control<QCheckBox>("Fdatacheck"), Qt::LeftButton);
    clickCompare();
    ASSERT_EQ(count(), "2");

    // A's file goes after A was listed: its size can no longer be read.
    const Path gone = a / "time.txt";
    ASSERT_TRUE(std::filesystem::remove(gone));
    MessageCatcher messages;
    clickCompare();

    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(gone)));
    EXPECT_THAT(messages.texts[0], HasSubstr("ファイルまたはフォルダーが見つかりません"));
    EXPECT_FALSE(messages.busyWhileShown);
    EXPECT_THAT(shown("List1"), ElementsAre("size.txt"));
    EXPECT_THAT(shown("List2(0)"), ElementsAre("a-only.txt"));
    EXPECT_THAT(shown("List2(1)"), ElementsAre("same.txt", "size.txt"));
    EXPECT_THAT(shown("List2(2)"), IsEmpty());
    EXPECT_EQ(count(), "2"); // the count of the last finished run stays
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The window still works: with A read anew the run goes through.
    type("Text1", b);
    type("Text1", a);
    clickCompare();
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(shown("List1"), ElementsAre("size.txt"));
    EXPECT_THAT(shown("List2(1)"), ElementsAre("same.txt", "size.txt"));
    EXPECT_THAT(shown("List2(2)"), ElementsAre("b-only.txt", "time.txt"));
    EXPECT_EQ(count(), "1");
}

// A Mac's decomposed name in A and the composed one in B name one file: it is
// compared, listed by A's name, and its differing copy goes from A to the
// output folder under that name.
TEST_F(Command1Test, NameComposedDifferentlyInBIsComparedAndCopiedUnderAsName)
{
    const Path decomposed(std::u8string(u8"\u304b\u3099\u304f.txt")); // がく, as a Mac writes it
    const Path composed(std::u8string(u8"\u304c\u304f.txt"));
    dir.createFile(Path("A") / decomposed, "from a Mac");
    dir.createFile(Path("B") / composed, "written elsewhere");
    // Both folders read anew, now with the two files.
    type("Text1", a);
    type("Text2", b);

    clickCompare();

    const std::string name = test::nameText(decomposed);
    EXPECT_THAT(shown("List1"), UnorderedElementsAre(name, "size.txt"));
    EXPECT_THAT(shown("List2(0)"), ElementsAre("a-only.txt"));
    EXPECT_THAT(shown("List2(1)"), UnorderedElementsAre(name, "same.txt", "size.txt", "time.txt"));
    EXPECT_THAT(shown("List2(2)"), ElementsAre("b-only.txt"));
    EXPECT_EQ(count(), "2");

    const Path out = dir / "out";
    type("Text3", out);
    MessageCatcher messages;
    click("Command2");

    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_THAT(test::entryNames(out), UnorderedElementsAre(name, "size.txt"));
    EXPECT_EQ(test::readFile(out / decomposed), "from a Mac");
}

// 「サブフォルダーも比較」 in the menu 「オプション」: off when the window opens;
// on, the lists show paths under A and B, the count covers the whole tree,
// and the copies write under those paths. Off again, the folders' own files.
TEST_F(Command1Test, WithSubfoldersTheListsShowPathsUnderAAndBAndCopiesFollowThem)
{
    for (const char* folder : {"A/sub", "A/sub/deep", "B/sub", "B/sub/deep", "B/bsub"})
        dir.createDirectory(folder);
    dir.createFile("A/sub/x.txt", "longer");
    dir.createFile("B/sub/x.txt", "short");
    dir.createFile("A/sub/deep/only.txt", "a");
    dir.createFile("B/sub/deep/only-b.txt", "b");
    dir.createFile("B/bsub/y.txt", "y");
    const std::string filesInA = control<QLabel>("Label6")->text().toStdString();
    const auto under = [](const char* path) {
        std::string text = path;
        std::replace(text.begin(), text.end(), '/', PathSeparator);
        return text;
    };

    QStringList menus;
    for (const QAction* menu : form.menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"File", "オプション", "Help"}));
    QAction* subfolders = control<QAction>("SUB");
    EXPECT_EQ(subfolders->text(), "サブフォルダーも比較");
    EXPECT_TRUE(subfolders->isCheckable());
    EXPECT_FALSE(subfolders->isChecked());

    subfolders->trigger();
    clickCompare();
    EXPECT_THAT(shown("List1"), ElementsAre("size.txt", under("sub/x.txt")));
    EXPECT_THAT(shown("List2(0)"), ElementsAre("a-only.txt", under("sub/deep/only.txt")));
    EXPECT_THAT(shown("List2(1)"),
                ElementsAre("same.txt", "size.txt", "time.txt", under("sub/x.txt")));
    EXPECT_THAT(shown("List2(2)"),
                ElementsAre("b-only.txt", under("bsub/y.txt"), under("sub/deep/only-b.txt")));
    EXPECT_EQ(count(), "2");
    EXPECT_EQ(control<QLabel>("Label6")->text().toStdString(), filesInA);

    // For a look at the window with the option on, and at the menu.
    test::savePicture(form, QStringLiteral("form1-subfolders"));
    QMenu* options = form.findChild<QMenu*>(QStringLiteral("OPT"));
    ASSERT_NE(options, nullptr);
    options->popup(form.mapToGlobal(QPoint(40, 20)));
    QTest::qWait(50);
    test::savePicture(*options, QStringLiteral("options-menu"));
    options->close();

    MessageCatcher messages;
    const Path out = dir / "out";
    type("Text3", out);
    click("Command2");
    desktop.folder = dir.createDirectory("chosen");
    click("Command4");
    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_EQ(test::readFile(out / "sub" / "x.txt"), "longer");
    EXPECT_EQ(test::readFile(out / "size.txt"), "short");
    EXPECT_EQ(test::readFile(dir / "chosen" / "sub" / "deep" / "only.txt"), "a");
    EXPECT_EQ(test::readFile(dir / "chosen" / "a-only.txt"), "a");

    subfolders->trigger();
    clickCompare();
    EXPECT_THAT(shown("List1"), ElementsAre("size.txt"));
    EXPECT_THAT(shown("List2(2)"), ElementsAre("b-only.txt"));
    EXPECT_EQ(count(), "1");
}

// With 「ファイルの内容も比較」, a pair of equal size whose bytes differ is
// differing too, alone or with the subfolders; off again, it is not.
TEST_F(Command1Test, WithContentsAPairOfEqualSizeWhoseBytesDifferIsDiffering)
{
    dir.createFile("A/bytes.txt", "new");
    dir.createFile("B/bytes.txt", "old");
    dir.createDirectory("A/sub");
    dir.createDirectory("B/sub");
    dir.createFile("A/sub/deep.txt", "1");
    dir.createFile("B/sub/deep.txt", "2");
    // Both folders read anew, now with the new files.
    type("Text1", a);
    type("Text2", b);
    QAction* contents = control<QAction>("CNT");
    EXPECT_EQ(contents->text(), "ファイルの内容も比較");
    EXPECT_TRUE(contents->isCheckable());
    EXPECT_FALSE(contents->isChecked());

    contents->trigger();
    clickCompare();
    EXPECT_THAT(shown("List1"), ElementsAre("bytes.txt", "size.txt"));
    EXPECT_EQ(count(), "2");
    control<QAction>("SUB")->trigger();
    clickCompare();
    std::string deep = "sub/deep.txt";
    std::replace(deep.begin(), deep.end(), '/', PathSeparator);
    EXPECT_THAT(shown("List1"), ElementsAre("bytes.txt", "size.txt", deep));
    EXPECT_EQ(count(), "3");
    test::savePicture(form, QStringLiteral("form1-contents"));
    QMenu* options = form.findChild<QMenu*>(QStringLiteral("OPT"));
    ASSERT_NE(options, nullptr);
    options->popup(form.mapToGlobal(QPoint(40, 20)));
    QTest::qWait(50);
    test::savePicture(*options, QStringLiteral("options-menu-contents"));
    options->close();

    contents->trigger();
    clickCompare();
    EXPECT_THAT(shown("List1"), ElementsAre("size.txt"));
    EXPECT_EQ(count(), "1");
}
