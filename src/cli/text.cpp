#include "text.h"

#include "platform.h"

namespace kestrim::cli {

void AppendUtf8(std::string& bytes, char32_t c)
{
    if (c < 0x80) {
        bytes += char(c);
    } else if (c < 0x800) {
        bytes += char(0xC0 | (c >> 6));
        bytes += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += char(0xE0 | (c >> 12));
        bytes += char(0x80 | ((c >> 6) & 0x3F));
        bytes += char(0x80 | (c & 0x3F));
    } else {
        bytes += char(0xF0 | (c >> 18));
        bytes += char(0x80 | ((c >> 12) & 0x3F));
        bytes += char(0x80 | ((c >> 6) & 0x3F));
        bytes += char(0x80 | (c & 0x3F));
    }
}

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
    std::string text(bytes);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return text;
}

bool Interrupted()
{
    return detail::interrupted.load();
}

CancelOnInterrupt::CancelOnInterrupt(std::atomic<bool>& cancelled)
{
    detail::cancelTarget.store(&cancelled);
    // Ctrl+C pressed before the run had a flag to set.
    if (detail::interrupted.load())
        cancelled.store(true);
}

CancelOnInterrupt::~CancelOnInterrupt()
{
    detail::cancelTarget.store(nullptr);
}

} // namespace kestrim::cli
