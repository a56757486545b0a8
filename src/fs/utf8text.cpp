/*
 * Turns a name into code points and back without losing names that are not valid text. The type of
 * the path's native string picks the overload of appendPoints and appendNative, and the byte forms
 * rest on DecodeUtf8 and AppendUtf8. What does not decode travels as a lone surrogate, which valid
 * text cannot contain.
 */
#include "fs/utf8text.h"


namespace kestrim {

// Answers the length of the first character, or 0 where it is not valid UTF-8; c may be
// overwritten even then. The bytes must not be empty.
std::size_t DecodeUtf8(std::string_view bytes, char32_t& c)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates (ED A0 80 gives 0xD800)
    // and values past the last code point (F4 90 80 80 gives 0x110000).
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// Does not check c: the caller keeps it at 0x10FFFF or below.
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

namespace {

// Bytes (POSIX). Both forms are built everywhere; a platform uses its own.
[[maybe_unused]] void appendPoints(std::u32string& points, std::string_view bytes)
{
    while (!bytes.empty()) {
        char32_t c;
        std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0) {
            // Such a byte is at least 0x80, so it lands in 0xDC80 to 0xDCFF: 0xFF becomes 0xDCFF.
            // Only this one byte is skipped, and decoding resumes at the next.
            c = 0xDC00 + static_cast<unsigned char>(bytes[0]);
            length = 1;
        }
        points += c;
        bytes.remove_prefix(length);
    }
}

// UTF-16 units (Windows).
[[maybe_unused]] void appendPoints(std::u32string& points, std::wstring_view units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t first = char32_t(units[i]);
        if (first >= 0xD800 && first <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            points += 0x10000 + ((first - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        } else {
            // An unpaired surrogate is kept as it is.
            points += first;
        }
    }
}

[[maybe_unused]] void appendNative(std::string& bytes, char32_t c)
{
    // Undoes the mapping of undecodable bytes: 0xDCFF becomes the byte 0xFF again.
    if (c >= 0xDC80 && c <= 0xDCFF)
        bytes += char(c - 0xDC00);
    else
        AppendUtf8(bytes, c);
}

[[maybe_unused]] void appendNative(std::wstring& units, char32_t c)
{
    if (c >= 0x10000) {
        units += wchar_t(0xD800 + ((c - 0x10000) >> 10));
        units += wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        units += wchar_t(c);
    }
}

} // namespace

std::u32string NameCodePoints(const Path& name)
{
    std::u32string points;
    points.reserve(name.native().size());
    appendPoints(points, name.native());
    return points;
}

bool NameFromCodePoints(std::u32string_view points, Path& name)
{
    Path::string_type native;
    native.reserve(points.size());
    for (const char32_t c : points) {
        // The name is assigned only after the loop, so a refusal leaves it unchanged.
        if (c > 0x10FFFF)
            return false;
        appendNative(native, c);
    }
    name = Path(std::move(native));
    return true;
}

} // namespace kestrim
