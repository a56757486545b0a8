#include "pathentry/droppedpaths.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <optional>
#include <string>

namespace kestrim {
namespace {

TEST(LocalPathFromUriTest, DecodesLocalFileUrisByteForByte)
{
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///home/u/A", "/home/u/A"},
        {"file://localhost/home/u/A", "/home/u/A"},
        {"FILE:///home/u/A", "/home/u/A"},
        {"file:/home/u/A", "/home/u/A"},
        {"  file:///home/u/A\r", "/home/u/A"},
        {"file:///home/u/My%20Folder", "/home/u/My Folder"},
        {"file:///home/u/%E6%AF%94%E8%BC%83", "/home/u/\xE6\xAF\x94\xE8\xBC\x83"},
        // Shift-JIS bytes that are not valid UTF-8.
        {"file:///home/u/%82%A0%8A%BF", "/home/u/\x82\xA0\x8A\xBF"},
        {"file:///home/u/a%23b%3Fc", "/home/u/a#b?c"},
        {"file:///home/u/A#fragment", "/home/u/A"},
        {"file:///", "/"},
        {"file://elsewhere.example/home/u/A", std::nullopt},
        {"https://example.com/A", std::nullopt},
        {"smb://server/share/A", std::nullopt},
        {"file:relative/A", std::nullopt},
        {"file://", std::nullopt},
        {"file:///home/u/a%00b", std::nullopt},
        {"/home/u/A", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto path = LocalPathFromUri(QByteArrayView(c.uri));
        if (c.path) {
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(path->native(), *c.path);
        } else {
            EXPECT_FALSE(path.has_value()) << path->native();
        }
    }
}

TEST(FirstDroppedPathTest, TakesTheFirstItemOfAFileList)
{
    struct Case {
        const char* name;
        const char* list; // null: no file list at all
        const char* text;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"three items", "file:///a/one\r\nfile:///a/two\r\nfile:///a/three\r\n", nullptr, "/a/one"},
        {"comment first", "# dragged\r\nfile:///a/one\r\n", nullptr, "/a/one"},
        {"bare newlines", "\nfile:///a/one\nfile:///a/two", nullptr, "/a/one"},
        {"web link first", "https://example.com/x\r\nfile:///a/one\r\n", nullptr, std::nullopt},
        {"empty list", "", nullptr, std::nullopt},
        {"text only", nullptr, "/a/one", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (c.list)
            data.setData(QStringLiteral("text/uri-list"), QByteArray(c.list));
        if (c.text)
            data.setText(QString::fromUtf8(c.text));
        const auto path = FirstDroppedPath(data);
        ASSERT_EQ(path.has_value(), c.path.has_value());
        if (path) {
            EXPECT_EQ(path->native(), *c.path);
        }
    }
}

TEST(FirstDroppedPathTest, ReadsUrlsSetAsUrls)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/比較 する")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/other"))});
    const auto path = FirstDroppedPath(data);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->native(), "/tmp/\xE6\xAF\x94\xE8\xBC\x83 \xE3\x81\x99\xE3\x82\x8B");
}

} // namespace
} // namespace kestrim
