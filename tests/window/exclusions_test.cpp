// 「除外するファイル...」 in the menu 「オプション」, driven as a user would:
// the dialog, the menu item that tells the patterns in force, and the
// comparison and the copies that leave out what they match.
#include "window/form1.h"

#include "seams/seams.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/windowtest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Holds a run where a seam waits on it, until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        // The flag decides, not the notification: a thread that arrives after release() passes
        // straight through, and so does each later lookup, since nothing sets open back to false.
        changed.wait(lock, [&] { return open; });
    }
    void release()
    {
        {
            // The flag changes under the mutex so that a waiter that has just found it false
            // cannot fall asleep past the notification.
            const std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

class ExclusionsWindow : public test::WindowTest {
protected:
    void SetUp() override
    {
        // Each file has the same name on both sides. Three differ, one byte in A against two in B,
        // so sizes alone tell them apart; same.txt is equal. Of the three, x.tmp and Thumbs.db are
        // there to be excluded and a.txt to remain.
        for (const char* side : {"A", "B"}) {
            const std::string bytes = side == std::string("A") ? "1" : "22";
            dir.createFile(Path(side) / "a.txt", bytes);
            dir.createFile(Path(side) / "x.tmp", bytes);
            dir.createFile(Path(side) / "Thumbs.db", bytes);
            dir.createFile(Path(side) / "same.txt", "s");
        }
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        type("Text1", a);
        type("Text2", b);
        type("Text3", out);
    }

    // Opens the dialog from the menu.
    QDialog* openDialog()
    {
        action("EXC")->trigger();
        QDialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = form.findChild<QDialog*>(QStringLiteral("FrmExclude"));
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }

    // Replaces the whole text by key strokes. Return goes between lines and not before the first,
    // so "*.tmp\n\n", split into "*.tmp" and two empty pieces, takes two Returns and reads back
    // unchanged. An empty text leaves the box cleared.
    static void typePatterns(QDialog* dialog, const QString& text)
    {
        auto* box = test::findControl<QPlainTextEdit>(*dialog, "TxtExclude");
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i != 0)
                QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, lines[i]);
        }
    }

    // Clicks the check box on its box, which a layout may leave far from
    // its middle.
    static void tick(QCheckBox* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    static void press(QDialog* dialog, const char* button)
    {
        QTest::mouseClick(test::findControl<QPushButton>(*dialog, button), Qt::LeftButton);
    }

    // A run held at the gate ends before the window goes.
    void TearDown() override
    {
        // The gate opens first: its wait knows nothing of cancelling, so cancelAndWait would hang
        // on a lookup still held there.
        gate.release();
        form.backgroundRun().cancelAndWait();
        WindowTest::TearDown();
    }

    Gate gate;
    TempDir dir;
    // Members are initialised in the order they stand, so dir must come before the paths made from
    // it. The folder out is only named here, not created.
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    const Path out = dir / "out";
};

} // namespace

// One window goes through four rounds, each starting from what the last one left: a rejected
// entry, an accepted one, a cancelled one and an emptied one. The number in the menu caption tells
// after each what is in force.
TEST_F(ExclusionsWindow, TheDialogTakesPatternsThatTheComparisonAndTheCopiesLeaveOut)
{
    EXPECT_EQ(action("EXC")->text(), QStringLiteral("除外するファイル..."));
    const QString filesInA = control<QLabel>("Label6")->text();

    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("除外するファイル"));
    auto* common = test::findControl<QCheckBox>(*dialog, "ChkCommon");
    EXPECT_EQ(common->text(), QStringLiteral("よくある不要なファイルも除外する"));
    EXPECT_FALSE(common->isChecked());
    const QString commonList = test::findControl<QLabel>(*dialog, "LblCommon")->text();
    EXPECT_TRUE(commonList.contains(QStringLiteral("Thumbs.db")));
    EXPECT_TRUE(commonList.contains(QStringLiteral("System Volume Information/")));
    test::savePicture(*dialog, QStringLiteral("exclusions"));

    // A pattern that cannot be read is named, and the dialog stays open.
    typePatterns(dialog, QStringLiteral("*.tmp\nfile[0-9"));
    // Ticked once only: the mark outlives the refused OK, and a second click before the next OK
    // would take it off again.
    tick(common);
    press(dialog, "CmdOK");
    auto* problem = test::findControl<QLabel>(*dialog, "LblProblem");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().contains(QStringLiteral("「file[0-9」"))) << problem->text().toStdString();
    test::savePicture(*dialog, QStringLiteral("exclusions-problem"));
    // The refusal is for the whole entry: neither the readable *.tmp nor the ticked list has come
    // into force.
    EXPECT_EQ(action("EXC")->text(), QStringLiteral("除外するファイル..."));

    typePatterns(dialog, QStringLiteral("*.tmp\n\n"));
    press(dialog, "CmdOK");
    // Waits until the dialog is gone as a child, not just hidden, so that the next openDialog
    // cannot find the old one by its name.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.findChild<QDialog*>(QStringLiteral("FrmExclude")); }));
    // The common list's fifteen and the user's one.
    EXPECT_EQ(action("EXC")->text(), QStringLiteral("除外するファイル... (16)"));

    click("Command1");
    // x.tmp falls to the typed pattern and Thumbs.db to the common list; same.txt is no
    // difference, so it shows only among the names in both.
    EXPECT_THAT(shown("List1"), ElementsAre("a.txt"));
    EXPECT_THAT(shown("List2(1)"), ElementsAre("a.txt", "same.txt"));
    EXPECT_EQ(control<QLabel>("Label7")->text(), QStringLiteral("1"));
    // A's file list stays the listing of the folder.
    EXPECT_EQ(control<QLabel>("Label6")->text(), filesInA);
    EXPECT_THAT(shown("File1"), UnorderedElementsAre("a.txt", "same.txt", "Thumbs.db", "x.tmp"));

    click("Command2");
    EXPECT_THAT(test::entryNames(out), ElementsAre("a.txt"));

    // キャンセル changes nothing; the dialog opens again on what is in force.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(test::findControl<QPlainTextEdit>(*dialog, "TxtExclude")->toPlainText(),
              QStringLiteral("*.tmp\n\n"));
    EXPECT_TRUE(test::findControl<QCheckBox>(*dialog, "ChkCommon")->isChecked());
    typePatterns(dialog, QString());
    press(dialog, "CmdCancel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.findChild<QDialog*>(QStringLiteral("FrmExclude")); }));
    EXPECT_EQ(action("EXC")->text(), QStringLiteral("除外するファイル... (16)"));

    // Emptied, nothing is left out any more.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    typePatterns(dialog, QString());
    tick(test::findControl<QCheckBox>(*dialog, "ChkCommon"));
    press(dialog, "CmdOK");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.findChild<QDialog*>(QStringLiteral("FrmExclude")); }));
    EXPECT_EQ(action("EXC")->text(), QStringLiteral("除外するファイル..."));
    click("Command1");
    // All three differences are back. The order ignores case: by bytes, Thumbs.db would come
    // before a.txt.
    EXPECT_THAT(shown("List1"), ElementsAre("a.txt", "Thumbs.db", "x.tmp"));
}

TEST_F(ExclusionsWindow, TheProgressDisplayNamesThePatternsInForce)
{
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    typePatterns(dialog, QStringLiteral("*.tmp\nbuild/"));
    press(dialog, "CmdOK");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.findChild<QDialog*>(QStringLiteral("FrmExclude")); }));

    // The comparison is held at its first lookup until the test has looked.
    const seams::Scoped<seams::StepHook> seam(seams::beforeLookup,
                                              [this](const Path&, const std::atomic<bool>&) {
                                                  gate.wait();
                                              });
    // No waiting for the end of the run here: it could not end while the gate is shut. waitForRun
    // comes only after the release.
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    QProgressDialog* progress = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        progress = form.backgroundRun().progressDialog();
        return progress && progress->isVisible();
    }));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->labelText().contains(QStringLiteral("除外: *.tmp、build/")))
        << progress->labelText().toStdString();
    test::savePicture(*progress, QStringLiteral("exclusions-progress"));
    gate.release();
    waitForRun();
    // x.tmp alone is left out; the common list was not ticked this time, so Thumbs.db is compared,
    // and build/ matches none of the files.
    EXPECT_THAT(shown("List1"), ElementsAre("a.txt", "Thumbs.db"));
}
