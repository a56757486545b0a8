#include "countlabel.h"
#include "tabstrip.h"

#include "qtpath/nativetext.h"
#include "support/pictures.h"
#include "support/platform.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/filelist.h"
#include "window/form1.h"
#include "window/resultlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <filesystem>

#ifndef _WIN32
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kestrim;
using kestrim::test::TempDir;

namespace {

class Form1Test : public test::WindowTest {
protected:
    QLineEdit* text(int n) { return control<QLineEdit>(n == 1 ? "Text1" : n == 2 ? "Text2" : "Text3"); }
    QListView* list2View(int k) { return control<QListView>(qPrintable(QStringLiteral("List2(%1)").arg(k))); }
    ResultList* list2(int k) { return qobject_cast<ResultList*>(list2View(k)->model()); }
    QString label(const char* name) { return control<QLabel>(name)->text(); }

    // The folder a result list is tied to. In these tests lists 0 and 1 follow Text1, and list 2
    // follows Text2.
    Path tag(int k) { return list2(k)->tag(); }

    void showActive()
    {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

};

std::size_t filesIn(const Path& folder)
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        n += entry.is_directory() ? 0u : 1u;
    return n;
}

} // namespace

TEST_F(Form1Test, StartsOnItsStartFolder)
{
    const Path folder = start.path();
    ASSERT_EQ(form.programFolder(), folder);
    // A window made without a start folder starts at the program's own.
    EXPECT_EQ(ProgramFolder(), ExecutablePath().parent_path());
    const QString shown = displayText(folder);

    EXPECT_EQ(text(1)->text(), shown);
    EXPECT_EQ(text(2)->text(), shown);
    // Joined with the platform's own separator.
    EXPECT_EQ(text(3)->text(), shown + QLatin1Char(PathSeparator) + QStringLiteral("Diffile"));
    EXPECT_EQ(listing(1).path(), folder);
    EXPECT_EQ(listing(2).path(), folder);
    EXPECT_EQ(label("Label6"), QString::number(filesIn(folder)));
    EXPECT_EQ(label("Label7"), QStringLiteral("0"));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(tag(k), folder) << k;
        EXPECT_EQ(list2(k)->count(), 0u) << k;
    }
    EXPECT_FALSE(control<QCheckBox>("Fdatacheck")->isChecked());

    showActive();
    EXPECT_EQ(control<TabStrip>("TabStrip1")->selectedTab(), 0);
    EXPECT_EQ(form.frontList(), 0);
    EXPECT_TRUE(list2View(0)->isVisible());
    EXPECT_FALSE(list2View(1)->isVisible());
    EXPECT_FALSE(list2View(2)->isVisible());
    // B's listing is no control: nothing of it is seen.
    EXPECT_EQ(form.findChild<QWidget*>(QStringLiteral("File2")), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), control<QPushButton>("Command1"));
}

#ifndef _WIN32
// Root writes into any folder whatever its permission bits, so this case
// runs once more under setpriv, without the capabilities that let it.
TEST(Form1OutputFolder, StartsInTheDocumentsWhereTheProgramsFolderCannotBeWritten)
{
    auto startsIn = [](const Path& programFolder) {
        test::RecordingDesktop desktop;
        Form1 form(desktop, programFolder);
        return test::findControl<QLineEdit>(form, "Text3")->text().toStdString();
    };
    // The documents folder, or the home folder where the user has none.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    const std::string inDocuments = (documents + QStringLiteral("/Diffile")).toStdString();
    if (const auto folder = test::unprivilegedFolder()) {
        EXPECT_EQ(startsIn(*folder), inDocuments);
        EXPECT_EQ(startsIn(*folder / "open"), (displayText(*folder / "open") + QStringLiteral("/Diffile")).toStdString());
        return;
    }

    test::StartFolder locked;
    locked.createDirectory("open");
    ASSERT_EQ(::chmod(locked.path().c_str(), 0555), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(startsIn(locked.path()), inDocuments);
        EXPECT_EQ(startsIn(locked / "open"), (displayText(locked / "open") + QStringLiteral("/Diffile")).toStdString());
    } else {
        // Root itself may write there: the folder stays the program's.
        EXPECT_EQ(startsIn(locked.path()), (displayText(locked.path()) + QStringLiteral("/Diffile")).toStdString());
        EXPECT_EQ(test::rerunWithoutPrivilege(locked.path()), 0)
            << "the window without privilege did not start as it should";
    }
    ASSERT_EQ(::chmod(locked.path().c_str(), 0755), 0);
}
#endif

TEST_F(Form1Test, EnterOrSpaceRightAfterStartRunsTheComparison)
{
    // Both boxes name the program's folder: a run puts its files in "in both".
    const std::size_t files = filesIn(form.programFolder());
    // With no files, the emptied list would already match the expected count and the test would
    // pass without any run.
    ASSERT_GT(files, 0u);
    showActive();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        // Emptied before each key, so a full list afterwards can only come from the run that this
        // key started.
        list2(1)->setNames({});
        QWidget* focus = QApplication::focusWidget();
        // Also checks, from the second key on, that a finished run leaves the focus on the button.
        ASSERT_EQ(focus, control<QPushButton>("Command1"));
        QTest::keyClick(focus, key);
        waitForRun();
        EXPECT_EQ(list2(1)->count(), files);
    }
}

TEST_F(Form1Test, TypingRepointsTheListingAtFolderPrefixesWhileTagsFollowEveryCharacter)
{
    TempDir dir;
    dir.createDirectory("x");
    dir.createFile("x/one.txt");
    dir.createFile("x/two.txt");
    // "x" is a folder; "xy" is not, so typing it leaves the listing on "x".
    const QString typed = displayText(dir / "x") + QLatin1Char('y');

    text(1)->clear();
    Path lastFolder = listing(1).path();
    for (QChar c : typed) {
        QTest::keyClicks(text(1), QString(c));
        waitForListings();
        const Path soFar = nativePath(text(1)->text());
        SCOPED_TRACE(text(1)->text().toStdString());
        // A folder as the file services see one: on Windows "C:" is one (the
        // drive's current folder), though the C runtime's stat says no.
        Failure failure;
        if (QueryFile(soFar, failure).kind == FileInfo::Kind::Directory)
            lastFolder = soFar;
        EXPECT_EQ(listing(1).path(), lastFolder);
        EXPECT_EQ(tag(0).native(), soFar.native());
        EXPECT_EQ(tag(1).native(), soFar.native());
        EXPECT_EQ(label("Label6"), QString::number(listing(1).count()));
    }
    EXPECT_EQ(listing(1).path(), dir / "x");
    EXPECT_EQ(label("Label6"), QStringLiteral("2"));
    // B's side is not touched by A's box.
    EXPECT_EQ(tag(2), form.programFolder());
}

TEST_F(Form1Test, Text2ChangeRepointsOnlyBsListingAndTag)
{
    TempDir dir;
    dir.createFile("b.txt");
    test::markHidden(dir.createFile(".hidden"));
    const QString before = label("Label6");

    text(2)->setText(displayText(dir.path()));
    waitForListings();
    EXPECT_EQ(listing(2).path(), dir.path());
    EXPECT_EQ(listing(2).count(), 1u);
    EXPECT_EQ(tag(2), dir.path());
    EXPECT_EQ(tag(0), form.programFolder());
    EXPECT_EQ(label("Label6"), before);

    text(2)->setText(displayText(dir / "missing"));
    waitForListings();
    EXPECT_EQ(listing(2).path(), dir.path());
    EXPECT_EQ(tag(2), dir / "missing");
}

TEST_F(Form1Test, LeavingText1RereadsTheListingButNeverChangesTheCount)
{
    TempDir dir;
    dir.createFile("a.txt");
    showActive();
    text(1)->setFocus();
    text(1)->setText(displayText(dir.path()));
    waitForListings();
    ASSERT_EQ(label("Label6"), QStringLiteral("1"));

    dir.createFile("b.txt");
    dir.createFile("c.txt");
    // Another window taking the focus is no move within this one.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    waitForListings();
    EXPECT_EQ(listing(1).count(), 1u);
    other.close();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(QApplication::focusWidget(), text(1));
    waitForListings();
    EXPECT_EQ(listing(1).count(), 1u);

    QTest::keyClick(text(1), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), text(1));
    waitForListings();
    EXPECT_EQ(listing(1).count(), 3u);
    EXPECT_EQ(label("Label6"), QStringLiteral("1"));
    EXPECT_EQ(tag(0), dir.path());
}

TEST_F(Form1Test, TabClickBringsItsListToTheFrontAndChangesNoList)
{
    showActive();
    // Each list gets a name of its own, so lists that were swapped or refilled would show up
    // below.
    for (int k = 0; k < 3; ++k)
        list2(k)->setNames({Path("only-" + std::to_string(k))});
    TabStrip* strip = control<TabStrip>("TabStrip1");
    QTabBar* bar = strip->tabBar();

    // Tab 0 is in front at the start, so every click in this order really changes the tab.
    for (int tab : {2, 1, 0, 2}) {
        SCOPED_TRACE(tab);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        EXPECT_EQ(strip->selectedTab(), tab);
        EXPECT_EQ(form.frontList(), tab);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(list2View(k)->isVisible(), k == tab);
            ASSERT_EQ(list2(k)->count(), 1u);
            EXPECT_EQ(list2(k)->name(0), Path("only-" + std::to_string(k)));
        }
    }
}

TEST_F(Form1Test, TabClickHandsTheFocusOfTheShownListToTheListBroughtToFront)
{
    showActive();
    QTabBar* bar = control<TabStrip>("TabStrip1")->tabBar();
    // Puts the focus into the list by a click; the list is still empty, so nothing gets selected.
    QTest::mouseClick(list2View(0)->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(QApplication::focusWidget(), list2View(0));
    for (int tab : {1, 2, 0}) {
        SCOPED_TRACE(tab);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        // Not the copy button next in line, where Enter would start a copy.
        EXPECT_EQ(QApplication::focusWidget(), list2View(tab));
    }
}

TEST_F(Form1Test, TabKeyWalksTheControlsInTheirFocusOrder)
{
    showActive();
    // Command1 stands at both ends: after fourteen steps the focus has to be back where it began.
    // Of the three result lists just the visible one takes part.
    const QStringList expected = {"Command1", "Text1", "Text2", "List1", "File1", "Fdatacheck",
                                  "Command2", "Text3", "Command3", "TabStrip1", "List2(0)",
                                  "Command4", "Command5", "Command6", "Command1"};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The tab strip hands its focus to its bar.
        if (qobject_cast<QTabBar*>(focus))
            focus = focus->parentWidget();
        seen << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(Form1Test, EndEndsTheProgram)
{
    showActive();
    QAction* end = control<QAction>("ED");
    // exec() blocks until the program quits, so the action is queued beforehand and fires once the
    // event loop runs. Triggered directly, it would come before there is a loop to end.
    QTimer::singleShot(0, end, &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form.isVisible());
}

// Run once with the system's fonts, and once for each set of Japanese fonts
// that KESTRIM_FONTS names (tests/window/CMakeLists.txt points the fonts at
// those alone): whatever the font, every caption fits and the window keeps
// its size.
TEST_F(Form1Test, WindowIsFixedAndEveryCaptionFitsItsControl)
{
    showActive();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ファイル比較"));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.centralWidget()->size(), QSize(606, 522));
    // Whatever the font's own line spacing, the menu bar is 18 pixels high.
    EXPECT_EQ(form.width(), 606);
    EXPECT_EQ(form.height(), 540);

    const QString fonts = qEnvironmentVariable("KESTRIM_FONTS");
    const QString family = QFontInfo(form.font()).family();
    if (!fonts.isEmpty()) {
        // IPA's gothic is taken wherever it is there, at the designed size.
        const bool ipa = fonts != QStringLiteral("noto");
        const QString expected = ipa ? QStringLiteral("IPAPGothic") : QStringLiteral("Noto Sans CJK JP");
        if (!QFontDatabase::families().contains(expected))
            GTEST_SKIP() << expected.toStdString() << " is not installed";
        EXPECT_EQ(family, expected);
        if (ipa) {
            EXPECT_EQ(form.font().pixelSize(), 12);
        }
    } else if (test::underWine() && !form.font().families().contains(family)) {
        GTEST_SKIP() << "Wine: none of the window's fonts ("
                     << form.font().families().join(QStringLiteral(", ")).toStdString()
                     << ") comes with Wine; the window falls back to " << family.toStdString();
    }
    const QFontMetrics metrics(form.font());
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label->objectName() == QStringLiteral("Label4"))
            continue; // lies under the tab strip
        SCOPED_TRACE(label->objectName().toStdString());
        const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 1000),
                                                  Qt::TextWordWrap, label->text());
        const int lines = (needed.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing();
        if (lines <= 1)
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
        else
            EXPECT_LE(lines * form.font().pixelSize(), label->height());
    }
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_LE(metrics.horizontalAdvance(button->text()) + 4, button->width());
        EXPECT_LE(metrics.ascent(), button->height());
    }
    // The check box's caption wraps onto two lines beside the box.
    auto* check = control<QCheckBox>("Fdatacheck");
    const int box = check->style()->pixelMetric(QStyle::PM_IndicatorWidth)
                    + check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    const QStringList words = check->text().split(QStringLiteral("  "));
    for (const QString& word : words)
        EXPECT_LE(metrics.horizontalAdvance(word) + box, check->width()) << word.toStdString();
    EXPECT_LE(int(words.size()) * form.font().pixelSize(), check->height());
    // Every menu stands in the bar, none in its overflow.
    for (QAction* menu : form.menuBar()->actions())
        EXPECT_TRUE(form.menuBar()->rect().contains(form.menuBar()->actionGeometry(menu)))
            << menu->text().toStdString();
    QTabBar* bar = control<TabStrip>("TabStrip1")->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << i;
    // The lists in front of the strip start below its tabs.
    EXPECT_LE(bar->mapTo(&form, QPoint(0, bar->height())).y(),
              list2View(0)->mapTo(&form, QPoint(0, 0)).y() + 1);
    // The count of differing files is not covered by the strip.
    EXPECT_LE(control<QLabel>("Label7")->geometry().right(),
              control<TabStrip>("TabStrip1")->geometry().left());

    const QImage shot = form.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    test::savePicture(form, fonts.isEmpty() ? QStringLiteral("form1")
                                            : QStringLiteral("form1-fonts-") + fonts);
}

TEST_F(Form1Test, CountsStayWholeInTheirLabelsWhateverTheirSize)
{
    showActive();
    for (const char* name : {"Label6", "Label7"}) {
        CountLabel* label = control<CountLabel>(name);
        // Wide and narrow counts in turn: a narrow one gets the full font back.
        for (std::size_t count : {std::size_t(100'000), std::size_t(0), std::size_t(12'345'678),
                                  std::size_t(9'999)}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(count));
            label->setCount(count);
            EXPECT_EQ(label->text(), QString::number(count));
            // Measured with the label's current font, which may be smaller than the window's.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                      label->contentsRect().width());
            // A count that fits keeps the window's own font.
            if (QFontMetrics(form.font()).horizontalAdvance(label->text()) <= label->width()) {
                EXPECT_EQ(label->font(), form.font());
            }
        }
    }
}
