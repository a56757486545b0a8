#include "pathentry/droppedpaths.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <optional>
#include <string>

namespace kestrim {
namespace {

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
