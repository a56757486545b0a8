#pragma once

// Texts the platforms and the command share.

#include "failuretext/failuretext.h"
#include "fs/utf8text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrim::cli {

/// The words of the command line itself, beside those of failures, as text
/// to be joined.
inline std::string Say(const Words& words, Language language)
{
    return words.in(language);
}

/// Appends the code point `c` to `json` as a JSON string holds it: quotes,
/// backslashes and control characters escaped, a surrogate (which UTF-8
/// cannot carry) as `\uXXXX`, anything else as its UTF-8.
void AppendJsonCodePoint(std::string& json, char32_t c);

/// `bytes` for a person to read on a terminal: each character that
/// ShowsAsQuestionMark() (a line end, an escape, a C1 control, a
/// bidirectional override) as one "?", so that one name stays on one line,
/// reads in its own order and cannot drive the terminal. A byte that is not
/// part of valid UTF-8 stays as it is, unless it is one of 0x80 to 0x9F,
/// which a terminal that reads bytes alone takes for a C1 control: each such
/// byte is a "?" too.
std::string ReadableText(std::string_view bytes);

} // namespace kestrim::cli
