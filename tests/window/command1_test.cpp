// The comparison button, driven as a user would: type the two folders, tick
// the date box, click "比較実行", read the lists and the count.
#include "window/form1.h"
#include "support/windowtest.h"
#include "window/resultlist.h"
#include "support/messagecatcher.h"
#include "support/tempdir.h"
#include "support/windowtest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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
