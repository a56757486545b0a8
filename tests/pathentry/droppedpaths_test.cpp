/*
 * Checks that `FirstDroppedPath` turns a drop's MIME data into the path of its first listed item,
 * or into nothing. One test feeds it raw text/uri-list bytes, so that line ends, comments and
 * other schemes can be spelled exactly; the other lets Qt write the list from QUrl objects.
 */
#include "pathentry/droppedpaths.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <optional>
#include <string>

namespace kestrim {
namespace {

#ifdef _WIN32
#define ROOT "/C:"
const Path kOne = Path("C:\\a\\one");
#else
#define ROOT ""
const Path kOne = Path("/a/one");
#endif

TEST(FirstDroppedPathTest, TakesTheFirstItemOfAFileList)
{
    struct Case {
        const char* name;
        const char* list; // null: no file list at all
        const char* text;
        std::optional<Path> path;
    };
    // Comment lines and blank lines do not count as items, but a web link does: in first place it
    // gives no path, although a local file follows.
    const Case cases[] = {
        {"three items", "file://" ROOT "/a/one\r\nfile://" ROOT "/a/two\r\nfile://" ROOT "/a/three\r\n",
         nullptr, kOne},
        {"comment first", "# dragged\r\nfile://" ROOT "/a/one\r\n", nullptr, kOne},
        {"bare newlines", "\nfile://" ROOT "/a/one\nfile://" ROOT "/a/two", nullptr, kOne},
        {"web link first", "https://example.com/x\r\nfile://" ROOT "/a/one\r\n", nullptr, std::nullopt},
        {"empty list", "", nullptr, std::nullopt},
        {"text only", nullptr, ROOT "/a/one", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // A null `list` leaves the format unset, while "" sets it without any bytes.
        if (c.list)
            data.setData(QStringLiteral("text/uri-list"), QByteArray(c.list));
        if (c.text)
            data.setText(QString::fromUtf8(c.text));
        const auto path = FirstDroppedPath(data);
        ASSERT_EQ(path.has_value(), c.path.has_value());
        if (path) {
            EXPECT_EQ(path->native(), c.path->native());
        }
    }
}

TEST(FirstDroppedPathTest, ReadsUrlsSetAsUrls)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral(ROOT "/tmp/比較 する")),
                  QUrl::fromLocalFile(QStringLiteral(ROOT "/tmp/other"))});
    const auto path = FirstDroppedPath(data);
    ASSERT_TRUE(path.has_value());
#ifdef _WIN32
    EXPECT_EQ(path->native(), Path(u8"C:\\tmp\\比較 する").native());
#else
    EXPECT_EQ(path->native(), "/tmp/\xE6\xAF\x94\xE8\xBC\x83 \xE3\x81\x99\xE3\x82\x8B");
#endif
}

} // namespace
} // namespace kestrim
