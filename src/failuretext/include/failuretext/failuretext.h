#pragma once

#include "fs/failure.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrim {

/// The languages the program speaks. Every text below is UTF-8.
enum class Language {
    English,
    Japanese,
};

/// One text in each language: the program's words are written as pairs of
/// these, side by side.
struct Words {
    const char* japanese;
    /// Null where the program has no English words of its own for it.
    const char* english;

    /// The text in `language`.
    const char* in(Language language) const
    {
        return language == Language::Japanese ? japanese : english;
    }
};

/// What was being done when `step` failed: a phrase that FailedText() puts
/// into its sentence ("ディレクトリーの読み込み", "read the folder").
std::string_view StepText(Failure::Step step, Language language);

/// The program's own wording of `reason`, or null where it has none and the
/// system's own wording (`reason.message()`) is to be shown. Reasons are
/// told apart by their portable meaning (`std::errc`), so the text is the
/// same whichever system the code came from.
const char* OwnReasonText(const std::error_code& reason, Language language);

/// The sentence that says `operation` (a StepText(), or the caller's own
/// phrase in the same form) failed.
std::string FailedText(std::string_view operation, Language language);

/// What precedes the reason of a failure.
std::string_view ReasonHeading(Language language);

/// The sentence for a run of copies stopped (by a failure or a cancel) after
/// `copied` of `total` files, `same` of them found to be their targets
/// already (told only where there were some; see AlreadySameText).
std::string CopiesStoppedText(std::size_t copied, std::size_t total, Language language,
                              std::size_t same = 0);

/// The sentence for a run of copies that ran to its end, where it copied
/// `copied` files and `same` targets already were their sources.
std::string CopiesDoneText(std::size_t copied, std::size_t same, Language language);

/// What a sentence about copies says of `same` files whose targets already
/// were their sources, put before its full stop: 「（2 個は既に同じファイル
/// でした）」, " (2 already the same file)"; empty for none.
std::string AlreadySameText(std::size_t same, Language language);

/// The sentence for a run the user cancelled.
std::string_view CancelledText(Language language);

/// Whether the character `c` of a name shows as "?" where a person reads the
/// name (a terminal, a message box): a control character (C0, DEL, C1), which
/// could end a line or drive a terminal, or a bidirectional override or
/// isolate (U+202A to U+202E, U+2066 to U+2069), which could make a name read
/// in another order ("txt\u202Eexe.doc" as "txtcod.exe").
bool ShowsAsQuestionMark(char32_t c);

} // namespace kestrim
