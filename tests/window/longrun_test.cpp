// Comparisons and copies run off the window's thread: while one is held at a
// known step, the window is read as the user sees it, and the run is
// cancelled, or the program ended, from there.
#include "tabstrip.h"

#include "seams/seams.h"
#include "support/messagecatcher.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/filelist.h"
#include "window/backgroundrun.h"
#include "window/resultlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

using namespace kestrim;
using kestrim::test::MessageCatcher;
using kestrim::test::readFile;
using kestrim::test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Holds the run at the first step whose path `holds`, until the test opens it
// or (unless it stands for a source that no longer answers) the run is
// cancelled.
class Hold {
public:
    explicit Hold(std::function<bool(const Path&)> holds, bool heedsCancel = true)
        : holds_(std::move(holds))
        , heedsCancel_(heedsCancel)
    {
    }

    void operator()(const Path& path, const std::atomic<bool>& cancelled)
    {
        if (!holds_(path))
            return;
        std::unique_lock lock(mutex_);
        held_ = true;
        // The cancel flag is not tied to this mutex: look again now and then.
        while (!open_ && !(heedsCancel_ && cancelled))
            changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    bool held()
    {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::function<bool(const Path&)> holds_;
    bool heedsCancel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

// Holds a copy after each piece of data it writes until the test lets that
// many pieces through, or opens it for good.
class PieceGate {
public:
    void operator()()
    {
        std::unique_lock lock(mutex_);
        ++pieces_;
        changed_.wait(lock, [&] { return open_ || pieces_ <= allowed_; });
    }
    int pieces()
    {
        const std::lock_guard lock(mutex_);
        return pieces_;
    }
    void allow(int pieces)
    {
        const std::lock_guard lock(mutex_);
        allowed_ = pieces;
        changed_.notify_all();
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int pieces_ = 0;
    int allowed_ = 0;
    bool open_ = false;
};

class LongRun : public test::WindowTest {
protected:
    void SetUp() override
    {
        for (const char* name : {"1", "2", "3", "4", "5"}) {
            dir.createFile(Path("A") / name, "a");
            dir.createFile(Path("B") / name, std::string(name) == "4" ? "a" : "bb");
        }
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        type("Text1", a);
        type("Text2", b);
    }

    // The run ends before the seams that hold it are unset.
    void TearDown() override
    {
        if (gate)
            gate->open();
        form.backgroundRun().cancelAndWait();
        WindowTest::TearDown();
    }

    // Starts the run with a click, without waiting for its end.
    void press(const char* name)
    {
        QTest::mouseClick(control<QWidget>(name), Qt::LeftButton);
    }

    void holdAt(const Path& path)
    {
        hold = std::make_unique<Hold>([path](const Path& p) { return p == path; });
        lookupSeam.emplace(seams::beforeLookup, std::ref(*hold));
        copySeam.emplace(seams::beforeCopy, std::ref(*hold));
    }

    QProgressDialog* waitForProgress()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QProgressDialog* dialog = form.backgroundRun().progressDialog();
            return dialog && dialog->isVisible();
        }));
        return form.backgroundRun().progressDialog();
    }

    void clickStop(QProgressDialog* dialog)
    {
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("中止"))
                return QTest::mouseClick(button, Qt::LeftButton);
        }
        ADD_FAILURE() << "no 中止 button";
    }

    // Saves what the window and its progress show, when pictures are asked for.
    void picture(const char* name)
    {
        test::savePicture(form, QLatin1String(name));
        if (QProgressDialog* dialog = form.backgroundRun().progressDialog())
            test::savePicture(*dialog, QLatin1String(name) + QStringLiteral("-progress"));
    }

    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    std::unique_ptr<Hold> hold;
    std::optional<seams::Scoped<seams::StepHook>> lookupSeam;
    std::optional<seams::Scoped<seams::StepHook>> copySeam;
    std::optional<seams::Scoped<seams::StepHook>> contentSeam;
    std::unique_ptr<PieceGate> gate;
    std::optional<seams::Scoped<std::function<void()>>> pieceSeam;
    MessageCatcher messages;
};

} // namespace

TEST_F(LongRun, ComparisonLocksTheInputsShowsProgressAndCancelsLikeAFailure)
{
    control<QLabel>("Label7")->setText(QStringLiteral("7"));
    holdAt(b / "3");
    press("Command1");

    EXPECT_TRUE(QTest::qWaitFor([&] { return hold->held(); }));
    for (const char* input : {"Text1", "Text2", "Text3", "Fdatacheck", "TabStrip1", "Command1",
                              "Command2", "Command3", "Command4", "Command5", "Command6"}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(control<QWidget>(input)->isEnabled());
    }
    for (const char* command : {"SUB", "CNT", "HLP", "ABT"}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(action(command)->isEnabled());
    }
    EXPECT_TRUE(action("ED")->isEnabled());
    // The lists stay readable.
    for (const char* list : {"List1", "List2(0)", "File1"}) {
        SCOPED_TRACE(list);
        EXPECT_TRUE(control<QWidget>(list)->isEnabled());
    }
    EXPECT_NE(QApplication::overrideCursor(), nullptr);

    QProgressDialog* dialog = waitForProgress();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("2 / 10 個のファイル")))
        << dialog->labelText().toStdString();
    picture("comparison");
    clickStop(dialog);
    waitForRun();

    // What came before the held name, as after a failure there; no message.
    // The count is that of the partial list, not of the run before.
    EXPECT_THAT(shown("List2(1)"), ElementsAre("1", "2"));
    EXPECT_THAT(shown("List1"), ElementsAre("1", "2"));
    EXPECT_THAT(shown("List2(0)"), IsEmpty());
    EXPECT_THAT(shown("List2(2)"), IsEmpty());
    EXPECT_EQ(control<QLabel>("Label7")->text(), QStringLiteral("2"));
    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(control<QWidget>("Command1")->isEnabled());
    EXPECT_TRUE(action("HLP")->isEnabled());
    EXPECT_EQ(form.backgroundRun().progressDialog(), nullptr);

    // Its details are what it found, and their window says it ended early.
    ASSERT_TRUE(action("DTL")->isEnabled());
    action("DTL")->trigger();
    waitForRun();
    const auto* details = form.findChild<QWidget*>(QStringLiteral("Details"));
    ASSERT_NE(details, nullptr);
    const QString endedEarly = QStringLiteral(" - 途中で終わった比較");
    EXPECT_TRUE(details->windowTitle().endsWith(endedEarly)) << details->windowTitle().toStdString();
    // So does the name its report is offered under; the rows are only what
    // it found.
    desktop.saveTo = dir / "partial.csv";
    action("SAV")->trigger();
    waitForRun();
    ASSERT_EQ(desktop.saves.size(), 1u);
    EXPECT_TRUE(test::nameText(desktop.saves[0].suggested.filename()).ends_with("-途中まで.csv"))
        << test::nameText(desktop.saves[0].suggested);
    const std::optional<std::string> partial = readFile(dir / "partial.csv");
    ASSERT_TRUE(partial);
    EXPECT_EQ(std::count(partial->begin(), partial->end(), '\n'), 1 + 2);

    // Let go, the same comparison runs to its end and writes the count; the
    // details window, open, takes the whole comparison.
    hold->open();
    click("Command1");
    EXPECT_THAT(shown("List1"), ElementsAre("1", "2", "3", "5"));
    EXPECT_EQ(control<QLabel>("Label7")->text(), QStringLiteral("4"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !details->windowTitle().endsWith(endedEarly); }))
        << details->windowTitle().toStdString();
    action("SAV")->trigger();
    waitForRun();
    ASSERT_EQ(desktop.saves.size(), 2u);
    EXPECT_FALSE(test::nameText(desktop.saves[1].suggested.filename()).ends_with("-途中まで.csv"))
        << test::nameText(desktop.saves[1].suggested);
}

// With the subfolders compared too, the option is locked with the rest, the
// progress tells the folders read, and 中止 stops the walk as it stops a
// comparison of two folders.
TEST_F(LongRun, ComparisonOfTreesShowsTheFoldersReadAndCancels)
{
    for (const char* side : {"A", "B"}) {
        dir.createDirectory(Path(side) / "sub");
        dir.createFile(Path(side) / "sub" / "6", "a");
    }
    // Looked up in B on every system: no listing of B tells of it (where
    // the listings give their files' statuses, the names both hold are not
    // looked up at all).
    dir.createFile(Path("A") / "7-only-a", "a");
    action("SUB")->trigger();
    control<QLabel>("Label7")->setText(QStringLiteral("7"));
    holdAt(b / "7-only-a");
    press("Command1");

    EXPECT_TRUE(QTest::qWaitFor([&] { return hold->held(); }));
    EXPECT_FALSE(action("SUB")->isEnabled());
    QProgressDialog* dialog = waitForProgress();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("2 個のフォルダーを読みました")))
        << dialog->labelText().toStdString();
    EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("5 / 11 個のファイル")))
        << dialog->labelText().toStdString();
    picture("subfolders");
    clickStop(dialog);
    waitForRun();

    EXPECT_THAT(shown("List2(1)"), ElementsAre("1", "2", "3", "4", "5"));
    EXPECT_THAT(shown("List2(0)"), IsEmpty());
    EXPECT_THAT(shown("List1"), ElementsAre("1", "2", "3", "5"));
    EXPECT_EQ(control<QLabel>("Label7")->text(), QStringLiteral("4"));
    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_TRUE(action("SUB")->isEnabled());
    EXPECT_TRUE(action("SUB")->isChecked());

    hold->open();
    click("Command1");
    EXPECT_THAT(shown("List2(0)"), ElementsAre("7-only-a"));
    EXPECT_THAT(shown("List2(1)"),
                ElementsAre("1", "2", "3", "4", "5", (Path("sub") / "6").string()));
}

TEST_F(LongRun, ComparisonOfContentsShowsTheBytesAndCancels)
{
    dir.createFile(Path("A") / "6-large", std::string(std::size_t(1) << 20, 'x'));
    dir.createFile(Path("B") / "6-large", std::string(std::size_t(1) << 20, 'x'));
    type("Text1", a);
    type("Text2", b);
    action("CNT")->trigger();
    control<QLabel>("Label7")->setText(QStringLiteral("7"));
    hold = std::make_unique<Hold>([this](const Path& p) { return p == a / "6-large"; });
    contentSeam.emplace(seams::beforeComparingPiece, std::ref(*hold));
    press("Command1");

    EXPECT_TRUE(QTest::qWaitFor([&] { return hold->held(); }));
    EXPECT_FALSE(action("CNT")->isEnabled());
    QProgressDialog* dialog = waitForProgress();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->labelText().startsWith(QStringLiteral("ファイルの内容を比較しています。\n")))
        << dialog->labelText().toStdString();
    EXPECT_TRUE(dialog->labelText().contains(QStringLiteral(" / ")))
        << dialog->labelText().toStdString();
    picture("contents");
    clickStop(dialog);
    waitForRun();

    // Names and sizes were compared in full; the reading stopped before
    // it could tell whether 6-large differs.
    EXPECT_THAT(shown("List2(1)"), Contains("6-large"));
    EXPECT_THAT(shown("List1"), ElementsAre("1", "2", "3", "5"));
    EXPECT_EQ(control<QLabel>("Label7")->text(), QStringLiteral("4"));
    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_TRUE(action("CNT")->isEnabled());
    EXPECT_TRUE(action("CNT")->isChecked());
}

// After a cancelled comparison the lists hold part of what it would have
// found: each copy button asks before it copies them, No copies nothing
// (and opens no folder browser), Yes copies what the list holds. A
// comparison that runs to its end asks nothing again.
TEST_F(LongRun, CopiesOfListsThatACancelCutShortAskFirst)
{
    const Path out = dir / "out";
    type("Text3", out);
    desktop.folder = dir.createDirectory("chosen");
    holdAt(b / "3");
    press("Command1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->held(); }));
    clickStop(waitForProgress());
    waitForRun();
    ASSERT_THAT(shown("List1"), ElementsAre("1", "2"));
    ASSERT_THAT(shown("List2(1)"), ElementsAre("1", "2"));
    messages.shown = [this](QMessageBox& box) {
        picture("cancelled");
        test::savePicture(box, QStringLiteral("cancelled-question"));
    };

    const std::string question =
        "前回の比較は途中で終わりました。一覧にあるファイルだけをコピーしますか？";
    click("Command2");
    ASSERT_EQ(messages.texts, std::vector{question});
    EXPECT_EQ(messages.icons[0], QMessageBox::Question);
    EXPECT_EQ(messages.owners[0], &form);
    EXPECT_FALSE(std::filesystem::exists(out));

    messages.answer = QMessageBox::Yes;
    click("Command2");
    EXPECT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(readFile(out / "1"), "a");
    EXPECT_EQ(readFile(out / "2"), "a");
    EXPECT_FALSE(readFile(out / "3"));

    // The list's copy: the question comes before the folder browser.
    QTabBar* tabs = control<TabStrip>("TabStrip1")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    messages.answer = QMessageBox::No;
    click("Command4");
    EXPECT_EQ(messages.texts, std::vector(3, question));
    EXPECT_THAT(desktop.browsed, IsEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(*desktop.folder));

    messages.answer = QMessageBox::Yes;
    click("Command4");
    EXPECT_EQ(messages.texts.size(), 4u);
    EXPECT_EQ(desktop.browsed.size(), 1u);
    EXPECT_EQ(readFile(*desktop.folder / "1"), "a");
    EXPECT_EQ(readFile(*desktop.folder / "2"), "a");
    EXPECT_FALSE(readFile(*desktop.folder / "3"));

    hold->open();
    click("Command1");
    ASSERT_THAT(shown("List1"), ElementsAre("1", "2", "3", "5"));
    messages.texts.clear();
    click("Command2");
    click("Command4");
    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_EQ(readFile(out / "5"), "a");
    EXPECT_EQ(readFile(*desktop.folder / "4"), "a");
}

TEST_F(LongRun, CancelledCopyKeepsTheFilesCopiedAndSaysHowFarItGot)
{
    const Path out = dir / "out";
    type("Text3", out);
    click("Command1");
    ASSERT_THAT(shown("List1"), ElementsAre("1", "2", "3", "5"));
    holdAt(a / "2");

    press("Command2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return hold->held(); }));
    QProgressDialog* dialog = waitForProgress();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("1 / 4 個のファイル")))
        << dialog->labelText().toStdString();
    picture("copy");
    clickStop(dialog);
    waitForRun();

    EXPECT_EQ(readFile(out / "1"), "a");
    for (const char* name : {"2", "3", "5"})
        EXPECT_FALSE(readFile(out / name)) << name;
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "4 個中 1 個のファイルをコピーしたところで中止しました。");
    EXPECT_FALSE(messages.busyWhileShown);
    EXPECT_TRUE(control<QWidget>("Command2")->isEnabled());
}

// While one large file is copied, the progress display follows its bytes
// piece by piece, not "0 bytes / 8 MiB" until the whole file is in place.
TEST_F(LongRun, ProgressFollowsTheBytesOfALargeFileWhileItIsCopied)
{
    for (const char* name : {"1", "2", "3", "5"})
        ASSERT_TRUE(std::filesystem::remove(b / name));
    const std::string big(8 << 20, 'x');
    dir.createFile("A/big", big);
    dir.createFile("B/big", "b");
    type("Text1", a); // read again
    type("Text2", b);
    const Path out = dir / "out";
    type("Text3", out);
    click("Command1");
    ASSERT_THAT(shown("List1"), ElementsAre("big"));
    gate = std::make_unique<PieceGate>();
    pieceSeam.emplace(seams::afterCopiedPiece, std::ref(*gate));

    press("Command2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->pieces() == 1; }));
    QProgressDialog* dialog = waitForProgress();
    ASSERT_NE(dialog, nullptr);
    const QString total = QLocale().formattedDataSize(std::int64_t(big.size()));
    const QString nothing = QLocale().formattedDataSize(0) + QStringLiteral(" / ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->labelText().contains(total); }))
        << dialog->labelText().toStdString();
    const QString first = dialog->labelText();
    const int firstValue = dialog->value();
    EXPECT_FALSE(first.contains(nothing)) << first.toStdString();
    EXPECT_GT(firstValue, 0);
    EXPECT_LT(firstValue, dialog->maximum());

    gate->allow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->pieces() == 2; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->value() > firstValue; }));
    EXPECT_LT(dialog->value(), dialog->maximum());
    EXPECT_NE(dialog->labelText(), first);
    EXPECT_TRUE(dialog->labelText().contains(total)) << dialog->labelText().toStdString();

    gate->open();
    waitForRun();
    EXPECT_TRUE(readFile(out / "big") == big);
    EXPECT_THAT(messages.texts, IsEmpty());
}

// Started while Text1 has the focus (a screen reader presses the button
// without moving it), the run locks Text1, whose validation reads A's folder
// again: the run goes on with the names it started with.
TEST_F(LongRun, ListingReadAgainWhileTheRunGoesOnLeavesItsNamesAlone)
{
    QApplication::setActiveWindow(&form);
    control<QWidget>("Text1")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<QWidget>("Text1")->hasFocus(); }));
    dir.createFile("A/6", "a");
    holdAt(b / "1");
    control<QPushButton>("Command1")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->held(); }));
    waitForListings();
    EXPECT_EQ(listing(1).count(), 6u);
    hold->open();
    waitForRun();

    EXPECT_THAT(shown("List2(0)"), IsEmpty());
    EXPECT_THAT(shown("List2(1)"), ElementsAre("1", "2", "3", "4", "5"));
    EXPECT_THAT(shown("List1"), ElementsAre("1", "2", "3", "5"));
}

TEST_F(LongRun, FailureIsReportedOnceTheRunHasEnded)
{
    ASSERT_TRUE(std::filesystem::remove(a / "3")); // listed, then gone
    const QString count = control<QLabel>("Label7")->text();
    click("Command1");

    EXPECT_THAT(shown("List2(1)"), ElementsAre("1", "2"));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], ::testing::HasSubstr(test::nameText(a / "3")));
    EXPECT_FALSE(messages.busyWhileShown);
    EXPECT_EQ(control<QLabel>("Label7")->text(), count);

    // The lists hold what came before the failure: a copy asks first, and
    // No copies nothing.
    const Path out = dir / "out";
    type("Text3", out);
    click("Command2");
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[1],
              "前回の比較は途中で終わりました。一覧にあるファイルだけをコピーしますか？");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(LongRun, EndDuringARunCancelsItWaitsAndEnds)
{
    holdAt(b / "3");
    press("Command1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->held(); }));

    QTimer::singleShot(0, action("ED"), &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.backgroundRun().running());
    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// END while the run does not stop at once, as on a source that no longer
// answers: the window goes on answering and says that it is stopping, and
// closes once the run has returned; END a second time before then leaves
// the program at once.
TEST_F(LongRun, EndKeepsTheWindowAnsweringUntilTheRunHasStopped)
{
    hold = std::make_unique<Hold>([held = b / "3"](const Path& p) { return p == held; }, false);
    lookupSeam.emplace(seams::beforeLookup, std::ref(*hold));
    int leftAtOnce = 0;
    const seams::Scoped leave(seams::leaveAtOnce, std::function<void()>([&] { ++leftAtOnce; }));
    press("Command1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->held(); }));

    action("ED")->trigger();

    EXPECT_TRUE(form.isVisible());
    QProgressDialog* dialog = form.backgroundRun().progressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_THAT(dialog->labelText().toStdString(), ::testing::HasSubstr("中止しています"));
    // The window's thread goes on: a timer of its own fires, and the window
    // is still there.
    bool fired = false;
    QTimer::singleShot(50, &form, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(leftAtOnce, 0);

    action("ED")->trigger();
    EXPECT_EQ(leftAtOnce, 1);

    hold->open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
    EXPECT_FALSE(form.backgroundRun().running());
    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The window ended the program while no event loop ran: Qt keeps that
    // for the next loop, which would be a later test's message box. Let a
    // loop of its own take it.
    QTimer::singleShot(0, [] { QApplication::exit(0); });
    QApplication::exec();
}
