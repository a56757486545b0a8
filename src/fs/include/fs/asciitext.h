#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace kestrim {

/// Whether every character of `text` is ASCII. Where characters are bytes,
/// eight at a time: most names are ASCII, and a folder's names are asked
/// about by the thousand.
template <class Char>
bool IsAsciiText(std::basic_string_view<Char> text)
{
    using Unit = std::make_unsigned_t<Char>;
    std::size_t i = 0;
    if constexpr (sizeof(Unit) == 1) {
        std::uint64_t bits = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            bits |= word;
        }
        if (bits & 0x8080808080808080u)
            return false;
    }
    Unit bits = 0;
    for (; i < text.size(); ++i)
        bits |= Unit(text[i]);
    return bits < 0x80;
}

} // namespace kestrim
