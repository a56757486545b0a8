/*
 * Tests both directions between file URIs and native paths. `LocalPathFromUri` is driven by a
 * table for each platform plus refusals common to both; `localFileUrl` is tested by a round trip,
 * its encoded URL being read back with `LocalPathFromUri`, so a failure there can lie in either
 * function. The POSIX cases include bytes that are not UTF-8, which rules out carrying a path as
 * Unicode text on the way.
 */
#include "qtpath/nativetext.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrim {
namespace {

TEST(LocalPathFromUriTest, DecodesLocalFileUrisByteForByte)
{
    struct Case {
        const char* uri;
        std::optional<Path> path;
    };
    // An empty host and "localhost" both mean this machine. Another host becomes a UNC path on
    // Windows and is refused on POSIX. An escaped %23 belongs to the name, while a bare # starts a
    // fragment that is dropped: A#fragment gives A. %00 is refused, as a NUL would end the path
    // early in any system call.
    const Case cases[] = {
#ifdef _WIN32
        {"file:///C:/Users/u/A", Path("C:\\Users\\u\\A")},
        {"file://localhost/C:/Users/u/A", Path("C:\\Users\\u\\A")},
        {"FILE:///C:/Users/u/A", Path("C:\\Users\\u\\A")},
        {"file:/C:/Users/u/A", Path("C:\\Users\\u\\A")},
        {"  file:///C:/Users/u/A\r", Path("C:\\Users\\u\\A")},
        {"file:///C:/Users/u/My%20Folder", Path("C:\\Users\\u\\My Folder")},
        {"file:///C:/Users/u/%E6%AF%94%E8%BC%83", Path(u8"C:\\Users\\u\\比較")},
        // Outside the BMP: one character, two UTF-16 units.
        {"file:///C:/Users/u/%F0%A0%AE%B7", Path(u8"C:\\Users\\u\\𠮷")},
        {"file:///C:/Users/u/a%23b%3Bc", Path("C:\\Users\\u\\a#b;c")},
        {"file:///C:/Users/u/A#fragment", Path("C:\\Users\\u\\A")},
        // A folder shared by another machine: its UNC path.
        {"file://server/share/A", Path("\\\\server\\share\\A")},
        {"file:////server/share/A", Path("\\\\server\\share\\A")},
        {"file:C:/Users/u/A", std::nullopt},
        {"file:///C:/Users/u/a%00b", std::nullopt},
        {"C:/Users/u/A", std::nullopt},
#else
        {"file:///home/u/A", Path("/home/u/A")},
        {"file://localhost/home/u/A", Path("/home/u/A")},
        {"FILE:///home/u/A", Path("/home/u/A")},
        {"file:/home/u/A", Path("/home/u/A")},
        {"  file:///home/u/A\r", Path("/home/u/A")},
        {"file:///home/u/My%20Folder", Path("/home/u/My Folder")},
        {"file:///home/u/%E6%AF%94%E8%BC%83", Path("/home/u/\xE6\xAF\x94\xE8\xBC\x83")},
        // Shift-JIS bytes that are not valid UTF-8.
        {"file:///home/u/%82%A0%8A%BF", Path("/home/u/\x82\xA0\x8A\xBF")},
        {"file:///home/u/a%23b%3Fc", Path("/home/u/a#b?c")},
        {"file:///home/u/A#fragment", Path("/home/u/A")},
        {"file:///", Path("/")},
        {"file://elsewhere.example/home/u/A", std::nullopt},
        {"file:relative/A", std::nullopt},
        {"file:///home/u/a%00b", std::nullopt},
        {"/home/u/A", std::nullopt},
#endif
        {"https://example.com/A", std::nullopt},
        {"smb://server/share/A", std::nullopt},
        {"file://", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto path = LocalPathFromUri(QByteArrayView(c.uri));
        if (c.path) {
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(path->native(), c.path->native());
        } else {
            // The streamed part is evaluated only when the expectation fails, which is when `path`
            // holds a value, so `*path` is valid there.
            EXPECT_FALSE(path.has_value()) << test::nameText(*path);
        }
    }
}

TEST(LocalFileUrlTest, KeepsEveryByteAndComesBackThroughTheUriReading)
{
    // These names hold characters that mean something in a URL: unescaped, a # or ? would cut the
    // path short, and a % has to come back as itself.
    const Path paths[] = {
#ifdef _WIN32
        Path("C:\\Users\\u\\My Folder"), Path("\\\\server\\share\\A"), Path(u8"C:\\Users\\u\\比較 𠮷"),
        Path("C:\\Users\\u\\a#b;c%d"),
#else
        Path("/home/u/My Folder"), Path("//twice/leading"), Path("/home/u/\x82\xA0\x8A\xBF"),
        Path("/home/u/a#b?c%d"),
#endif
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(test::nameText(path));
        const QUrl url = localFileUrl(path);
        EXPECT_TRUE(url.host().isEmpty());
        const auto back = LocalPathFromUri(url.toEncoded());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->native(), path.native());
    }
}

} // namespace
} // namespace kestrim
