#pragma once

#include <cstddef>
#include <string_view>

namespace kestrim {

/// The length of the valid UTF-8 sequence at the start of `bytes` (not
/// empty) and its code point in `c`, or 0 where none starts there (a stray
/// continuation byte, a sequence cut short, an overlong form, a surrogate,
/// past U+10FFFF). The program's one UTF-8 decoder for names' bytes, on
/// every platform: its own, since the Windows build has no ICU.
std::size_t DecodeUtf8(std::string_view bytes, char32_t& c);

} // namespace kestrim
