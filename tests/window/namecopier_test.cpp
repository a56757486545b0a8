// Names out of the lists: select with the mouse or Ctrl+A, copy with Ctrl+C
// onto the real clipboard.
#include "tabstrip.h"

#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

using namespace kestrim;
using kestrim::test::TempDir;

namespace {

#ifdef _WIN32
// A name outside the BMP, two UTF-16 units a character, listed last; it is
// copied whole.
const Path kOddName = u8"𠮷野家.txt";
const QString kOddText = QStringLiteral("𠮷野家.txt");
#else
// A name in Shift-JIS ("日本.txt"), listed last and shown with its
// undecodable bytes replaced.
const Path kOddName = "\x93\xfa\x96\x7b.txt";
const QString kOddText = QString::fromUtf8("\uFFFD\uFFFD\uFFFD{.txt");
#endif

class NameCopierTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        dir.createFile("A/alpha.txt", "a");
        dir.createFile(u8"A/Beta 二.txt", "b");
        dir.createFile(Path("A") / kOddName, "c");
        dir.createFile("A/size.txt", "short");
        dir.createFile("A/zeta.txt", "z");
        dir.createFile("B/alpha.txt", "a");
        dir.createFile("B/size.txt", "longer");
        dir.createFile("B/only b.txt", "b");

        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        type("Text1", a);
        type("Text2", b);
        click("Command1");
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // Shows the list (picking its tab for a member of List2) and gives it
    // the focus.
    QListView* show(const char* name)
    {
        const QString view = QString::fromLatin1(name);
        if (view.startsWith(QStringLiteral("List2("))) {
            QTabBar* bar = control<TabStrip>("TabStrip1")->tabBar();
            const int tab = view.mid(6, 1).toInt();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        }
        QListView* list = control<QListView>(name);
        list->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(list->isVisible());
        return list;
    }

    void clickRow(QListView* list, int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect item = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, item.center());
    }

    static std::string clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }

    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
};

} // namespace

TEST_F(NameCopierTest, CtrlAThenCtrlCCopiesEveryNameOfEachListAsShownInItsOrder)
{
    const QString& odd = kOddText;
    struct Case {
        const char* list;
        QStringList names;
    };
    const Case cases[] = {
        {"File1", {QStringLiteral("alpha.txt"), QStringLiteral("Beta 二.txt"), QStringLiteral("size.txt"),
                   QStringLiteral("zeta.txt"), odd}},
        {"List1", {QStringLiteral("size.txt")}},
        {"List2(0)", {QStringLiteral("Beta 二.txt"), QStringLiteral("zeta.txt"), odd}},
        {"List2(1)", {QStringLiteral("alpha.txt"), QStringLiteral("size.txt")}},
        {"List2(2)", {QStringLiteral("only b.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        QListView* list = show(c.list);
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), c.names.size());
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard(), c.names.join(QLatin1Char('\n')).toStdString());
    }
}

TEST_F(NameCopierTest, CtrlCCopiesTheSelectedNamesInTheListsOrderNotTheClicks)
{
    QListView* file1 = show("File1"); // alpha, Beta 二, size, zeta, the odd name
    QTest::keyClick(file1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "before") << "nothing selected leaves the clipboard";

    clickRow(file1, 3);
    clickRow(file1, 0, Qt::ControlModifier);
    QTest::keyClick(file1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "alpha.txt\nzeta.txt");

    // A range, then one more below it; one click alone selects one again.
    clickRow(file1, 1);
    clickRow(file1, 2, Qt::ShiftModifier);
    clickRow(file1, 0, Qt::ControlModifier);
    QTest::keyClick(file1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "alpha.txt\nBeta 二.txt\nsize.txt");
    clickRow(file1, 2);
    QTest::keyClick(file1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "size.txt");
}
