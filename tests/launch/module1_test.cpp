#include "launch/module1.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

#include <filesystem>

using namespace kestrim;
using kestrim::test::TempDir;

namespace {

// Takes the place of the desktop for file URLs while it lives, so the test
// sees exactly what the desktop would be asked to open.
class FileUrlCatcher : public QObject {
    Q_OBJECT
public:
    FileUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FileUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

// The native path a file URL stands for, byte for byte: on Windows its
// UTF-8, with "\\" for "/" and without the "/" before a drive.
Path pathOf(const QUrl& url)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
#ifdef _WIN32
    QString text = QString::fromUtf8(bytes);
    if (text.size() > 2 && text[0] == QLatin1Char('/') && text[2] == QLatin1Char(':'))
        text.remove(0, 1);
    return Path(text.replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString());
#else
    return Path(std::string(bytes.constData(), std::size_t(bytes.size())));
#endif
}

} // namespace

TEST(OpenDocument, HandsTheDesktopTheFileItselfWhateverItsNameHolds)
{
    TempDir dir;
    // URL syntax, Japanese, and a name that only its native form keeps.
    const Path names[] = {"guide.htm", u8"資料 一覧.txt", "100%20.txt",
#ifdef _WIN32
                          // Windows names hold no "?".
                          "#1;a=b&c.txt", u8"𠮷野家.txt",
#else
                          "#1?a=b&c.txt", "\x93\xfa\x96\x7b.txt", // Shift-JIS
#endif
    };
    for (const Path& name : names) {
        SCOPED_TRACE(test::nameText(name));
        const Path file = dir.createFile(name);
        FileUrlCatcher desktop;
        EXPECT_TRUE(Module1::OpenDocument(nullptr, file));
        ASSERT_EQ(desktop.urls.size(), 1);
        const QUrl url = desktop.urls.first();
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_TRUE(url.host().isEmpty());
        EXPECT_FALSE(url.hasQuery());
        EXPECT_FALSE(url.hasFragment());
        EXPECT_EQ(pathOf(url), file);
    }
}

TEST(OpenDocument, ReachesTheFileFromARelativeOrDoubleSlashPath)
{
    TempDir dir;
    const Path file = dir.createFile("a.txt");
    // Taken from a working directory beside the file, on its drive.
    const Path elsewhere = dir.createDirectory("elsewhere");
    struct WorkingDirectory {
        Path old = std::filesystem::current_path();
        explicit WorkingDirectory(const Path& path) { std::filesystem::current_path(path); }
        ~WorkingDirectory() { std::filesystem::current_path(old); }
    } cwd(elsewhere);
    const Path forms[] = {Path("..") / "a.txt",
#ifdef _WIN32
                          // "/" between the names, as a Windows path may have.
                          Path(file.generic_wstring()),
#else
                          Path("/" + file.native()),
#endif
    };
    for (const Path& form : forms) {
        SCOPED_TRACE(test::nameText(form));
        FileUrlCatcher desktop;
        Module1::OpenDocument(nullptr, form);
        ASSERT_EQ(desktop.urls.size(), 1);
        EXPECT_TRUE(desktop.urls.first().host().isEmpty());
        EXPECT_TRUE(std::filesystem::equivalent(pathOf(desktop.urls.first()), file));
    }
}

TEST(OpenDocument, OpensNothingWhereNoFileStands)
{
    TempDir dir;
    FileUrlCatcher desktop;
    EXPECT_FALSE(Module1::OpenDocument(nullptr, dir / "missing.htm"));
    EXPECT_FALSE(Module1::OpenDocument(nullptr, Path()));
    EXPECT_TRUE(desktop.urls.isEmpty());
}

// The offscreen platform that the tests run on has no program for any
// document, as a desktop without one has none.
TEST(OpenDocument, SaysSoWhereTheDesktopCannotOpenTheFile)
{
    TempDir dir;
    EXPECT_FALSE(Module1::OpenDocument(nullptr, dir.createFile("guide.htm", "<p>guide</p>")));
}

#include "module1_test.moc"
