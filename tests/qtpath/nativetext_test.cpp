#include "qtpath/nativetext.h"

#include <gtest/gtest.h>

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

TEST(LocalFileUrlTest, KeepsEveryByteAndComesBackThroughTheUriReading)
{
    const std::string paths[] = {"/home/u/My Folder", "//twice/leading", "/home/u/\x82\xA0\x8A\xBF",
                                 "/home/u/a#b?c%d"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const QUrl url = localFileUrl(Path(path));
        EXPECT_TRUE(url.host().isEmpty());
        const auto back = LocalPathFromUri(url.toEncoded());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->native(), path);
    }
}

} // namespace
} // namespace kestrim
