#include "app/desktopservices.h"
#include "kestrimversion.h"
#include "qtpath/nativetext.h"
#include "support/pictures.h"
#include "support/platform.h"
#include "support/tempdir.h"
#include "support/windowtest.h"
#include "window/filelist.h"
#include "window/form1.h"
#include "window/pathbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <filesystem>
#include <fstream>

using namespace kestrim;
using kestrim::test::readFile;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::string kDescription = "二つのディレクトリ内のファイルをひかくします。";

// A double-click as the platform delivers it: press, release, then the
// double-click press and its release. QTest::mouseDClick sends only the third.
void doubleClick(QWidget* widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// Runs the test from another working directory and comes back at the end.
class WorkingDirectory {
public:
    // The old directory is read in the initialiser list, before the body changes it. Declare one
    // after the TempDir it enters: destroyed in reverse order, it leaves the folder before that is
    // removed.
    explicit WorkingDirectory(const Path& path) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(old_); }

private:
    Path old_;
};

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    // An unset variable and an empty one both read as an empty array, so had_ keeps the two apart
    // and the destructor can unset instead of leaving an empty value behind.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

using Form1Help = test::WindowTest;

TEST_F(Form1Help, OpensTheGuideBesideTheProgramOnlyWhenItIsThere)
{
    const Path help = JoinPath(form.programFolder(), "Kestrimhelp.htm");
    ASSERT_FALSE(std::filesystem::exists(help)) << "the test places its own guide there";

    // A guide in the working directory is not the program's.
    TempDir elsewhere;
    elsewhere.createFile("Kestrimhelp.htm", "<p>other</p>");
    WorkingDirectory cwd(elsewhere.path());

    action("HLP")->trigger();
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The unnamed stream is closed at the end of this statement, so the guide is complete on disk
    // before Help is chosen.
    std::ofstream(help) << "<p>guide</p>";
    action("HLP")->trigger();
    // Exactly one path, the one in the program's folder: the choice made before the guide existed
    // left no entry, and the working directory was not searched.
    EXPECT_THAT(desktop.opened, ElementsAre(help));
}

namespace {

// Takes the place of the desktop for web addresses while it lives.
class WebUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its name through the meta-object, which is why the class needs
    // Q_OBJECT and open has to be a slot taking a QUrl.
    WebUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~WebUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

// A desktop without a program for the guide: the window shows it in a
// window of its own, one however often Help is chosen, and the guide's
// links still go to the desktop. Without a guide, nothing shows.
TEST_F(Form1Help, ShowsTheGuideItselfWhereTheDesktopCannotOpenIt)
{
    desktop.opens = false;
    action("HLP")->trigger();
    EXPECT_EQ(form.findChild<QTextBrowser*>(), nullptr);

    const Path help = JoinPath(form.programFolder(), "Kestrimhelp.htm");
    std::ofstream(help) << "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
                           "<title>ファイル比較の使い方</title></head><body><h1>使い方</h1>"
                           "<p>二つのフォルダーを比べます。<a href=\"https://example.org/more\">"
                           "詳しく</a></p></body></html>";
    action("HLP")->trigger();
    action("HLP")->trigger();
    EXPECT_THAT(desktop.opened, ElementsAre(help, help));
    const QList<QTextBrowser*> windows = form.findChildren<QTextBrowser*>();
    ASSERT_EQ(windows.size(), 1);
    QTextBrowser* browser = windows.first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser));
    EXPECT_TRUE(browser->isWindow());
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("ファイル比較の使い方"));
    EXPECT_THAT(browser->toPlainText().toStdString(), HasSubstr("二つのフォルダーを比べます。"));
    test::savePicture(*browser, QStringLiteral("help-window"));

    WebUrlCatcher web;
    QTextCursor link = browser->document()->find(QStringLiteral("詳しく"));
    ASSERT_FALSE(link.isNull());
    // Setting the position drops the selection that find made and leaves the cursor one character
    // into the link. Its rectangle, in viewport coordinates, then gives a point inside the link's
    // text to click.
    link.setPosition(link.selectionStart() + 1);
    const QPoint at = browser->cursorRect(link).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    EXPECT_THAT(web.urls, ElementsAre(QUrl(QStringLiteral("https://example.org/more"))));
    EXPECT_THAT(browser->toPlainText().toStdString(), HasSubstr("二つのフォルダーを比べます。"));
}

using Form1DoubleClick = test::WindowTest;

// The names are those that a detour through text or a URL would spoil: a # starts the fragment of
// a URL, and the Shift-JIS bytes have no faithful form as UTF-8. The path has to arrive as it is
// on disk.
TEST_F(Form1DoubleClick, OpensTheSelectedEntryInAsFolder)
{
    TempDir a;
    const Path names[] = {"first.txt", u8"二番目 #2.txt",
#ifdef _WIN32
                          u8"𠮷野家.txt", // outside the BMP
#else
                          "\x93\xfa\x96\x7b.txt", // Shift-JIS, not valid UTF-8
#endif
    };
    for (const Path& name : names)
        a.createFile(name);
    TempDir elsewhere;
    // With another working directory, a bare name handed on without its folder could not pass as
    // the entry in A.
    WorkingDirectory cwd(elsewhere.path());

    control<PathBox>("Text1")->setPath(a.path());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    waitForListings();
    FileList* file1 = control<FileList>("File1");
    ASSERT_EQ(file1->folder().listing().count(), 3u);

    for (std::size_t row = 0; row < 3; ++row) {
        const Path name = file1->folder().listing().name(row);
        SCOPED_TRACE(test::nameText(name));
        desktop.opened.clear();
        const QRect item = file1->visualRect(file1->model()->index(int(row), 0));
        doubleClick(file1->viewport(), item.center());
        EXPECT_EQ(file1->selectedIndex(), row);
        EXPECT_THAT(desktop.opened, ElementsAre(a / name));
    }
}

TEST_F(Form1DoubleClick, OpensOnlyTheEntryDoubleClickedWhenSeveralAreSelected)
{
    TempDir a;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        a.createFile(name);
    control<PathBox>("Text1")->setPath(a.path());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    waitForListings();
    FileList* file1 = control<FileList>("File1");
    auto center = [&](int row) { return file1->visualRect(file1->model()->index(row, 0)).center(); };

    // Every entry selected (for copying names), then a plain double-click,
    // then one with Ctrl held, whose first click takes the entry out of the
    // selection again.
    struct Case {
        const char* name;
        int row;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"plain", 1, {}}, Case{"with Ctrl", 2, Qt::ControlModifier}}) {
        SCOPED_TRACE(c.name);
        desktop.opened.clear();
        file1->setFocus();
        QTest::keyClick(file1, Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(file1->selectionModel()->selectedRows().size(), 3);
        QTest::mouseClick(file1->viewport(), Qt::LeftButton, c.modifiers, center(c.row));
        QTest::mouseDClick(file1->viewport(), Qt::LeftButton, c.modifiers, center(c.row));
        QTest::mouseRelease(file1->viewport(), Qt::LeftButton, c.modifiers, center(c.row));
        // With Ctrl, the first click leaves just the two other rows selected, so opening whatever
        // is selected would open the wrong files. In both cases the clicked row must end as the
        // only one selected.
        EXPECT_THAT(desktop.opened, ElementsAre(a / file1->folder().listing().name(std::size_t(c.row))));
        EXPECT_EQ(file1->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(file1->selectedIndex(), std::size_t(c.row));
    }
}

TEST_F(Form1DoubleClick, DoesNothingWithNoEntrySelected)
{
    TempDir a;
    a.createFile("only.txt");
    control<PathBox>("Text1")->setPath(a.path());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    waitForListings();
    FileList* file1 = control<FileList>("File1");
    ASSERT_FALSE(file1->selectedIndex());

    // Below the last entry, and the signal itself with nothing selected.
    doubleClick(file1->viewport(), QPoint(5, file1->viewport()->height() - 5));
    emit file1->entryDoubleClicked();
    EXPECT_TRUE(desktop.opened.empty());
}

// About runs the real start of a program: a stand-in about1.exe, first on
// the search path, writes the name it was started by and its arguments.
class About : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(test::builtProgram(ABOUT_STANDIN), bin / "about1.exe");
    }

    Path record() const { return out / "line"; }

    QByteArray searchPath() const
    {
        return displayText(bin.path()).toLocal8Bit() + QDir::listSeparator().toLatin1()
            + qgetenv("PATH");
    }

    // The stand-in runs on its own, after About returned.
    std::optional<std::string> waitForLine() const
    {
        // Polls every 20 milliseconds for at most ten seconds. After the deadline it reads all the
        // same, so a record that never came shows up in the caller's comparison.
        QDeadlineTimer deadline(10000);
        while (!std::filesystem::exists(record()) && !deadline.hasExpired())
            QTest::qWait(20);
        return readFile(record());
    }

    static std::string expectedLine(const std::string& name)
    {
        return "about1.exe\n" + name + "/" + kVersion + "/" + kDescription + "\n";
    }

    // The order of the members counts: recordAt calls record(), which reads out, so out has to be
    // built first.
    TempDir bin;
    TempDir out;
    // Where the stand-in writes; the programs the tests start inherit it.
    ScopedEnv recordAt{"KESTRIM_ABOUT_RECORD", displayText(record()).toLocal8Bit()};
    test::StartFolder start;
    DesktopServices desktop;
};

TEST_F(About, StartsAbout1WithNameVersionAndDescription)
{
    ScopedEnv path("PATH", searchPath());
    Form1 form(desktop, start.path());
    form.show();
    test::findControl<QAction>(form, "ABT")->trigger();
    EXPECT_EQ(waitForLine(), expectedLine(WINDOW_TESTS_NAME));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(About, SendsTheFileNameTheProgramRunsUnder)
{
    // file is the name the copy runs under, name what about1.exe must be given. Only the last
    // extension goes: "比較 v1.2.bin" becomes "比較 v1.2", its inner dot kept.
    struct Case {
        std::string file;
        std::string name;
    };
    const Case cases[] = {
#ifndef _WIN32 // Windows starts a program named without an extension as ".exe".
        {"Kestrim", "Kestrim"},
#endif
        {"Kestrim.exe", "Kestrim"},
        {"比較 v1.2.bin", "比較 v1.2"},
        // Reaches about1.exe as it stands: no shell reads it.
        {"a;b $(touch injected) `touch injected2`.exe", "a;b $(touch injected) `touch injected2`"},
        {"a&b %PATH% ^q.exe", "a&b %PATH% ^q"},
    };
    TempDir programs;
    // The child gets its search path through its own environment, so this process's PATH stays as
    // it is. The copy already holds KESTRIM_ABOUT_RECORD, set by the fixture.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QString::fromLocal8Bit(searchPath()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Without this, waitForLine would find the record of the case before and return it at
        // once. Removing a file that is not there is no error.
        std::filesystem::remove(record());
        // Built from char8_t so that the bytes are read as UTF-8; from a plain std::string,
        // Windows would take them in its own code page.
        const Path copy = programs / std::u8string(c.file.begin(), c.file.end());
        std::filesystem::copy_file(test::builtProgram(ABOUT_CLICK), copy);

        QProcess program;
        program.setProcessEnvironment(env);
        // A shell that ran the touch commands would leave its files in this folder, where the last
        // two checks look for them.
        program.setWorkingDirectory(displayText(programs.path()));
        program.start(displayText(copy), {});
        ASSERT_TRUE(program.waitForFinished(30000)) << program.errorString().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_EQ(waitForLine(), expectedLine(c.name));
    }
    EXPECT_FALSE(std::filesystem::exists(programs / "injected"));
    EXPECT_FALSE(std::filesystem::exists(programs / "injected2"));
}

#ifdef _WIN32
// Windows looks in the program's own folder before the search path: an
// about1.exe installed beside the program is found there.
TEST_F(About, FindsAbout1BesideTheProgram)
{
    TempDir programs;
    TempDir elsewhere;
    std::filesystem::copy_file(test::builtProgram(ABOUT_CLICK), programs / "Kestrim.exe");
    std::filesystem::copy_file(test::builtProgram(ABOUT_STANDIN), programs / "about1.exe");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(displayText(elsewhere.path()));
    program.start(displayText(programs / "Kestrim.exe"), {});
    ASSERT_TRUE(program.waitForFinished(30000)) << program.errorString().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(waitForLine(), expectedLine("Kestrim"));
}
#endif

TEST_F(About, WithoutAbout1OnThePathShowsNothingAndTheProgramGoesOn)
{
    TempDir empty;
    ScopedEnv path("PATH", displayText(empty.path()).toLocal8Bit());
    Form1 form(desktop, start.path());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    test::findControl<QAction>(form, "ABT")->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().count(&form), 1);
    // Hidden top-level widgets may exist; a visible one besides the window would be an error
    // message or the like.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_TRUE(widget == &form || !widget->isVisible()) << widget->metaObject()->className();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(record()));
}

#include "launch_test.moc"
