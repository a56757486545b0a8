#pragma once

// Texts the platforms and the command share.

#include <string>
#include <string_view>

namespace kestrim::cli {

/// Appends the UTF-8 of the code point `c` to `bytes`; a surrogate takes the
/// three bytes it would take were it a character.
void AppendUtf8(std::string& bytes, char32_t c);

/// Appends the code point `c` to `json` as a JSON string holds it: quotes,
/// backslashes and control characters escaped, a surrogate (which UTF-8
/// cannot carry) as `\uXXXX`, anything else as its UTF-8.
void AppendJsonCodePoint(std::string& json, char32_t c);

/// `bytes` for a person to read on a terminal: each control character
/// (a line end, an escape) shown as "?", so that one name stays on one line
/// and cannot drive the terminal.
std::string ReadableText(std::string_view bytes);

} // namespace kestrim::cli
