#pragma once

#include "fs/failure.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrim {

/// The length of the valid UTF-8 sequence at the start of `bytes` (not
/// empty) and its code point in `c`, or 0 where none starts there (a stray
/// continuation byte, a sequence cut short, an overlong form, a surrogate,
/// past U+10FFFF). The program's one UTF-8 decoder for names' bytes, on
/// every platform: its own, since the Windows build has no ICU.
std::size_t DecodeUtf8(std::string_view bytes, char32_t& c);

/// Appends `c` as UTF-8; a surrogate as the three bytes it would take.
void AppendUtf8(std::string& bytes, char32_t c);

/// The characters of a name, whatever it holds, as the JSON the program
/// writes keeps them: on POSIX its UTF-8 decoded, each byte that is not part
/// of valid UTF-8 as the lone surrogate U+DC80 plus the byte (U+DC80 to
/// U+DCFF, as Python's os.fsdecode gives them); on Windows its UTF-16, a
/// lone surrogate as itself.
std::u32string NameCodePoints(const Path& name);

/// The name whose `NameCodePoints` are `points`: on POSIX U+DC80 to U+DCFF
/// are the bytes they stand for, any other lone surrogate the three bytes
/// it would take in UTF-8; on Windows UTF-16, lone surrogates as themselves.
/// Nothing where a point lies past U+10FFFF.
bool NameFromCodePoints(std::u32string_view points, Path& name);

} // namespace kestrim
