// What a name looks like where a person reads it on a terminal.
#include "text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrim::cli {
namespace {

// Pins both sides of the rule: controls and direction changes become one question mark per
// character, not per byte, so the two bytes of U+0085 give a single mark. Bytes outside valid
// UTF-8 are judged singly: 0x80 to 0x9F are replaced, 0xA0 and above stay. Hence E1 9B, cut short,
// keeps E1 and loses 9B, while E1 BA 9B is a whole character and stays.
TEST(ReadableText, ShowsEachControlAndDirectionChangeAsOneQuestionMark)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x7f" "b"
    // in one piece would read as \x7fb.
    const Case cases[] = {
        {"plain", "name.txt", "name.txt"},
        {"Japanese", "日本語のファイル.txt", "日本語のファイル.txt"},
        {"C0: line end, tab, escape", "a\nb\tc\x1b[31md", "a?b?c?[31md"},
        {"DEL", "a\x7f" "b", "a?b"},
        {"C1 as UTF-8: U+0085, U+009B (CSI)", "a\xc2\x85" "b\xc2\x9b" "31m", "a?b?31m"},
        {"U+00A0 and past it stay", "a\xc2\xa0\xc3\xa9", "a\xc2\xa0\xc3\xa9"},
        {"a lone 0x9B (CSI to a terminal reading bytes)", "a\x9b" "31m", "a?31m"},
        {"lone bytes 0x80 and 0x9F", "\x80x\x9f", "?x?"},
        {"0x9B inside a valid sequence: U+1E9B", "\xe1\xba\x9b", "\xe1\xba\x9b"},
        {"a sequence cut short before 0x9B", "\xe1\x9b", "\xe1?"},
        {"lone bytes from 0xA0 stay", "a\xa0\xff\xfe" "b", "a\xa0\xff\xfe" "b"},
        {"an overlong form: each byte alone", "\xc0\x9b", "\xc0?"},
        {"U+202E makes a name read backwards", "txt\xe2\x80\xae" "exe.doc", "txt?exe.doc"},
        {"U+202A to U+202D", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "????"},
        {"U+2066 to U+2069", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "????"},
        {"U+202F and U+206A beside them stay", "\xe2\x80\xaf\xe2\x81\xaa",
         "\xe2\x80\xaf\xe2\x81\xaa"},
        {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; EXPECT_EQ lets the later rows still run.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadableText(c.bytes), c.shown);
    }
}

} // namespace
} // namespace kestrim::cli
