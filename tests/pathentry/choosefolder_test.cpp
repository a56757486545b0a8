#include "pathentry/choosefolder.h"
#include "support/tempdir.h"
#include "qtpath/nativetext.h"
#include "app/desktopservices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

namespace kestrim {
namespace {

using test::TempDir;

#ifndef _WIN32
// Points HOME at a folder of the test's own for as long as it lives. Windows
// takes the home and desktop folders from the user's profile, not from the
// environment.
class HomeFolder {
public:
    explicit HomeFolder(const Path& home)
        : old_(qgetenv("HOME"))
    {
        qputenv("HOME", QByteArray::fromStdString(home.native()));
    }
    ~HomeFolder() { qputenv("HOME", old_); }

private:
    QByteArray old_;
};
#endif

// What the browser looked like while it was open.
struct SeenDialog {
    bool found = false;
    QString title;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool dirsOnly = false;
    Path directory;
};

// Runs `open` while a timer waits for the browser, records it, and lets
// `answer` close it.
SeenDialog whileBrowsing(const std::function<void()>& open,
                         const std::function<void(QFileDialog&)>& answer)
{
    SeenDialog seen;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer.stop();
        seen.found = true;
        seen.title = dialog->windowTitle();
        seen.parent = dialog->parentWidget();
        seen.modality = dialog->windowModality();
        seen.fileMode = dialog->fileMode();
        seen.dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        seen.directory = nativePath(dialog->directory().absolutePath());
        answer(*dialog);
    });
    timer.start();
    open();
    return seen;
}

class ChooseFolderTest : public ::testing::Test {
protected:
    TempDir home;
#ifndef _WIN32
    HomeFolder homeFolder{home.path()};
#endif
    QWidget owner;

    void SetUp() override { owner.show(); }

    // The user's desktop folder, made for the test where it can be.
    Path desktopFolder()
    {
#ifdef _WIN32
        // Every profile has one.
        return nativePath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
#else
        return home.createDirectory("Desktop");
#endif
    }
};

TEST_F(ChooseFolderTest, OffersFoldersOnlyModalToTheOwnerAndAnswersTheChosenFolder)
{
    const Path desktop = desktopFolder();
    const Path chosen = home.createDirectory(u8"比較 する");
    std::optional<Path> result;
    const SeenDialog seen = whileBrowsing(
        [&] { result = ChooseFolder(&owner, QStringLiteral("Select A Directory")); },
        [&](QFileDialog& dialog) {
            dialog.setDirectory(displayText(chosen));
            // QFileDialog hides accept(); reach it as the dialog it is.
            static_cast<QDialog&>(dialog).accept();
        });

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, QStringLiteral("Select A Directory"));
    EXPECT_EQ(seen.parent, &owner);
    EXPECT_NE(seen.modality, Qt::NonModal);
    EXPECT_EQ(seen.fileMode, QFileDialog::Directory);
    EXPECT_TRUE(seen.dirsOnly);
    EXPECT_EQ(seen.directory, desktop);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->native(), chosen.native());
}

TEST_F(ChooseFolderTest, CancelAnswersNothingAndWithoutADesktopFolderTheBrowserStartsAtHome)
{
    std::optional<Path> result = Path("untouched");
    const SeenDialog seen = whileBrowsing(
        [&] { result = ChooseFolder(&owner, QStringLiteral("Select B Directory")); },
        [](QFileDialog& dialog) { dialog.reject(); });

    ASSERT_TRUE(seen.found);
#ifndef _WIN32 // Windows gives every profile a desktop folder.
    EXPECT_EQ(seen.directory, home.path());
#endif
    EXPECT_FALSE(result.has_value());
}

TEST_F(ChooseFolderTest, TheDesktopServicesBrowseWithIt)
{
    DesktopServices services;
    const SeenDialog seen = whileBrowsing(
        [&] { services.chooseFolder(&owner, QStringLiteral("Select B Directory")); },
        [](QFileDialog& dialog) { dialog.reject(); });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, QStringLiteral("Select B Directory"));
    EXPECT_EQ(seen.fileMode, QFileDialog::Directory);
}

} // namespace
} // namespace kestrim
