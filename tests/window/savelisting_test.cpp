// File's 「一覧を保存...」 as a user reaches it: A's listing saved with the
// options ticked, through the save dialog, with the progress display and 中止.

#include "listing/listingfile.h"
#include "seams/seams.h"
#include "support/messagecatcher.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/backgroundrun.h"
#include "window/form1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrim;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Each test gets a fresh folder A with a plain file, a hidden one and a subfolder holding one
// more, and a shown window with A typed into Text1. The path that the save dialog will answer with
// is put into desktop.saveTo beforehand. A test then triggers SaveListingItem, waits for the run
// to end, and either reads the written file back or checks that none is there.
class SaveListingWindow : public test::WindowTest {
protected:
    void SetUp() override
    {
        dir.createFile("A/photo.jpg", "abc", 1'600'000'000);
        dir.createFile("A/.hidden", "h");
        dir.createDirectory("A/sub");
        dir.createFile("A/sub/inner.txt", "inner");
        form.show();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test acts on a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        type("Text1", a);
        desktop.saveTo = saved;
    }

    // The problem is checked with EXPECT because the ASSERT macros return without a value and so
    // only fit void functions.
    SavedListing readBack()
    {
        ListingProblem problem;
        SavedListing listing = ReadListingFile(saved, problem);
        EXPECT_FALSE(problem) << ListingProblemText(problem, Language::English);
        return listing;
    }

    // Keeps the order of the listing, which matters because the tests compare with ElementsAre and
    // so fix the order as well as the names.
    std::vector<std::string> names(const SavedListing& listing)
    {
        std::vector<std::string> all;
        for (std::size_t k = 0; k < listing.size(); ++k)
            all.push_back(test::nameText(listing.name(k)));
        return all;
    }

    // Must stay declared before a and saved, whose initialisers use it; members are initialised in
    // order of declaration.
    test::TempDir dir;
    const Path a = dir.createDirectory("A");
    // Lies beside A rather than inside it, so a file left by one save doesn't turn up as an entry
    // in the next listing of A.
    const Path saved = dir / "A.kestrim-listing";
    test::MessageCatcher messages;
};

} // namespace

TEST_F(SaveListingWindow, SavesAsListingWithTheOptionsTicked)
{
    // The menu opened only for its picture: a menu that pops up may wait
    // for a desktop that a run under Wine lacks.
    if (QMenu* file = control<QMenu>("FL"); file && !test::picturesFolder().isEmpty()) {
        file->popup(form.mapToGlobal(QPoint(0, 0)));
        test::savePicture(*file, QStringLiteral("save-listing-menu"));
        file->close();
    }
    action("SaveListingItem")->trigger();
    waitForRun();
    // Fatal, because the lines below index saves[0] and would read past the end of an empty list.
    ASSERT_EQ(desktop.saves.size(), 1u);
    EXPECT_EQ(desktop.saves[0].title, QStringLiteral("一覧を保存"));
    const std::string suggested = test::nameText(desktop.saves[0].suggested.filename());
    EXPECT_THAT(suggested, ::testing::StartsWith("一覧-"));
    EXPECT_THAT(suggested, ::testing::EndsWith(".kestrim-listing"));
    EXPECT_THAT(desktop.saves[0].filters,
                ElementsAre(QStringLiteral("保存した一覧 (*.kestrim-listing)")));
    SavedListing flat = readBack();
    // With neither option ticked the subfolder is an entry of its own but inner.txt is missing,
    // and the hidden file is listed like the others.
    EXPECT_THAT(names(flat), ElementsAre(".hidden", "photo.jpg", "sub"));
    EXPECT_FALSE(flat.header.recursive);
    EXPECT_FALSE(flat.header.hashed);

    // The subfolders and the contents ticked: the tree, with hashes.
    action("SUB")->trigger();
    // trigger() flips a checkable item, so these two calls tick SUB and CNT only because both
    // start unticked. desktop.saveTo is still set, so the second save goes to the same path and
    // replaces the flat listing.
    action("CNT")->trigger();
    action("SaveListingItem")->trigger();
    waitForRun();
    SavedListing tree = readBack();
    EXPECT_THAT(names(tree), ElementsAre(".hidden", "photo.jpg", "sub",
                                         test::nameText(JoinPath("sub", "inner.txt"))));
    EXPECT_TRUE(tree.header.recursive);
    ASSERT_TRUE(tree.header.hashed);
    // Index 1 is photo.jpg, since .hidden sorts before it at 0. The pointer is checked first
    // because the next line dereferences it.
    ASSERT_NE(tree.hash(1), nullptr);
    EXPECT_EQ((*tree.hash(1))[0], 0xba); // SHA-256 of "abc"
    EXPECT_THAT(messages.texts, IsEmpty());

    // A cancelled dialog saves nothing.
    std::filesystem::remove(saved);
    desktop.saveTo.reset();
    action("SaveListingItem")->trigger();
    waitForRun();
    // The file from the earlier saves was removed above, so one found here could only have been
    // written by this run.
    EXPECT_FALSE(std::filesystem::exists(saved));
}

// The hook holds the run inside the hashing of large.bin until it is cancelled. That gives the
// test a steady moment to look at the disabled controls and the progress dialog, and leaves the
// click on 中止 as what lets the run go on.
TEST_F(SaveListingWindow, ProgressShowsTheHashingAndStopEndsItLeavingNothing)
{
    dir.createFile("A/large.bin", std::string(std::size_t(3) << 20, 'x'));
    action("CNT")->trigger();
    // Guards held, which the hook sets on the run's thread while the test polls it from the
    // window's thread.
    std::mutex mutex;
    bool held = false;
    // Declared after mutex and held, so it is destroyed before the variables that its callback
    // captures by reference.
    seams::Scoped<seams::StepHook> hold(
        seams::beforeHashingPiece, [&](const Path& path, const std::atomic<bool>& cancelled) {
            if (path.filename() != "large.bin")
                return;
            {
                const std::lock_guard lock(mutex);
                held = true;
            }
            while (!cancelled)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    action("SaveListingItem")->trigger();
    // qWaitFor keeps processing events between polls, so the window stays responsive while the run
    // is held.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const std::lock_guard lock(mutex);
        return held;
    }));
    // What the run was started from cannot change while it runs.
    EXPECT_FALSE(action("SaveListingItem")->isEnabled());
    EXPECT_FALSE(action("SUB")->isEnabled());
    EXPECT_FALSE(control<QWidget>("Text1")->isEnabled());
    // The dialog is fetched anew at each poll because the pointer can be null until the run has
    // put its display up.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QProgressDialog* dialog = form.backgroundRun().progressDialog();
        return dialog && dialog->isVisible();
    }));
    QProgressDialog* dialog = form.backgroundRun().progressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->labelText().startsWith(QStringLiteral("一覧を作成しています（ハッシュ）。\n")))
        << dialog->labelText().toStdString();
    test::savePicture(*dialog, QStringLiteral("save-listing-progress"));
    QPushButton* stop = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("中止"))
            stop = button;
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton);
    waitForRun();
    EXPECT_FALSE(std::filesystem::exists(saved));
    // Looks at the whole parent folder, so a partly written file under some other name would fail
    // the test too.
    EXPECT_THAT(test::entryNames(dir.path()), ElementsAre("A"));
    EXPECT_TRUE(action("SaveListingItem")->isEnabled());
    EXPECT_THAT(messages.texts, IsEmpty());
}

TEST_F(SaveListingWindow, FolderThatCannotBeReadIsReported)
{
    // A vanishes after it was typed and while desktop.saveTo is still set, so the failure comes
    // from reading the folder and not from a cancelled dialog.
    std::filesystem::remove_all(a);
    action("SaveListingItem")->trigger();
    waitForRun();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.texts.empty(); }));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_THAT(messages.texts[0], HasSubstr("一覧の保存"));
    EXPECT_THAT(messages.texts[0], HasSubstr(test::nameText(a)));
    EXPECT_FALSE(std::filesystem::exists(saved));
}
