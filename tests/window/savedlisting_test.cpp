// File's 「保存した一覧と比較...」 as a user reaches it: a saved listing chosen
// as B, compared with A, and what cannot be done with it.

#include "tabstrip.h"

#include "listing/listfolder.h"
#include "listing/listingfile.h"
#include "qtpath/nativetext.h"
#include "support/messagecatcher.h"
#include "support/pictures.h"
#include "support/platform.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/form1.h"
#include "window/resultlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

using namespace kestrim;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Builds folders A and B, saves B as a listing with hashes, then deletes B, so what the window
// later shows of B can come from the listing file alone. Text1 is already set to A; each test
// chooses what goes into Text2.
class SavedListingWindow : public test::WindowTest {
protected:
    void SetUp() override
    {
        // One fixed time for all files, so that same.txt agrees in time as well as content and
        // size.txt differs by its length, 5 bytes against 6.
        const std::int64_t t = 1'600'000'000;
        dir.createFile("A/same.txt", "same", t);
        dir.createFile("A/size.txt", "short", t);
        dir.createFile("A/a-only.txt", "a", t);
        dir.createFile("B/same.txt", "same", t);
        dir.createFile("B/size.txt", "longer", t);
        dir.createFile("B/b-only.txt", "b", t);
        dir.createFile("B/.hidden", "h", t);
        test::markHidden(b / ".hidden");
        Failure failure;
        // Hashes are asked for because the files themselves are gone by the time contents are
        // compared.
        const SavedListing listing = ListFolder({.folder = b, .hashes = true}, nullptr, failure);
        ASSERT_FALSE(failure);
        // A failure converts to true, so false here means that the listing was written.
        ASSERT_FALSE(WriteListingFile(saved, listing));
        // B's folder goes: only its listing is here.
        std::filesystem::remove_all(b);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        type("Text1", a);
    }

    ResultList* list(const char* view)
    {
        return qobject_cast<ResultList*>(control<QListView>(view)->model());
    }

    // Picks the result list that the copy button, Command4, will work on.
    void selectTab(int tab)
    {
        QTabBar* bar = control<TabStrip>("TabStrip1")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    }

    std::vector<std::string> namesOfB()
    {
        std::vector<std::string> names;
        for (const Path& name : listing(2).names())
            names.push_back(test::nameText(name));
        return names;
    }

    // The answer must be set before the action is triggered, as the action asks for the file. The
    // run and then the listings are waited for, so the caller sees the settled window.
    void chooseListing(const Path& file)
    {
        desktop.openFile = file;
        action("CompareWithListingItem")->trigger();
        waitForRun();
        waitForListings();
    }

    test::TempDir dir;
    // dir must stay declared above this and the next paths, which are made from it.
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    const Path saved = dir / "B.kestrim-listing";
    // Gathers messages for the whole test. The tests do not clear it, so the sizes they check are
    // running totals.
    test::MessageCatcher messages;
};

TEST_F(SavedListingWindow, AListingChosenAsBIsComparedWithA)
{
    // The menu is opened only when pictures are wanted; the rest of the test does not depend on
    // it.
    if (!test::picturesFolder().isEmpty()) {
        auto* file = control<QMenu>("FL");
        file->popup(form.mapToGlobal(QPoint(0, 0)));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(file));
        test::savePicture(*file, QStringLiteral("file-menu"));
        file->hide();
    }
    chooseListing(saved);
    ASSERT_EQ(desktop.openFiles.size(), 1u);
    EXPECT_EQ(desktop.openFiles[0].title, QStringLiteral("保存した一覧と比較"));
    EXPECT_THAT(desktop.openFiles[0].filters.join(u';').toStdString(),
                HasSubstr("(*.kestrim-listing)"));
    // Text2 names the listing; File2 holds its plain visible files.
    EXPECT_EQ(control<QLineEdit>("Text2")->text(), displayText(saved));
    EXPECT_THAT(namesOfB(), ElementsAre("b-only.txt", "same.txt", "size.txt"));

    click("Command1");
    EXPECT_THAT(messages.texts, IsEmpty());
    // size.txt is in both folders with different lengths, so it is listed here and also in
    // List2(1), which holds the names common to both. List2(0) and List2(2) hold the names found
    // on one side.
    EXPECT_THAT(shown("List1"), ElementsAre("size.txt"));
    EXPECT_THAT(shown("List2(0)"), ElementsAre("a-only.txt"));
    EXPECT_THAT(shown("List2(1)"), ElementsAre("same.txt", "size.txt"));
    EXPECT_THAT(shown("List2(2)"), ElementsAre("b-only.txt"));
    test::savePicture(form, QStringLiteral("saved-listing-compared"));

    // With contents ticked, the listing's hashes decide.
    dir.createFile("A/same.txt", "SAME", 1'600'000'000);
    // "SAME" has the length and time of the saved "same", so the comparison by contents has just
    // the hash to tell them apart.
    action("CNT")->trigger();
    click("Command1");
    EXPECT_THAT(shown("List1"), ElementsAre("same.txt", "size.txt"));

    // B's own files are not here: their copy is refused, and says so.
    selectTab(2);
    // The folder browser has an answer ready, yet desktop.browsed must stay empty below: the copy
    // is refused before the user is asked for a target.
    desktop.folder = dir.createDirectory("out");
    click("Command4");
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0],
              "Bは保存した一覧です。一覧のファイルはここにないのでコピーできません。");
    EXPECT_THAT(desktop.browsed, IsEmpty());
    // A's files are, and go.
    selectTab(0);
    click("Command4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir / "out" / "a-only.txt"); },
                                5000));

    // A folder typed into Text2 is a folder again.
    dir.createDirectory("C");
    dir.createFile("C/a-only.txt", "a", 1'600'000'000);
    type("Text2", dir / "C");
    EXPECT_THAT(namesOfB(), ElementsAre("a-only.txt"));
    click("Command1");
    // a-only.txt has moved from List2(0) to the common names, because the typed folder C has a
    // file of that name and the listing no longer counts.
    EXPECT_THAT(shown("List2(1)"), ElementsAre("a-only.txt"));
}

TEST_F(SavedListingWindow, ContentsOfAListingSavedWithoutHashesAreRefused)
{
    dir.createDirectory("C");
    dir.createFile("C/c.txt", "c", 1'600'000'000);
    Failure failure;
    const Path unhashed = dir / "C.kestrim-listing";
    // Hashes are not requested here, in contrast to SetUp().
    ASSERT_FALSE(WriteListingFile(unhashed, ListFolder({.folder = dir / "C"}, nullptr, failure)));
    chooseListing(unhashed);
    action("CNT")->trigger();
    // The listing itself was accepted; the refusal comes when a comparison by contents is started.
    click("Command1");
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr("ハッシュがありません"));
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(unhashed)));
}

TEST_F(SavedListingWindow, AFileThatIsNoListingIsToldAndBStays)
{
    type("Text2", a);
    // The suffix is that of a listing, so the refusal has to come from what the file holds.
    const Path junk = dir.createFile("junk.kestrim-listing", "{}\n");
    chooseListing(junk);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(junk)));
    // The rejected file must not replace the path that was in Text2.
    EXPECT_EQ(control<QLineEdit>("Text2")->text(), displayText(a));
    // Cancelled, nothing happens at all.
    desktop.openFile = std::nullopt;
    action("CompareWithListingItem")->trigger();
    // Still the one message about the junk file, so cancelling added none.
    EXPECT_EQ(messages.texts.size(), 1u);
}

} // namespace
