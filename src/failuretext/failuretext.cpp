/*
 * Turns failed steps, error codes and copy counts into Japanese or English text. A failure is told
 * in parts: StepText gives the phrase that FailedText sets into its sentence, ReasonHeading leads
 * in the reason, and OwnReasonText words that reason or returns null. The two sentences about
 * copies share AlreadySameText for their bracketed note. No state is kept, and whatever is
 * returned as a view or pointer is a string literal, so it outlives the call.
 */
#include "failuretext/failuretext.h"

#include <cerrno>

namespace kestrim {

namespace {

// The Japanese phrases are nouns and the English ones bare verbs, because FailedText appends
// "に失敗しました。" to the one and puts "Could not " before the other. A new phrase must keep that form
// in both languages.
Words stepWords(Failure::Step step)
{
    using Step = Failure::Step;
    // There is no default label, so a compiler that checks switches over enums can point out a
    // step added without words. None, and a value outside the enum, get the general phrase after
    // the switch.
    switch (step) {
    case Step::ReadFolder: return {"ディレクトリーの読み込み", "read the folder"};
    case Step::LookUp: return {"ファイルの確認", "look up the file"};
    case Step::CheckFolder: return {"フォルダーの確認", "check the folder"};
    case Step::MakeFolder: return {"フォルダーの作成", "make the folder"};
    case Step::FindInOther: return {"比較中のファイルの確認", "look up the file in the other folder"};
    case Step::ReadSize: return {"比較中のファイルサイズの取得", "read the size of the file"};
    case Step::ReadContents: return {"比較中のファイルの内容の読み込み", "read the contents of the file"};
    case Step::ReadSource: return {"コピー元のファイルの読み込み", "read the source of the copy"};
    case Step::WriteTarget: return {"コピー先のファイルの書き込み", "write the copy"};
    case Step::None: break;
    }
    return {"処理", "finish the operation"};
}

struct Reason {
    std::errc condition;
    Words words;
};

// In the order they are tried; the first whose meaning matches answers. The
// system words these well in English, so only Japanese is the program's own.
const Reason kReasons[] = {
    {std::errc::no_such_file_or_directory, {"ファイルまたはフォルダーが見つかりません。", nullptr}},
    {std::errc::not_a_directory, {"フォルダーではありません。", nullptr}},
    {std::errc::is_a_directory, {"フォルダーです。ファイルではありません。", nullptr}},
    {std::errc::permission_denied, {"アクセスが拒否されました。", nullptr}},
    {std::errc::operation_not_permitted, {"アクセスが拒否されました。", nullptr}},
    {std::errc::no_space_on_device, {"ディスクの空き容量が足りません。", nullptr}},
    {std::errc::read_only_file_system, {"読み取り専用のドライブです。", nullptr}},
    {std::errc::file_exists, {"同じ名前のものが既にあります。", nullptr}},
    {std::errc::filename_too_long, {"パスまたはファイル名が長すぎます。", nullptr}},
    {std::errc::too_many_symbolic_link_levels, {"シンボリックリンクが循環しています。", nullptr}},
    {std::errc::io_error, {"入出力エラーが発生しました。", nullptr}},
    {std::errc::device_or_resource_busy, {"ファイルが使用中です。", nullptr}},
    {std::errc::too_many_files_open, {"開いているファイルが多すぎます。", nullptr}},
    {std::errc::too_many_files_open_in_system, {"開いているファイルが多すぎます。", nullptr}},
    {std::errc::not_enough_memory, {"メモリが足りません。", nullptr}},
    {std::errc::file_too_large, {"ファイルが大きすぎます。", nullptr}},
    {std::errc::invalid_argument, {"無効な引数です。", nullptr}},
};

} // namespace

std::string_view StepText(Failure::Step step, Language language)
{
    // Both words of each pair in stepWords must be non-null: a string_view cannot be built from a
    // null pointer.
    return stepWords(step).in(language);
}

// Tries the program's own codes first, then the portable conditions. For an own code whose English
// is null, English callers get null at once, which tells them to show `reason.message()`.
const char* OwnReasonText(const std::error_code& reason, Language language)
{
    // The program's own failures have English words of their own already.
    if (reason == FileErrc::NotRegularFile)
        return Words{"通常のファイルではありません（パイプ、ソケットまたはデバイスです）。", nullptr}.in(language);
    if (reason == FileErrc::SourceChanged)
        return Words{"コピー中に元のファイルが変更されました。コピーは行われていません。", nullptr}.in(language);
    if (reason == FileErrc::SameNameAlreadyCopied)
        return Words{"コピー先のフォルダーが同じ名前とみなすファイル (大文字と小文字や文字の合成だけが違う名前) を、"
                     "このコピーで既にコピーしました。そのファイルは置き換えていません。",
                     nullptr}.in(language);
    if (reason == FileErrc::LinkInPlaceOfFolder)
        return Words{"フォルダーがあるはずの場所にリンクがあります。リンクの先には書き込みません。", nullptr}.in(language);
    if (reason == FileErrc::LinkInPlaceOfFolderToRead)
        return Words{"フォルダーがあるはずの場所にリンクがあります。リンクの先は読みません。", nullptr}.in(language);
    if (reason == FileErrc::FolderBecameLink)
        return Words{"比較している間にフォルダーがリンクに変わりました。", nullptr}.in(language);
    // Unlike the pairs above, this one has English words, so they replace the code's own message
    // for English callers too.
    if (reason == FileErrc::LinkWhereFolderGoes)
        return Words{"フォルダーを作る場所にリンクがあります。",
                     "A link stands where the folder is to be made."}.in(language);
    if (reason == FileErrc::TargetTakesTwoSourcesForOne)
        return Words{"コピー先のフォルダーは、コピー元のこの 2 つの名前 (大文字と小文字や文字の合成だけが違う名前) を"
                     "同じ名前とみなします。一方を他方で置き換えないよう、コピーしていません。",
                     "The target folder takes these two names of the source (they differ only "
                     "in case or composition) for one; neither was copied over the other."}
            .in(language);
    if (reason == FileErrc::ListingWithoutHashes)
        return Words{"保存した一覧にはファイルの内容のハッシュがありません（内容を比較せずに保存した一覧です）。",
                     nullptr}.in(language);
    if (reason == FileErrc::ListingNotRecursive)
        return Words{"保存した一覧にはフォルダーの直下のファイルしかありません（サブフォルダーを含めずに保存した一覧です）。",
                     nullptr}.in(language);
    // The table below holds no English, so other languages stop here with null.
    if (language != Language::Japanese)
        return nullptr;
#ifdef EDQUOT
    // A quota has no portable meaning of its own.
    if (reason.category() == std::generic_category() && reason.value() == EDQUOT)
        return "ディスクの使用量の上限に達しました。";
#endif
    for (const Reason& known : kReasons) {
        // Comparing a code with a std::errc asks the code's category whether the two are
        // equivalent, so a system's own number matches without being listed.
        if (reason == known.condition)
            return known.words.japanese;
    }
    return nullptr;
}

std::string FailedText(std::string_view operation, Language language)
{
    // With StepText's phrase for ReadFolder this gives "Could not read the folder." in English.
    if (language == Language::Japanese)
        return std::string(operation) + "に失敗しました。";
    return "Could not " + std::string(operation) + ".";
}

std::string_view ReasonHeading(Language language)
{
    return Words{"理由: ", "Reason: "}.in(language);
}

// For 3 copied of 10 with 2 the same: "Stopped after copying 3 of 10 files (2 already the same
// file)." Japanese names the total first.
std::string CopiesStoppedText(std::size_t copied, std::size_t total, Language language,
                              std::size_t same)
{
    if (language == Language::Japanese) {
        return std::to_string(total) + " 個中 " + std::to_string(copied) +
               " 個のファイルをコピーしたところで中止しました" + AlreadySameText(same, language) +
               "。";
    }
    // The plural follows the total, not the number copied: "0 of 1 file".
    return "Stopped after copying " + std::to_string(copied) + " of " + std::to_string(total) +
           (total == 1 ? " file" : " files") + AlreadySameText(same, language) + ".";
}

std::string CopiesDoneText(std::size_t copied, std::size_t same, Language language)
{
    if (language == Language::Japanese)
        return std::to_string(copied) + " 個のファイルをコピーしました" +
               AlreadySameText(same, language) + "。";
    // Here the plural follows `copied`, so none copied reads "0 files".
    return "Copied " + std::to_string(copied) + (copied == 1 ? " file" : " files") +
           AlreadySameText(same, language) + ".";
}

std::string AlreadySameText(std::size_t same, Language language)
{
    if (same == 0)
        return {};
    if (language == Language::Japanese)
        return "（" + std::to_string(same) + " 個は既に同じファイルでした）";
    // The English note brings its own leading space, so callers add none and an empty note leaves
    // no gap before the full stop.
    return " (" + std::to_string(same) + " already the same file)";
}

std::string_view CancelledText(Language language)
{
    return Words{"中止しました。", "Cancelled."}.in(language);
}

// Takes a whole code point, so UTF-8 must be decoded first: "あ" is the bytes E3 81 82, and its
// last two, taken singly, would fall in the C1 range.
bool ShowsAsQuestionMark(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace kestrim
