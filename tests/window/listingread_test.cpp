// The file lists read their folders off the window's thread: while a read is
// held at a known place, the window is used as the user would use it, and
// the read is let go from there.
#include "countlabel.h"

#include "seams/seams.h"
#include "support/messagecatcher.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/filelist.h"
#include "window/listingreads.h"
#include "window/pathbox.h"
#include "window/resultlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

using namespace kestrim;
using kestrim::test::MessageCatcher;
using kestrim::test::readFile;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Holds every read of the folders it is told to hold until they are let go.
class HeldFolders {
public:
    void hold(const Path& folder)
    {
        const std::lock_guard lock(mutex_);
        held_.insert(folder);
    }
    void open(const Path& folder)
    {
        const std::lock_guard lock(mutex_);
        held_.erase(folder);
        changed_.notify_all();
    }
    void openAll()
    {
        const std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    // How many reads of `folder` have come to the seam.
    int reads(const Path& folder)
    {
        const std::lock_guard lock(mutex_);
        return reads_[folder];
    }

    void operator()(const Path& folder)
    {
        std::unique_lock lock(mutex_);
        ++reads_[folder];
        changed_.wait(lock, [&] { return !held_.contains(folder); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<Path> held_;
    std::map<Path, int> reads_;
};

class HeldListing : public test::WindowTest {
protected:
    void SetUp() override
    {
        for (const char* name : {"1", "2", "3"})
            dir.createFile(Path("A") / name, "a");
        dir.createFile("B/1", "a");
        dir.createFile("B/4", "b");
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        type("Text1", b);
        type("Text2", b);
    }

    // Every read ends before the seam is unset; the run first, which a held
    // read may keep waiting.
    void TearDown() override
    {
        form.backgroundRun().cancelAndWait();
        folders.openAll();
        WaitForListingReads();
        WindowTest::TearDown();
    }

    // Sets `path` into `box` and waits until its read has come to the seam.
    void setHeld(const char* box, const Path& path)
    {
        folders.hold(path);
        const int before = folders.reads(path);
        control<PathBox>(box)->setPath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return folders.reads(path) > before; }));
    }

    void press(const char* name) { QTest::mouseClick(control<QWidget>(name), Qt::LeftButton); }

    QString label6() { return control<QLabel>("Label6")->text(); }

    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    HeldFolders folders;
    const seams::Scoped<std::function<void(const Path&)>> seam{seams::beforeListing,
                                                                std::ref(folders)};
    MessageCatcher messages;
};

} // namespace

TEST_F(HeldListing, HeldReadLeavesTheWindowAnsweringAndTheCountSaysSo)
{
    folders.hold(a);
    // Typed as a user types: every prefix is read, the last one is held.
    test::retype(control<QLineEdit>("Text1"), a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folders.reads(a) > 0; }));

    // The window's thread goes on: a timer fires and the count repaints.
    bool fired = false;
    QTimer::singleShot(20, &form, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QLabel* count = control<QLabel>("Label6");
    count->installEventFilter(&counter);
    count->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));

    EXPECT_EQ(label6(), QStringLiteral("読込中"));
    EXPECT_LE(count->fontMetrics().horizontalAdvance(label6()), count->contentsRect().width());
    EXPECT_TRUE(file1()->folder().reading());
    EXPECT_EQ(listing(1).path(), b);
    // The tags follow the box at once, as before.
    auto* list2 = qobject_cast<ResultList*>(control<QListView>("List2(0)")->model());
    EXPECT_EQ(list2->tag(), a);
    test::savePicture(form, QStringLiteral("form1-reading"));

    folders.open(a);
    waitForListings();
    EXPECT_EQ(listing(1).path(), a);
    EXPECT_EQ(label6(), QStringLiteral("3"));
}

// The list ends where reading every path when it was set would have left
// it, and a listing superseded meanwhile is never shown.
TEST_F(HeldListing, NewerPathWinsOverAnOlderListingLetGoLater)
{
    std::vector<Path> shownPaths;
    QObject::connect(file1()->model(), &QAbstractItemModel::modelReset, &form,
            [&] { shownPaths.push_back(listing(1).path()); });
    const Path c = dir.createDirectory("C");
    dir.createFile("C/only", "c");

    // A newer folder is shown as soon as it is read; the older one let go
    // afterwards is dropped.
    setHeld("Text1", a);
    control<PathBox>("Text1")->setPath(c);
    waitForListings();
    EXPECT_EQ(listing(1).path(), c);
    EXPECT_EQ(label6(), QStringLiteral("1"));
    folders.open(a);
    WaitForListingReads();
    QApplication::processEvents();
    EXPECT_EQ(listing(1).path(), c);
    EXPECT_THAT(shownPaths, ElementsAre(c));

    // A newer path that is no folder leaves the listing on the older one,
    // once that is read; until then the list shows what it showed.
    shownPaths.clear();
    setHeld("Text1", a);
    control<PathBox>("Text1")->setPath(a / "1");
    QTest::qWait(50);
    EXPECT_TRUE(file1()->folder().reading());
    EXPECT_EQ(listing(1).path(), c);
    EXPECT_EQ(label6(), QStringLiteral("読込中"));
    folders.open(a);
    waitForListings();
    EXPECT_EQ(listing(1).path(), a);
    EXPECT_EQ(label6(), QStringLiteral("3"));
    EXPECT_THAT(shownPaths, ElementsAre(a));
}

// Reads held in the system (a share that no longer answers) do not pile up:
// the newest path waits for a place, and is still the one shown.
TEST_F(HeldListing, AtMostTwoReadsOfAListRunAtOnce)
{
    const Path c = dir.createDirectory("C");
    const Path d = dir.createDirectory("D");
    setHeld("Text1", a);
    setHeld("Text1", c);
    control<PathBox>("Text1")->setPath(d);
    QTest::qWait(50);
    EXPECT_EQ(folders.reads(d), 0);
    EXPECT_EQ(listing(1).path(), b);

    folders.open(a);
    waitForListings();
    EXPECT_EQ(folders.reads(d), 1);
    EXPECT_EQ(listing(1).path(), d);
}

TEST_F(HeldListing, CompareDuringAHeldReadWaitsAndTakesTheWholeListing)
{
    setHeld("Text1", a);
    press("Command1");

    EXPECT_TRUE(form.backgroundRun().running());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(control<QWidget>("Text1")->isEnabled());
    // After half a second, the progress display of a long run.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QProgressDialog* dialog = form.backgroundRun().progressDialog();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(form.backgroundRun().progressDialog()->labelText(),
              QStringLiteral("フォルダーを読み込んでいます。"));
    EXPECT_THAT(shown("List2(1)"), IsEmpty());

    folders.open(a);
    waitForRun();
    EXPECT_THAT(shown("List2(0)"), ElementsAre("2", "3"));
    EXPECT_THAT(shown("List2(1)"), ElementsAre("1"));
    EXPECT_THAT(shown("List2(2)"), ElementsAre("4"));
    EXPECT_EQ(control<QLabel>("Label7")->text(), QStringLiteral("0"));
    EXPECT_THAT(messages.texts, IsEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(control<QWidget>("Text1")->isEnabled());
}

TEST_F(HeldListing, CopiesDuringAHeldReadStartOnceItIsRead)
{
    const Path out = dir / "out";
    type("Text3", out);
    desktop.folder = dir.createDirectory("listed");
    qobject_cast<ResultList*>(control<QListView>("List1")->model())->setNames({"1"});
    qobject_cast<ResultList*>(control<QListView>("List2(0)")->model())->setNames({"2"});
    struct Case {
        const char* button;
        Path copy;
    };
    for (const Case& c : {Case{"Command2", out / "1"}, Case{"Command4", *desktop.folder / "2"}}) {
        SCOPED_TRACE(c.button);
        type("Text1", b);
        setHeld("Text1", a);
        press(c.button);
        EXPECT_TRUE(form.backgroundRun().held());
        QTest::qWait(50);
        EXPECT_FALSE(readFile(c.copy));
        folders.open(a);
        waitForRun();
        EXPECT_EQ(readFile(c.copy), "a");
    }
    EXPECT_THAT(messages.texts, IsEmpty());
}

// A folder dropped on B fails to be read while a comparison waits for it:
// the failure is reported as any failed drop is, without the busy cursor,
// and the comparison, which would read that path, does not run.
TEST_F(HeldListing, FailedReadDuringTheWaitIsReportedAndEndsTheWait)
{
    const Path plain = dir.createFile("plain", "p");
    folders.hold(plain);
    emit control<PathBox>("Text2")->pathDropped(plain);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folders.reads(plain) > 0; }));
    press("Command1");
    ASSERT_TRUE(form.backgroundRun().held());

    folders.open(plain);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.texts.empty(); }));
    waitForRun();
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr("ディレクトリーB"));
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(plain)));
    EXPECT_FALSE(messages.busyWhileShown);
    EXPECT_EQ(control<PathBox>("Text2")->path(), plain);
    EXPECT_EQ(listing(2).path(), b);
    EXPECT_THAT(shown("List2(1)"), IsEmpty());
    EXPECT_TRUE(control<QWidget>("Command1")->isEnabled());
}

// END while a folder does not answer: the window ends at once, with or
// without a command waiting for the read, which is left to finish.
TEST_F(HeldListing, EndWhileAReadIsHeldEndsAtOnce)
{
    for (bool commandWaits : {false, true}) {
        SCOPED_TRACE(commandWaits);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        setHeld("Text1", commandWaits ? b : a);
        if (commandWaits)
            press("Command1");
        QTimer::singleShot(0, action("ED"), &QAction::trigger);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.backgroundRun().running());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(file1()->folder().reading());
        folders.openAll();
        waitForListings();
    }
    EXPECT_THAT(messages.texts, IsEmpty());
}
