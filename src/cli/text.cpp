/*
 * Writes single code points as JSON string content, and turns raw name bytes into text fit for a
 * terminal. Neither part keeps state: one appends to the caller's string, the other eats its input
 * from the front and returns a new string.
 */
#include "text.h"

#include "failuretext/failuretext.h"

namespace kestrim::cli {

void AppendJsonCodePoint(std::string& json, char32_t c)
{
    const auto escaped = [&json](char32_t unit) {
        static const char kHex[] = "0123456789abcdef";
        json += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            json += kHex[(unit >> shift) & 0xF];
    };
    switch (c) {
    case '"': json += "\\\""; return;
    case '\\': json += "\\\\"; return;
    case '\b': json += "\\b"; return;
    case '\f': json += "\\f"; return;
    case '\n': json += "\\n"; return;
    case '\r': json += "\\r"; return;
    case '\t': json += "\\t"; return;
    }
    if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF))
        escaped(c);
    else
        AppendUtf8(json, c);
}

std::string ReadableText(std::string_view bytes)
{
    std::string text;
    // No step appends more bytes than it consumes, so this is room enough.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t c;
        std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0) {
            // A byte alone: the terminal decides what it shows, but one of
            // 0x80 to 0x9F is a C1 control to a terminal that reads bytes.
            const auto byte = static_cast<unsigned char>(bytes[0]);
            text += byte >= 0x80 && byte <= 0x9F ? '?' : char(byte);
            length = 1;
        } else if (ShowsAsQuestionMark(c)) {
            text += '?';
        } else {
            text.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return text;
}

} // namespace kestrim::cli
