// The details of the last comparison, as a user reaches them: File's
// 「詳細を表示...」 and 「結果を保存...」, and the window 「比較の詳細」 driven by
// its controls' names.

#include "window/form1.h"

#include "support/messagecatcher.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/detailsmodel.h"
#include "window/detailswindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace kestrim;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Compares two small real folders and checks the details window, its table and the saved report
// against what those folders hold. The constructor and SetUp build the folders so that each kind
// of result occurs, then compare() runs the comparison that the details and save commands wait
// for. openDetails() triggers the command and finds the window, and rows() and names() read its
// table back as text in the order and selection currently shown. Runs finish in the background, so
// each one is followed by waitForRun() before its outcome is read.
class DetailsTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        // One shared time leaves a single reason for each difference: size.txt differs only in
        // length (5 and 6 bytes), time.txt only by the 60 seconds added in B.
        const std::int64_t t = 1'600'000'000;
        dir.createFile("A/a-only.txt", "a", t);
        dir.createFile("A/same.txt", "same", t);
        dir.createFile("A/size.txt", "short", t);
        dir.createFile("A/time.txt", "time", t);
        // One character in A, a base character plus a combining mark in B: different bytes, but
        // the comparison pairs them as one name. With that pair the ten files make six rows.
        dir.createFile(Path("A") / u8"\u304C.txt", "1", t);
        dir.createFile("B/same.txt", "same", t);
        dir.createFile("B/size.txt", "longer", t);
        dir.createFile("B/time.txt", "time", t + 60);
        dir.createFile(Path("B") / u8"\u304B\u3099.txt", "1", t);
        dir.createFile("B/b-only.txt", "bb", t);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        type("Text1", a);
        type("Text2", b);
    }

    void compare()
    {
        // A click toggles the box, so a second call within one test compares with the opposite
        // setting.
        QTest::mouseClick(control<QCheckBox>("Fdatacheck"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
        waitForRun();
    }

    DetailsWindow* openDetails()
    {
        action("DTL")->trigger();
        waitForRun();
        auto* details = form.findChild<DetailsWindow*>(QStringLiteral("Details"));
        // An ASSERT needs a function returning void, so this one only records the failure and each
        // caller has to check for null itself.
        EXPECT_NE(details, nullptr);
        if (details) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(details));
        }
        return details;
    }

    // Each shown row's cells, as the table shows them.
    static std::vector<std::vector<std::string>> rows(const DetailsWindow& details)
    {
        // The view's own model is read, so sorting, the search and the result boxes all show in
        // what comes back.
        const QAbstractItemModel* model = details.findChild<QTableView*>("Table")->model();
        std::vector<std::vector<std::string>> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            std::vector<std::string> cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells.push_back(model->index(row, column).data().toString().toStdString());
            rows.push_back(cells);
        }
        return rows;
    }

    static std::vector<std::string> names(const DetailsWindow& details)
    {
        std::vector<std::string> names;
        // The name is column 0; the order is the one on screen.
        for (const auto& row : rows(details))
            names.push_back(row[0]);
        return names;
    }

    // Has to stand before the two paths, whose initializers create folders in it; members are
    // initialized in the order they are declared.
    test::TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
};

TEST_F(DetailsTest, FileCommandsStandAboveEndAndWaitForAComparison)
{
    QAction* details = action("DTL");
    QAction* save = action("SAV");
    ASSERT_TRUE(details && save);
    const QList<QAction*> file = test::findControl<QMenu>(form, "FL")->actions();
    // With at least three entries, the first two and the last checked below are different items.
    ASSERT_GE(file.size(), 3);
    EXPECT_EQ(file[0], details);
    EXPECT_EQ(file[1], save);
    EXPECT_EQ(file.back()->objectName(), QStringLiteral("ED"));
    EXPECT_EQ(details->text(), QStringLiteral("詳細を表示..."));
    EXPECT_EQ(save->text(), QStringLiteral("結果を保存..."));
    EXPECT_EQ(details->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(save->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    // Before any comparison there is nothing to show or save, so both commands start disabled.
    EXPECT_FALSE(details->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    compare();
    EXPECT_TRUE(details->isEnabled());
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(DetailsTest, RowsSortSearchAndFilterByResult)
{
    compare();
    DetailsWindow* details = openDetails();
    ASSERT_NE(details, nullptr);
    // The main form has to stay usable while the details are open.
    EXPECT_FALSE(details->isModal());
    EXPECT_THAT(details->windowTitle().toStdString(), HasSubstr("比較の詳細"));
    EXPECT_THAT(details->windowTitle().toStdString(), HasSubstr(test::nameText(a)));
    EXPECT_THAT(details->windowTitle().toStdString(), HasSubstr("サイズ、更新日時"));
    auto* status = details->findChild<QLabel*>("Status");
    EXPECT_EQ(status->text(), QStringLiteral("表示 6 件 / 全 6 件"));
    const auto all = rows(*details);
    // Looks rows up by name, so the cell checks do not depend on the initial order. An unknown
    // name gives an empty row, which no ElementsAre below matches.
    const auto row = [&](const std::string& name) {
        for (const auto& cells : all) {
            if (cells[0] == name)
                return cells;
        }
        return std::vector<std::string>();
    };
    // Formatted through the same function in local time, so the expected text holds in any time
    // zone.
    const std::string t = LocalTimeText(1'600'000'000);
    const std::string later = LocalTimeText(1'600'000'060);
    // Cells in order: name, result, difference, size in A and B, time in A and B, which is newer,
    // and B's name where it differs. Here 5 and 6 bytes with equal times give a size difference
    // and neither side newer.
    EXPECT_THAT(row("size.txt"), ElementsAre("size.txt", "違う", "サイズ", "5", "6", t, t, "同じ", ""));
    EXPECT_THAT(row("time.txt"),
                ElementsAre("time.txt", "違う", "更新日時", "4", "4", t, later, "B", ""));
    EXPECT_THAT(row("same.txt"), ElementsAre("same.txt", "同じ", "", "4", "4", t, t, "同じ", ""));
    // A file on one side only leaves the other side's size and time empty, and no side is called
    // newer.
    EXPECT_THAT(row("a-only.txt"), ElementsAre("a-only.txt", "Aだけ", "", "1", "", t, "", "", ""));
    EXPECT_THAT(row("b-only.txt"), ElementsAre("b-only.txt", "Bだけ", "", "", "2", "", t, "", ""));
    // The row goes by A's spelling; the last column shows B's because its bytes differ.
    EXPECT_THAT(row("\xe3\x81\x8c.txt")[8], "\xe3\x81\x8b\xe3\x82\x99.txt");

    // A click on a header sorts by it, a second the other way.
    auto* table = details->findChild<QTableView*>("Table");
    QHeaderView* header = table->horizontalHeader();
    const auto clickHeader = [&](int column) {
        // Five pixels into the section hits the header itself, clear of the edge where a drag
        // would resize the column.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, 5));
    };
    // Column 4 is the size in B: a-only.txt has none and comes first, size.txt has 6 and comes
    // last.
    clickHeader(4);
    EXPECT_EQ(names(*details).back(), "size.txt");
    EXPECT_EQ(names(*details).front(), "a-only.txt"); // no size in B first
    clickHeader(4);
    EXPECT_EQ(names(*details).front(), "size.txt");
    // A newly chosen column starts ascending, although the previous one was left descending.
    clickHeader(0);
    EXPECT_THAT(names(*details), ElementsAre("a-only.txt", "b-only.txt", "same.txt", "size.txt",
                                             "time.txt", "\xe3\x81\x8c.txt"));

    // The search ignores case and how characters are composed.
    auto* search = details->findChild<QLineEdit*>("Search");
    QTest::keyClicks(search, QStringLiteral("SIZE"));
    EXPECT_THAT(names(*details), ElementsAre("size.txt"));
    EXPECT_EQ(status->text(), QStringLiteral("表示 1 件 / 全 6 件"));
    search->clear();
    // As an input method types it.
    search->insert(QString::fromUtf8("\xe3\x81\x8b\xe3\x82\x99"));
    // The text typed is B's spelling, yet it finds the row shown under A's.
    EXPECT_THAT(names(*details), ElementsAre("\xe3\x81\x8c.txt"));
    search->clear();

    // The boxes per result, all on at first.
    QTest::mouseClick(details->findChild<QCheckBox*>("ShowSame"), Qt::LeftButton);
    // Turning off equal rows removes two (same.txt and the pair spelled differently), and turning
    // off those only in B removes one: 6 - 3 leaves 3. They keep the name order set earlier.
    QTest::mouseClick(details->findChild<QCheckBox*>("ShowOnlyB"), Qt::LeftButton);
    EXPECT_THAT(names(*details), ElementsAre("a-only.txt", "size.txt", "time.txt"));
    EXPECT_EQ(status->text(), QStringLiteral("表示 3 件 / 全 6 件"));

    // Ctrl+A, Ctrl+C: the rows as tab-separated text under the header.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    // The header and the three rows still shown; filtered rows are not copied.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("名前\t結果\t違い\tAのサイズ\tBのサイズ\tAの更新日時\t"
                                       "Bの更新日時\t新しい方\tBの名前"));
    EXPECT_EQ(lines[2], QString::fromStdString("size.txt\t違う\tサイズ\t5\t6\t" + t + "\t" + t
                                               + "\t同じ\t"));
}

TEST_F(DetailsTest, DoubleClickOpensTheFileAndTheMenuItsFolders)
{
    compare();
    DetailsWindow* details = openDetails();
    ASSERT_NE(details, nullptr);
    auto* table = details->findChild<QTableView*>("Table");
    // Searched anew on each call, because the row number depends on the order currently shown.
    const auto rowOf = [&](const std::string& name) {
        const auto shown = names(*details);
        return int(std::ranges::find(shown, name) - shown.begin());
    };
    const auto cellCentre = [&](int row) {
        return table->visualRect(table->model()->index(row, 0)).center();
    };
    // As the platform delivers a double-click: a click, then the second
    // press and its release.
    const auto doubleClick = [&](int row) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre(row));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cellCentre(row));
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cellCentre(row));
    };
    desktop.opened.clear();
    // size.txt is in both folders and A's copy is opened; b-only.txt has only B's.
    doubleClick(rowOf("size.txt"));
    doubleClick(rowOf("b-only.txt"));
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[0], a / "size.txt");
    EXPECT_EQ(desktop.opened[1], b / "b-only.txt");

    // The menu of a pair named otherwise in B opens B's folder.
    for (const char* item : {"OpenFolderA", "OpenFolderB"}) {
        // Set before the event is sent: a menu that runs its own event loop holds sendEvent until
        // it closes, and only a timer can then reach it.
        QTimer::singleShot(50, [item] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            menu->findChild<QAction*>(item)->trigger();
            // Triggering an action from code does not close the popup, so it is closed here to let
            // the loop go on.
            menu->close();
        });
        const QPoint at = cellCentre(rowOf("\xe3\x81\x8c.txt"));
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
    }
    // The list was not cleared since the double-clicks, so the two folders follow as entries 2 and
    // 3.
    ASSERT_EQ(desktop.opened.size(), 4u);
    EXPECT_EQ(desktop.opened[2], a);
    EXPECT_EQ(desktop.opened[3], b);
}

TEST_F(DetailsTest, SaveWritesTheReportWhereTheDialogSays)
{
    compare();
    // The ending decides the format: the suggested name is a .csv, but this answer has to produce
    // HTML.
    desktop.saveTo = dir / "結果.html";
    action("SAV")->trigger();
    waitForRun();
    ASSERT_EQ(desktop.saves.size(), 1u);
    const std::string suggested = test::nameText(desktop.saves[0].suggested.filename());
    EXPECT_TRUE(suggested.starts_with("比較結果-") && suggested.ends_with(".csv")) << suggested;
    EXPECT_EQ(desktop.saves[0].filters,
              QStringList({QStringLiteral("CSV (Excel) (*.csv)"), QStringLiteral("HTML (*.html)")}));
    const std::optional<std::string> html = test::readFile(*desktop.saveTo);
    ASSERT_TRUE(html);
    EXPECT_THAT(*html, HasSubstr("<html lang=\"ja\">"));
    // The totals add up to the six rows: size.txt and time.txt differ, same.txt and the pair
    // spelled differently are equal, and each side has one file of its own.
    EXPECT_THAT(*html, HasSubstr("違う 2 件、同じ 2 件、Aだけ 1 件、Bだけ 1 件"));

    // A folder that is not there: the failure names the file.
    desktop.saveTo = dir / "missing" / "r.csv";
    // Created only now, so it holds nothing but the messages of the second save.
    test::MessageCatcher messages;
    action("SAV")->trigger();
    waitForRun();
    // The message may come after the run has ended, so it is waited for, up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.texts.empty(); }, 5000));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(*desktop.saveTo)));
}

TEST_F(DetailsTest, TreeDetailsAsTheUserSeesThem)
{
    dir.createDirectory(Path(u8"A/写真"));
    dir.createDirectory(Path(u8"B/写真"));
    dir.createFile(Path(u8"A/写真/旅行.jpg"), "12345678", 1'600'000'000);
    // Same length as in A but a later time, so this pair differs by time alone.
    dir.createFile(Path(u8"B/写真/旅行.jpg"), "12345678", 1'600'100'000);
    // Windows takes no markup in a name.
#ifndef _WIN32
    dir.createFile(Path(u8"A/写真/<img src=x onerror=alert(1)>.jpg"), "1", 1'600'000'000);
#else
    // An entity serves the same purpose as the tag in the other branch: the name has to appear as
    // written, not interpreted.
    dir.createFile(Path(u8"A/写真/&amp;.jpg"), "1", 1'600'000'000);
#endif
    // Has to come before the comparison, or the files in the subfolders would not be among the
    // rows.
    action("SUB")->trigger();
    compare();
    DetailsWindow* details = openDetails();
    ASSERT_NE(details, nullptr);
    details->resize(1100, 360);
    QTest::qWait(50);
    // The six top-level rows plus two from the subfolder: the pair of pictures and the file only
    // in A.
    EXPECT_EQ(details->findChild<QLabel*>("Status")->text(), QStringLiteral("表示 8 件 / 全 8 件"));
    test::savePicture(*details, QStringLiteral("details-tree"));
    // The next comparison refreshes it; the path boxes alone do not.
    type("Text1", b);
    // Still 8: the window shows the last finished comparison, not what the path boxes now say.
    EXPECT_EQ(details->findChild<QLabel*>("Status")->text(), QStringLiteral("表示 8 件 / 全 8 件"));
    compare();
    // Both sides are now B, whose files pair with themselves, so the names only in A drop out and
    // the total can no longer be 8. The window was not opened again; the one already open has to
    // update.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return details->findChild<QLabel*>("Status")->text() != QStringLiteral("表示 8 件 / 全 8 件"); },
        5000));
}

} // namespace
