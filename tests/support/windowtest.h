#pragma once

#include "compare/treecomparison.h"

#include "fs/fileservices.h"
#include "qtpath/nativetext.h"
#include "support/tempdir.h"
#include "window/backgroundrun.h"
#include "window/filelist.h"
#include "window/folderlisting.h"
#include "window/form1.h"
#include "window/namelistmodel.h"
#include "window/platformservices.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kestrim::test {

/// The desktop as a window test sees it: every request of the window is
/// recorded, the folder browser answers `folder` at once, a document is
/// taken as `opens` says, and no dialog, document or program ever opens.
class RecordingDesktop : public PlatformServices {
public:
    struct Browse {
        QWidget* owner;
        QString title;
    };

    std::optional<Path> chooseFolder(QWidget* owner, const QString& title) override
    {
        browsed.push_back({owner, title});
        return folder;
    }
    std::optional<Path> chooseSaveFile(QWidget*, const QString& title, const Path& suggested,
                                       const QStringList& filters) override
    {
        saves.push_back({title, suggested, filters});
        return saveTo;
    }
    std::optional<Path> chooseOpenFile(QWidget*, const QString& title, const Path& startFolder,
                                       const QStringList& filters) override
    {
        openFiles.push_back({title, startFolder, filters});
        return openFile;
    }
    [[nodiscard]] bool openDocument(QWidget*, const Path& document) override
    {
        opened.push_back(document);
        return opens;
    }
    [[nodiscard]] bool startProgram(const QString& program,
                                    const QStringList& arguments) override
    {
        started.push_back(QStringList{program} + arguments);
        return false;
    }

    /// What the folder browser answers; nothing is a cancel.
    std::optional<Path> folder;
    struct Save {
        QString title;
        Path suggested;
        QStringList filters;
    };
    /// What the save dialog answers; nothing is a cancel.
    std::optional<Path> saveTo;
    std::vector<Save> saves;
    /// What the open dialog answers; nothing is a cancel. Each question's
    /// title, folder and filters go to `openFiles`.
    std::optional<Path> openFile;
    std::vector<Save> openFiles;
    /// Whether the desktop takes each document; no is a desktop without a
    /// program to open it.
    bool opens = true;
    std::vector<Browse> browsed;
    std::vector<Path> opened;
    /// Each program started, followed by its arguments.
    std::vector<QStringList> started;
};

/// A folder of the test's own for a window to start at, holding two files,
/// so that nothing another test writes changes what a window lists.
class StartFolder : public TempDir {
public:
    StartFolder()
    {
        createFile("start-1.txt", "one");
        createFile("start-2.txt", "two");
    }
    static constexpr std::size_t kFiles = 2;
};

/// The control of `window` with the object name `name`; a test expectation
/// fails when there is none.
template <typename T>
T* findControl(const QWidget& window, const char* name)
{
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

/// Replaces the text of `box` by typing `path` into it, as a user would.
inline void retype(QLineEdit* box, const Path& path)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, displayText(path));
}

/// A window test: a `Form1` on a start folder of its own, with a recording
/// desktop, and the helpers that drive it as a user would. It starts once
/// the window has read its first listings.
class WindowTest : public ::testing::Test {
protected:
    WindowTest() { waitForListings(); }
    /// A walk that a cancel let go ends before the test's seams and folders
    /// go.
    void TearDown() override { WaitForWalksLetGo(); }

    template <typename T>
    T* control(const char* name)
    {
        return findControl<T>(form, name);
    }
    QAction* action(const char* name) { return findControl<QAction>(form, name); }

    /// Types `path` into the path box `box` ("Text1", ...), and waits until
    /// the listing it points at is read.
    void type(const char* box, const Path& path)
    {
        retype(control<QLineEdit>(box), path);
        waitForListings();
    }
    /// Clicks the control `name` in its middle, and waits for the end of a
    /// comparison or copy that the click started, and for the listings of a
    /// folder it chose.
    void click(const char* name)
    {
        QWidget* widget = control<QWidget>(name);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        waitForRun();
        waitForListings();
    }
    /// Waits until both file lists have read every path set; the lists and
    /// A's count are then as they stay.
    void waitForListings()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !reading(); }, 30'000));
    }
    bool reading()
    {
        return file1()->folder().reading() || control<FolderListing>("File2")->reading();
    }
    /// A's file list.
    FileList* file1() { return control<FileList>("File1"); }
    /// The listing of A that File1 shows (1), or B's, "File2", that no list
    /// shows (2).
    const DirectoryListing& listing(int n)
    {
        return n == 1 ? file1()->folder().listing() : control<FolderListing>("File2")->listing();
    }
    /// Waits until no comparison or copy is under way.
    void waitForRun()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.backgroundRun().running(); }, 30'000));
    }

    /// The names the list view `list` holds, in order, each from its native
    /// form as `nameText` gives it: its bytes on POSIX, UTF-8 on Windows.
    std::vector<std::string> shown(const char* list)
    {
        std::vector<std::string> names;
        QAbstractItemModel* model = control<QListView>(list)->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QByteArray bytes =
                model->index(row, 0).data(NameListModel::NativeNameRole).toByteArray();
            Path::string_type native(std::size_t(bytes.size()) / sizeof(Path::value_type), 0);
            std::memcpy(native.data(), bytes.constData(), native.size() * sizeof(Path::value_type));
            names.push_back(nameText(Path(std::move(native))));
        }
        return names;
    }

    StartFolder start;
    RecordingDesktop desktop;
    Form1 form{desktop, start.path()};
};

} // namespace kestrim::test
