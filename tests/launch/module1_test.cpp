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

// The native path a file URL stands for, byte for byte.
Path pathOf(const QUrl& url)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return Path(std::string(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace

TEST(OpenDocument, HandsTheDesktopTheFileItselfWhateverItsNameHolds)
{
    TempDir dir;
    // URL syntax, Japanese, and a Shift-JIS name that is not valid UTF-8.
    for (const std::string name : {"guide.htm", "資料 一覧.txt", "#1?a=b&c.txt", "100%20.txt",
                                   "\x93\xfa\x96\x7b.txt"}) {
        SCOPED_TRACE(name);
        const Path file = dir.createFile(name);
        FileUrlCatcher desktop;
        Module1::OpenDocument(nullptr, file);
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
    const Path forms[] = {std::filesystem::relative(file, std::filesystem::current_path()),
                          Path("/" + file.native())};
    for (const Path& form : forms) {
        SCOPED_TRACE(form.native());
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
    Module1::OpenDocument(nullptr, dir / "missing.htm");
    Module1::OpenDocument(nullptr, Path());
    EXPECT_TRUE(desktop.urls.isEmpty());
}

#include "module1_test.moc"
