/*
 * Exercises the ways a folder gets into the window's two path boxes (click and browse, drop, swap)
 * and checks what both sides then show. The fixture starts each test with folders A and B entered
 * and listed; seen() gathers boxes, listings, tags and the count label into one value. Tests of
 * refusals and partial changes compare whole snapshots, so an unexpected change on the other side
 * fails too. Drops are built from raw uri-list bytes and sent straight to the box. The drop
 * helpers do not wait for a listing, so a test that reads a new one calls waitForListings() first.
 */
#include "support/messagecatcher.h"
#include "support/tempdir.h"
#include "window/filelist.h"
#include "window/form1.h"
#include "qtpath/nativetext.h"
#include "window/pathbox.h"
#include "support/windowtest.h"
#include "window/resultlist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <string>
#include <vector>

namespace kestrim {
namespace {

using test::MessageCatcher;
using test::TempDir;

// What the user can see of the two directories, and the tags behind the
// result lists.
struct Seen {
    Path text1, text2;
    // The folders the listings report, kept apart from the box texts because the two can differ: a
    // plain file dropped on Text1 changes text1 while file1 stays on A.
    Path file1, file2;
    std::vector<Path> names1, names2;
    // tag0 and tag1 follow Text1, and tag2 follows Text2.
    Path tag0, tag1, tag2;
    QString label6;
    // The defaulted comparison covers every field, so a field added here joins the "nothing
    // changed" checks by itself. seen() fills the struct by position and must keep the same order.
    bool operator==(const Seen&) const = default;
};

// Every kind of drag a file manager or browser may start.
constexpr Qt::DropActions kAnyAction = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// A text/uri-list naming `paths` as a file manager does: each path's raw
// bytes percent-encoded on POSIX; on Windows its UTF-8 with "/" between
// names and one more before the drive ("file:///C:/...").
QByteArray uriList(const std::vector<Path>& paths)
{
    QByteArray list;
    for (const Path& path : paths) {
#ifdef _WIN32
        const QByteArray bytes = '/' + QByteArray::fromStdString(test::nameText(path.generic_wstring()));
#else
        // The native bytes go in undecoded, so a name that is not valid UTF-8 survives: byte 0x82
        // becomes "%82".
        const QByteArray bytes = QByteArray::fromStdString(path.native());
#endif
        list += "file://" + bytes.toPercentEncoding("/");
        list += "\r\n";
    }
    return list;
}

class PathEntryTest : public test::WindowTest {
protected:
    // Must stay declared before a and b, whose initializers create their folders through it.
    TempDir tmp;
    Path a = tmp.createDirectory("A");
    Path b = tmp.createDirectory("B");

    void SetUp() override
    {
        // Three files in A and one in B make Label6 read "3" at the start, and same.txt gives the
        // two sides a common name.
        tmp.createFile("A/a1.txt", "1");
        tmp.createFile("A/a2.txt", "22");
        tmp.createFile("A/same.txt", "s");
        tmp.createFile("B/same.txt", "s");
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        text1()->setPath(a);
        text2()->setPath(b);
        waitForListings();
    }

    PathBox* text1() { return control<PathBox>("Text1"); }
    PathBox* text2() { return control<PathBox>("Text2"); }
    // Finds the view by its indexed name, so 1 gives "List2(1)". The cast is unchecked: the view's
    // model must be the ResultList itself, and a proxy model put between them would break this.
    ResultList* list2(int k)
    {
        return static_cast<ResultList*>(
            control<QListView>(QStringLiteral("List2(%1)").arg(k).toLatin1().constData())->model());
    }

    // Reads the state as it is now without waiting, so a caller decides whether pending listings
    // count.
    Seen seen()
    {
        return {text1()->path(),
                text2()->path(),
                listing(1).path(),
                listing(2).path(),
                listing(1).names(),
                listing(2).names(),
                list2(0)->tag(),
                list2(1)->tag(),
                list2(2)->tag(),
                control<QLabel>("Label6")->text()};
    }

    // Drags `data` onto `box` and drops it there, as a file manager would.
    // Answers whether the box took the drag (on entering) and the drop.
    std::pair<bool, bool> dragAndDrop(PathBox* box, const QMimeData& data,
                                      Qt::DropActions actions = kAnyAction)
    {
        // sendEvent() runs the box's handlers before it returns, so the events can live on the
        // stack and their accepted flags can be read afterwards. The drop is sent even if the box
        // refused to let the drag enter, which a real drag would not do; this way the drop
        // handler's own refusal is tested too.
        const QPoint at = box->rect().center();
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
        if (drop.isAccepted()) {
            // After a drop taken as a move, the source of the drag is expected to remove the
            // original, so accepting one could cost the user the folder.
            EXPECT_TRUE(drop.dropAction() == Qt::CopyAction || drop.dropAction() == Qt::LinkAction)
                << "a path box must never take a drag as a move";
        }
        return {enter.isAccepted() && move.isAccepted(), drop.isAccepted()};
    }

    // Sets the uri-list as raw bytes and not through QUrl, so the box receives exactly the
    // encoding that uriList() made.
    std::pair<bool, bool> dropFiles(PathBox* box, const std::vector<Path>& paths)
    {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uriList(paths));
        return dragAndDrop(box, data);
    }
};

TEST_F(PathEntryTest, ClicksOpenTheBrowserWithTheBoxTitleAndTheChosenFolderIsTaken)
{
    const Path c = tmp.createDirectory(u8"比較 する");
    tmp.createFile(u8"比較 する/c.txt");
    struct Case {
        const char* control;
        // Tells which side the control belongs to. Inside the loop k.a is this flag, while plain a
        // is still the fixture's folder A.
        bool a;
    };
    for (const Case& k : {Case{"Text1", true}, Case{"Command5", true}, Case{"Text2", false},
                          Case{"Command6", false}}) {
        SCOPED_TRACE(k.control);
        // Both sides are put back for each control, since the case before left one of them on c.
        text1()->setPath(a);
        text2()->setPath(b);
        // The click that only puts the caret into the box opens it too.
        control<QWidget>("Command1")->setFocus();
        // The browser calls are recorded one after another; without clearing, the second control
        // would find two entries and fail the size check below.
        desktop.browsed.clear();
        desktop.folder = c;

        click(k.control);

        ASSERT_EQ(desktop.browsed.size(), 1u);
        EXPECT_EQ(desktop.browsed[0].owner, &form);
        EXPECT_EQ(desktop.browsed[0].title,
                  k.a ? QStringLiteral("Select A Directory") : QStringLiteral("Select B Directory"));
        const Seen now = seen();
        // The chosen side changes in all its parts, and Label6 goes from 3 to 1 because c holds
        // one file. The other side's box and tag must stay as they were.
        if (k.a) {
            EXPECT_EQ(now.text1, c);
            EXPECT_EQ(now.file1, c);
            EXPECT_EQ(now.names1, std::vector<Path>{"c.txt"});
            EXPECT_EQ(now.tag0, c);
            EXPECT_EQ(now.tag1, c);
            EXPECT_EQ(now.label6, QStringLiteral("1"));
            EXPECT_EQ(now.text2, b);
            EXPECT_EQ(now.tag2, b);
        } else {
            EXPECT_EQ(now.text2, c);
            EXPECT_EQ(now.file2, c);
            EXPECT_EQ(now.names2, std::vector<Path>{"c.txt"});
            EXPECT_EQ(now.tag2, c);
            EXPECT_EQ(now.text1, a);
            EXPECT_EQ(now.tag0, a);
        }
    }
}

TEST_F(PathEntryTest, CancellingTheBrowserChangesNothing)
{
    // An empty optional is the answer of a cancelled browser.
    desktop.folder.reset();
    const Seen before = seen();
    for (const char* name : {"Text1", "Command5", "Text2", "Command6"})
        click(name);
    // Proves that each of the four clicks did open the browser; without this, clicks that did
    // nothing would pass the comparison below.
    EXPECT_EQ(desktop.browsed.size(), 4u);
    EXPECT_TRUE(seen() == before);
}

TEST_F(PathEntryTest, DroppingSeveralFoldersTakesTheFirst)
{
    const Path c = tmp.createDirectory("C");
    tmp.createFile("C/c.txt");
    for (PathBox* box : {text1(), text2()}) {
        SCOPED_TRACE(box->objectName().toStdString());
        text1()->setPath(a);
        text2()->setPath(b);
        // C comes first in the list, and A and B differ from it, so taking any entry but the first
        // would show in the path.
        const auto [entered, dropped] = dropFiles(box, {c, a, b});
        EXPECT_TRUE(entered);
        EXPECT_TRUE(dropped);
        waitForListings();
        EXPECT_EQ(box->path(), c);
        EXPECT_EQ(listing(box == text1() ? 1 : 2).path(), c);
    }
    // State left by the last pass: both boxes were reset to A and B, then C was dropped on Text2,
    // so tag0 is A and tag2 is C.
    EXPECT_EQ(list2(0)->tag(), a);
    EXPECT_EQ(list2(2)->tag(), c);
}

TEST_F(PathEntryTest, DroppedNamesArriveWithTheirBytesIntact)
{
    const std::vector<Path> names = {"My Folder", u8"比較 フォルダー",
#ifdef _WIN32
                                     // Outside the BMP: two UTF-16 units each.
                                     u8"𠮷野家 🍣",
#else
                                     // Shift-JIS, not valid UTF-8.
                                     "\x82\xa0\x8a\xbf",
#endif
    };
    for (const Path& name : names) {
        SCOPED_TRACE(test::nameText(name));
        const Path folder = tmp.createDirectory(name);
        tmp.createFile(name / "x.txt");
        for (PathBox* box : {text1(), text2()}) {
            MessageCatcher messages;
            EXPECT_EQ(dropFiles(box, {folder}).second, true);
            waitForListings();
            // Compares the stored bytes or UTF-16 units, not a displayed text, in which different
            // undecodable names could look alike.
            EXPECT_EQ(box->path().native(), folder.native());
            EXPECT_EQ(listing(box == text1() ? 1 : 2).names(), std::vector<Path>{"x.txt"});
            // A failure message may be shown from the event loop after the drop has returned, so
            // the loop must run before silence proves anything.
            QApplication::processEvents();
            EXPECT_TRUE(messages.texts.empty());
        }
    }
}

TEST_F(PathEntryTest, APlainFileDroppedOnTextOneSetsTextAndTagsAndLeavesTheListing)
{
    const Path plain = tmp.createFile("note.txt", "n");
    MessageCatcher messages;
    const Seen before = seen();

    EXPECT_TRUE(dropFiles(text1(), {plain}).second);
    waitForListings();

    Seen expected = before;
    // Just these three fields move to the file. file1, names1 and label6 keep A's values, which is
    // why the label still counts 3 files.
    expected.text1 = expected.tag0 = expected.tag1 = plain;
    EXPECT_TRUE(seen() == expected);
    EXPECT_EQ(control<QLabel>("Label6")->text(), QStringLiteral("3"));
    QApplication::processEvents();
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(PathEntryTest, APlainFileDroppedOnTextTwoSetsTextAndTagThenReportsTheFailure)
{
    const Path plain = tmp.createFile(u8"note 比較.txt", "n");
    const Seen before = seen();
    MessageCatcher messages;

    EXPECT_TRUE(dropFiles(text2(), {plain}).second);

    // Taken before the event loop runs again: the box and its tag already name the file while
    // File2 still shows B.
    Seen expected = before;
    expected.text2 = expected.tag2 = plain;
    EXPECT_TRUE(seen() == expected);
    // The message comes once the drop has returned to the file manager.
    EXPECT_TRUE(messages.texts.empty());
    // Runs the event loop until the delayed message has been caught.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.texts.empty(); }));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("ディレクトリーB"), std::string::npos);
    EXPECT_NE(messages.texts[0].find(displayText(plain).toStdString()), std::string::npos);

    // The program goes on: the next drop works.
    EXPECT_TRUE(dropFiles(text2(), {a}).second);
    waitForListings();
    EXPECT_EQ(listing(2).path(), a);
    QCoreApplication::processEvents(); // a second message would be shown now
    EXPECT_EQ(messages.texts.size(), 1u);
}

TEST_F(PathEntryTest, DragsWithoutALocalFileAreRefusedAndChangeNothing)
{
    const Seen before = seen();
    // A null list or text means that the format is absent from the drag altogether, which is
    // different from present but empty.
    struct Case {
        const char* name;
        QByteArray list;
        QString text;
        Qt::DropActions actions;
    };
    // The refusals must come from the kind of drag, not from a bad path: "plain text" carries the
    // path of the existing folder A, and "move only" a proper uri-list for it, but offers no copy
    // or link.
    const Case cases[] = {
        {"plain text", {}, displayText(a), kAnyAction},
        {"web link", "https://example.com/A\r\n", QStringLiteral("https://example.com/A"),
         kAnyAction},
#ifndef _WIN32 // on Windows it names a shared folder
        {"remote file", "file://elsewhere.example/tmp\r\n", {}, kAnyAction},
#endif
        {"move only", uriList({a}), {}, Qt::MoveAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (!c.list.isNull())
            data.setData(QStringLiteral("text/uri-list"), c.list);
        if (!c.text.isNull())
            data.setText(c.text);
        for (PathBox* box : {text1(), text2()}) {
            const auto [entered, dropped] = dragAndDrop(box, data, c.actions);
            EXPECT_FALSE(entered);
            EXPECT_FALSE(dropped);
        }
        // Checked once after both boxes, so a change made by either one fails the case.
        EXPECT_TRUE(seen() == before);
    }
}

TEST_F(PathEntryTest, SwapExchangesTheFoldersAndLeavesTheResultLists)
{
#ifdef _WIN32
    // B's name is outside the BMP: the swap must carry both halves across.
    const Path yName = u8"🍣";
#else
    // B's name is not valid UTF-8: the swap must carry its bytes across.
    const Path yName = "\x82\xa0";
#endif
    const Path y = tmp.createDirectory(yName);
    tmp.createFile(yName / "y.txt");
    text2()->setPath(y);
    // B's side must have finished listing y before the swap, so that the swap starts from a
    // settled state.
    waitForListings();
    auto* list1 = static_cast<ResultList*>(control<QListView>("List1")->model());
    // Puts made-up names straight into the result models without running a comparison. They match
    // no file in either folder, so a swap that cleared or recomputed the results would be noticed.
    list1->setNames({"d.txt"});
    for (int k = 0; k < 3; ++k)
        list2(k)->setNames({Path("r" + std::to_string(k))});

    QTest::mouseClick(control<QPushButton>("Command3"), Qt::LeftButton);
    waitForListings();

    const Seen now = seen();
    EXPECT_EQ(now.text1.native(), y.native());
    EXPECT_EQ(now.text2, a);
    EXPECT_EQ(now.file1.native(), y.native());
    EXPECT_EQ(now.names1, std::vector<Path>{"y.txt"});
    EXPECT_EQ(now.file2, a);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    EXPECT_EQ(now.names2, (std::vector<Path>{"a1.txt", "a2.txt", "same.txt"}));
    EXPECT_EQ(now.tag0.native(), y.native());
    EXPECT_EQ(now.tag1.native(), y.native());
    EXPECT_EQ(now.tag2, a);
    // Label6 counts the files on the A side, which now holds y.txt alone.
    EXPECT_EQ(now.label6, QStringLiteral("1"));
    EXPECT_EQ(list1->names().paths(), std::vector<Path>{"d.txt"});
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(list2(k)->names().paths(), std::vector<Path>{Path("r" + std::to_string(k))});
}

} // namespace
} // namespace kestrim
