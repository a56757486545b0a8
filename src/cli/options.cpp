/*
 * Turns the command line into an Options value and builds the usage text, both from one table of
 * rules, so an option added there is parsed and documented together. Parsing goes left to right: a
 * flag sets its member, an option with a value hands the next argument to its take function, and
 * other arguments are folders. Combinations are judged once the whole line is read, and exclusion
 * patterns are gathered and compiled last. A refusal travels up as an empty result, with the
 * message in `wrong` in the user's language.
 */
#include "options.h"

#include "platform.h"
#include "text.h"

#include "kestrimversion.h"
#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrim::cli {

namespace {

// The usage line and what the command does, in the user's language; the
// options, named in English, are told in English.
const Words kUsageHead = {
    R"(使い方: kestrim-compare [-r] [--times] [--content] [--threads N]
                        [--details] [--report FILE]
                        [--exclude PATTERN]... [--exclude-from FILE]...
                        [--exclude-common]
                        [--json | --list WHICH [-0]] [--copy-to DIR] FOLDER_A FOLDER_B
       kestrim-compare --save-listing FILE [-r] [--content] [--threads N] FOLDER

FOLDER_A と FOLDER_B の直下のファイルを、ウィンドウと同じく名前とサイズで比較
します。A のフォルダー以外のすべてのファイルを B の通常のファイル（隠しファイル
と特殊なファイルを除く）と比べ、4 つの数と、違うファイル、Aだけに在るファイル、
Bだけに在るファイルの名前を書き出します。-r ではサブフォルダーも比較し、
--content ではファイルの内容も比較します。FOLDER_A と FOLDER_B のどちらも、
保存した一覧のファイルでもかまいません。
--save-listing では FOLDER の一覧（各ファイルの種類、サイズ、更新日時、--content
では SHA-256）を FILE に保存します。
)",
    R"(Usage: kestrim-compare [-r] [--times] [--content] [--threads N]
                       [--details] [--report FILE]
                       [--exclude PATTERN]... [--exclude-from FILE]...
                       [--exclude-common]
                       [--json | --list WHICH [-0]] [--copy-to DIR] FOLDER_A FOLDER_B
       kestrim-compare --save-listing FILE [-r] [--content] [--threads N] FOLDER

Compares the files directly inside FOLDER_A and FOLDER_B by name and size, as
the window does: every file of A that is not a folder against the plain files
of B (neither hidden nor special). Writes the four counts and the names of the
differing files and of the files only in A and only in B. With -r, the
subfolders too; with --content, the contents too. Either of FOLDER_A and
FOLDER_B may be a saved listing file instead of a folder.
With --save-listing, saves the listing of FOLDER in FILE instead: each
entry's kind, size and last-modified time, and with --content its SHA-256.
)"};

const char kUsageNotes[] = R"(
Patterns (--exclude, --exclude-from, --exclude-common) leave files and
folders out on both sides alike: "*" is any run of characters within a name,
"?" one character, "[abc]" or "[a-z]" one of a set, "[!abc]" one not in it,
and "**" as a whole part of a path any number of folders ("docs/**/*.tmp").
A pattern ending with "/" matches folders only ("node_modules/"); one with a
"/" elsewhere matches the path from the top of FOLDER_A or FOLDER_B
("build/*.o", "/build"); any other matches a name at any depth ("*.tmp",
"Thumbs.db"). Names match however their characters are composed; case is
ignored on Windows only. An excluded file is in no list and never copied; an
excluded folder is not read at all. The report counts what was left out (A's
and B's each, a folder once), as does --json ("excluded"). --exclude-common
adds: Thumbs.db ehthumbs.db desktop.ini .DS_Store ._* ~$* .git/ .svn/ .hg/
$RECYCLE.BIN/ "System Volume Information/" .Trash-*/ .Spotlight-V100/
.fseventsd/ __MACOSX/.
A saved listing (a file, where a folder would be) stands for the folder it
was saved from, with every option as for a folder: A's side lists all of its
files that are not folders, B's its plain visible files; a name is in both
where any file stands at it on the other side. Its names are found by the
case rule of the file system it was saved on; a folder's by its own file
system. Sizes and times are the listing's, times compared at the coarser of
the two sides' resolutions. With --content a pair is the same when both
SHA-256 are equal (a link that leads nowhere never is): a folder's file is
read and hashed only where the pair is still equal by size (and time). A
listing saved without --content cannot be compared with --content, nor one
saved without -r with -r; --copy-to needs A to be a folder. Two listings may
be compared with each other.
Names are written as their own bytes; on Windows, which names files in
UTF-16, as UTF-8. The report and the messages show each control character of
a name (C0, DEL, C1, and a byte 0x80 to 0x9F that is not UTF-8) and each
bidirectional override or isolate as "?"; --list and --json keep every name
whole. Messages are in Japanese when LC_ALL, LC_MESSAGES or LANG (the first
one set) begins with "ja", or on Windows, where none is set, when Windows
speaks Japanese.

Saved listings (--save-listing) are JSON Lines in UTF-8, not compressed (the
hashes, random bytes, would keep a million entries above 60 MB however
compressed; plain, the file reads in grep, jq and editors): a header line
{"kestrim_listing": 2, "folder", "recursive", "hashed", "made_ns", "case"
("ignored" or "kept"), "time_resolution_ns"}, then one line per
entry, a folder's files and folders before its subfolders' entries: {"path"
(relative, "/" between its parts, bytes of a name that are not UTF-8 as for
--json), "kind" ("file", "folder" or "special"), "size", "mtime_ns",
"hidden" (where the file system marks it so) and "sha256" (with --content,
for each plain file)}, and last {"entries"} (how many lines it follows;
listings of version 1 gave it in the header, and are read too). A listing
that is cut short, of another version or
corrupt, or that names a path with "." or "..", an empty part (an absolute
path) or a NUL (on Windows a "\" or ":" within a name too), is refused with
a message naming the file and the line. Saving a listing ends with 0, or 2
on a failure.

Exit status: 0 when both folders hold the same files, 1 when a file is only
in one of them or differs, 2 on a failure. With --copy-to, once every
differing file is copied, the status is still the comparison's: 0 when there
was nothing to copy, 1 when the folders differed (a copy that went well
ends with 1); 2 when the comparison or a copy failed. Stopped by a signal,
128 plus its number, the temporary file of a copy removed: 130 for Ctrl+C,
143 for SIGTERM, 129 for SIGHUP (and on Windows for the console closed). A
report that cannot be written to stdout (a full disk, a pipe closed early)
is told on stderr unless the reader closed the pipe, and is a failure (2),
except with --copy-to, where the copy is the job: the status stays as above.
)";

// What is wrong with a command line.
const Words kNeedsValue = {" の後に値が必要です。", " needs a value"};
// The bounds are written out here and in the help of --threads, apart from the test in
// takeThreads; a new limit has to be changed in all three.
const Words kThreadsWrong = {"--threads には 1 から 256 までの数を指定してください。",
                             "--threads takes a number from 1 to 256"};
const Words kListWrong = {
    "--list には differing、only-a、both、only-b のどれかを指定してください。",
    "--list takes differing, only-a, both or only-b"};
const Words kCopyToEmpty = {"--copy-to にはフォルダーを指定してください。",
                            "--copy-to needs a folder"};
const Words kReportWrong = {
    "--report のファイル名は .csv、.html、.htm のどれかで終わるようにしてください。",
    "--report takes a file name ending in .csv, .html or .htm"};
const Words kUnknownOption = {"不明なオプションです: ", "unknown option "};
const Words kJsonWithList = {"--json と --list は一緒に使えません。",
                             "--json and --list exclude each other"};
const Words kNulWithoutList = {"-0 は --list と一緒に使います。", "-0 goes with --list"};
const Words kTwoFolders = {"フォルダーを 2 つ、A と B を指定してください。",
                           "two folders are needed, A and B"};
const Words kSaveListingEmpty = {"--save-listing には保存するファイルを指定してください。",
                                 "--save-listing needs a file"};
const Words kOneFolder = {"--save-listing では一覧にするフォルダーを 1 つ指定してください。",
                          "--save-listing lists one folder"};
const Words kNotWithSaveListing = {
    "--save-listing と一緒に使えるのは -r、--content、--threads だけです。",
    "--save-listing goes with -r, --content and --threads only"};

// The message is put together from parts: this text, the pattern in quotation marks, then one of
// the reasons below, as in: cannot read the pattern "[ab" (a [ without its ]). The spaces at the
// ends of the English parts are what separates them.
const Words kPatternWrong = {"除外するパターンを読めません: ", "cannot read the pattern "};
const Words kUnclosedSet = {"（[ を閉じる ] がありません）", " (a [ without its ])"};
const Words kEmptyPattern = {"（空のパターンです）", " (an empty pattern)"};
const Words kNotText = {"（UTF-8 の文字ではありません）", " (not UTF-8 text)"};
const Words kExcludeFromWrong = {"--exclude-from のファイルを読めません: ",
                                 "cannot read the --exclude-from file "};

// An argument as plain text, for options: every option is ASCII.
std::string optionText(const Path& argument)
{
    // A unit that is zero or outside ASCII becomes 0x7F, which is in no option name and is no
    // digit, so such an argument cannot be mistaken for an option. The result is for matching
    // only; messages and stored values use the argument itself.
    std::string text;
    for (const auto unit : argument.native()) {
        // Where char is signed, the byte 0xC3 would be negative and pass a plain "< 0x80" test; as
        // unsigned it is 195 and is replaced.
        const auto code = std::make_unsigned_t<Path::value_type>(unit);
        text += code > 0 && code < 0x80 ? char(code) : '\x7F';
    }
    return text;
}

// What every option of the command line is, how it is written in the usage
// and how it sets the options; the usage and the parsing both read it.
struct OptionRule {
    /// "-r, --recursive": the names that mean it, parted by ", ".
    const char* names;
    /// What follows it, as the usage names it ("N"), or none.
    const char* value;
    /// What it does, wrapped for the usage: lines after the first are
    /// indented to its column.
    const char* help;
    /// Takes it: a flag sets its member; an option with a value reads it
    /// and answers why it is wrong, or nothing.
    bool Options::*flag;
    // Each row sets exactly one of `flag` and `take`, and the parser calls `take` without a test
    // when `flag` is null. A row with neither would call through a null pointer.
    std::optional<Words> (*take)(const Path& value, Options& options);
};

// Reads plain decimal digits, so a sign, a space or a hexadecimal prefix is refused, while leading
// zeros are accepted: "007" gives 7.
std::optional<Words> takeThreads(const Path& value, Options& options)
{
    const std::string digits = optionText(value);
    unsigned threads = 0;
    // Once the number is above 256 or a character is no digit, it becomes 1000 and stays there,
    // since 1000 fails the "<= 256" test for each character that follows. "12x" goes 1, 12, 1000;
    // "99999" goes 9, 99, 999, 1000, 1000. The value therefore stays small however long the
    // argument is, and cannot wrap round into the accepted range.
    for (const char c : digits)
        threads = c >= '0' && c <= '9' && threads <= 256 ? threads * 10 + unsigned(c - '0') : 1000;
    if (digits.empty() || threads < 1 || threads > 256)
        return kThreadsWrong;
    options.threads = threads;
    return std::nullopt;
}

// The name has to match whole and in lower case. Given twice, --list keeps the later choice, as
// the member is simply overwritten.
std::optional<Words> takeList(const Path& value, Options& options)
{
    const std::string name = optionText(value);
    constexpr std::pair<const char*, Which> kLists[] = {{"differing", Which::Differing},
                                                        {"only-a", Which::OnlyA},
                                                        {"both", Which::Both},
                                                        {"only-b", Which::OnlyB}};
    for (const auto& [text, which] : kLists) {
        if (name == text) {
            options.list = which;
            return std::nullopt;
        }
    }
    return kListWrong;
}

// An empty argument, such as an unset variable in quotes, is refused here. Whether the folder
// exists is not asked at this point.
std::optional<Words> takeCopyTo(const Path& value, Options& options)
{
    if (value.empty())
        return kCopyToEmpty;
    options.copyTo = value;
    return std::nullopt;
}

std::optional<Words> takeReport(const Path& value, Options& options)
{
    // The format is asked for just to refuse a name with no known ending while the command line is
    // still being read, before any comparison; only the path is stored.
    if (!ReportFormatFor(value))
        return kReportWrong;
    options.report = value;
    return std::nullopt;
}

std::optional<Words> takeSaveListing(const Path& value, Options& options)
{
    if (value.empty())
        return kSaveListingEmpty;
    options.saveListing = value;
    return std::nullopt;
}

// Patterns add up over repeated options instead of replacing one another. The text is kept as
// bytes and not judged here: a malformed or empty pattern is reported by compilePatterns, after
// the rest of the line has been checked.
std::optional<Words> takeExclude(const Path& value, Options& options)
{
    options.exclude.push_back(NameBytes(value));
    return std::nullopt;
}

// Only the path is kept. The file is opened in compilePatterns, so a command line refused for
// another reason, or one asking for --help, does not touch it.
std::optional<Words> takeExcludeFrom(const Path& value, Options& options)
{
    options.excludeFrom.push_back(value);
    return std::nullopt;
}

// Whether `text` is all UTF-8.
bool isUtf8(std::string_view text)
{
    // DecodeUtf8 answers how many bytes the first character takes, and 0 is taken as malformed
    // input. The decoded character in `c` is not used. Empty text passes.
    for (char32_t c = 0; !text.empty();) {
        const std::size_t length = DecodeUtf8(text, c);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

// The patterns of a file, one a line (UTF-8, a byte order mark first
// skipped), blank lines and lines that begin with "#" aside; or why it
// cannot be read, in `wrong`.
std::optional<std::vector<std::string>> patternsOf(const Path& file, Language language,
                                                   std::string& wrong)
{
    // Sets `wrong` and yields the empty result in one step, so each failure below can be returned
    // directly. `why` brings its own leading space or bracket.
    const auto fail = [&](const std::string& why) {
        wrong = Say(kExcludeFromWrong, language) + ReadableText(NameBytes(file)) + why;
        return std::nullopt;
    };
    // Cleared first, so that an error left by an earlier call is not reported as the reason this
    // file could not be opened.
    errno = 0;
    // Binary mode hands over the bytes as they are on every platform, which is why carriage
    // returns are dealt with below.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream whole;
    // Inserting an empty file sets the fail state of `whole`, not of `in`. The test below looks at
    // `in`, so an empty file is accepted and gives no patterns.
    if (in)
        whole << in.rdbuf();
    if (!in || in.bad()) {
        // The stream does not promise to set errno; a general input/output error stands in when it
        // is still 0, as the message for 0 would speak of success.
        const int error = errno != 0 ? errno : EIO;
        return fail(" (" + std::generic_category().message(error) + ")");
    }
    std::string text = whole.str();
    // Left in place, the mark would become part of the first pattern, or hide the "#" of a comment
    // on the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    // The whole file is checked before it is split, so one malformed byte refuses it even when it
    // stands in a comment line.
    if (!isUtf8(text))
        return fail(Say(kNotText, language));
    std::vector<std::string> patterns;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Lines of a file with CR LF endings still carry the CR after getline; kept, "*.tmp" would
        // ask for names that end in a carriage return. One CR is removed.
        if (line.ends_with('\r'))
            line.pop_back();
        // A line of spaces and tabs counts as blank, but spaces around a pattern are kept as part
        // of it. "#" begins a comment only in the first column: " # old" is taken as a pattern.
        if (line.find_first_not_of(" \t") == std::string::npos || line.starts_with('#'))
            continue;
        patterns.push_back(std::move(line));
    }
    return patterns;
}

// Compiles the patterns the options give, or says why one cannot be read.
bool compilePatterns(Options& options, Language language, std::string& wrong)
{
    // The order is fixed whatever the order on the command line: the common patterns, then those
    // of the files in the order given, then those of --exclude.
    std::vector<std::string> patterns;
    if (options.excludeCommon)
        patterns = CommonExclusions();
    for (const Path& file : options.excludeFrom) {
        // On failure patternsOf has already written the message, so `wrong` is passed on as it is.
        const auto more = patternsOf(file, language, wrong);
        if (!more)
            return false;
        patterns.insert(patterns.end(), more->begin(), more->end());
    }
    patterns.insert(patterns.end(), options.exclude.begin(), options.exclude.end());
    // Without patterns `exclusions` keeps its initial value, and success is still reported. A file
    // of nothing but comments ends here too; --exclude "" does not, as its empty pattern is an
    // element of the list.
    if (patterns.empty())
        return true;
    PatternError error;
    // compile fills `error` while the argument is evaluated, so it has to be tested before the
    // result is stored in the options; a refused set of patterns does not reach them.
    auto compiled = std::make_shared<const Exclusions>(Exclusions::compile(patterns, error));
    if (error) {
        const bool japanese = language == Language::Japanese;
        wrong = Say(kPatternWrong, language) + (japanese ? "「" : "\"")
            + ReadableText(error.pattern) + (japanese ? "」" : "\"") + Say(error.problem == PatternProblem::UnclosedSet ? kUnclosedSet
                      : error.problem == PatternProblem::Empty ? kEmptyPattern
                                                               : kNotText,
                  language);
        return false;
    }
    options.exclusions = std::move(compiled);
    return true;
}

// In the order the usage tells them.
const OptionRule kOptionRules[] = {
    {"-r, --recursive", nullptr,
     "compare the subfolders too, at every depth: a\n"
     "subfolder on one side alone gives every file beneath it to\n"
     "that side's list; links to folders are not followed, and\n"
     "empty folders are in no list; names are paths relative to\n"
     "FOLDER_A (to FOLDER_B for only-b), and --copy-to writes\n"
     "under them; a --copy-to folder inside either folder (other\n"
     "than FOLDER_B) is left out on both sides",
     &Options::recursive, nullptr},
    {"--times", nullptr, "also compare last-modified times (to two seconds on FAT)",
     &Options::times, nullptr},
    {"--content", nullptr,
     "also compare the contents, byte for byte, of the files\n"
     "found in both folders whose sizes (and with --times, times)\n"
     "are equal; a file on one side only, a pair of other sizes,\n"
     "an empty pair and a special file are never read. A pair\n"
     "not read is the same only where both are empty files or\n"
     "special entries alike (two FIFOs, two sockets, two devices\n"
     "of one number, two links that lead nowhere with one text);\n"
     "a file that changes while it is read counts as differing",
     &Options::content, nullptr},
    {"--threads", "N",
     "use N threads in all (1 to 256), this program's own first\n"
     "thread among them, for everything the run does at once\n"
     "(the folders read, the lookups, the contents compared), and\n"
     "make N lookups at once from the start; otherwise the run uses\n"
     "up to 64 threads, starts with one thread a folder and adds\n"
     "threads while lookups are slow; 1 starts no thread at all",
     nullptr, takeThreads},
    {"--exclude", "PATTERN",
     "leave out the files and folders PATTERN matches, on both\n"
     "sides (see Patterns below); may be given again",
     nullptr, takeExclude},
    {"--exclude-from", "FILE",
     "leave out what the patterns of FILE match: one a line, in\n"
     "UTF-8; blank lines and lines that begin with # are skipped",
     nullptr, takeExcludeFrom},
    {"--exclude-common", nullptr,
     "leave out what systems and programs leave behind\n"
     "(Thumbs.db, .DS_Store, .git/ and the like; see below)",
     &Options::excludeCommon, nullptr},
    {"--json", nullptr,
     "write one JSON object instead: \"a\", \"b\", \"times\", and the\n"
     "arrays \"differing\", \"only_in_a\", \"in_both\" and \"only_in_b\"\n"
     "(and \"recursive\" with -r, \"content\" with --content,\n"
     "\"copied\" with --copy-to, \"already_same\" when some targets\n"
     "already were their sources, \"excluded\" with patterns:\n"
     "{\"files\": N, \"folders\": N}); a byte of a name that is not\n"
     "UTF-8 is the lone surrogate U+DC80 + byte, which Python's\n"
     "os.fsencode turns back into the name's bytes",
     &Options::json, nullptr},
    {"--list", "WHICH",
     "write only the names of one list, one a line, in listing\n"
     "order; WHICH is differing, only-a, both or only-b",
     nullptr, takeList},
    {"-0", nullptr, "with --list, end each name with a NUL byte (for xargs -0)",
     &Options::nulEnded, nullptr},
    {"--copy-to", "DIR",
     "then copy the differing files of A into DIR, made when\n"
     "missing, as the window copies them",
     nullptr, takeCopyTo},
    {"--details", nullptr,
     "with --json, every entry becomes an object: \"name\",\n"
     "\"name_in_b\" (where B's name is not A's), \"size_a\",\n"
     "\"size_b\", \"mtime_a\", \"mtime_b\" (RFC 3339, UTC, with\n"
     "nanoseconds), \"newer\" (\"a\", \"b\" or \"same\") and \"reasons\"\n"
     "(of \"size\", \"time\", \"content\"); without it, each differing\n"
     "file's line gives both sizes and times",
     &Options::details, nullptr},
    {"--report", "FILE",
     "also write the window's report of the comparison to FILE:\n"
     "CSV for spreadsheets (.csv: UTF-8 with a byte order mark; a\n"
     "cell starting with = + - @ gets a ' before it) or a\n"
     "self-contained HTML page (.html, .htm); bytes of a name that\n"
     "are not UTF-8 show as U+FFFD there (--json keeps them)",
     nullptr, takeReport},
    {"--save-listing", "FILE",
     "list FOLDER instead of comparing two, and save the listing\n"
     "in FILE (see Saved listings below): with -r the whole tree,\n"
     "with --content the SHA-256 of every plain file's data; the\n"
     "file is written whole or not at all",
     nullptr, takeSaveListing},
    {"--help, -h", nullptr, "show this text", &Options::help, nullptr},
};

// The rule of an option as written, or none.
const OptionRule* ruleFor(std::string_view text)
{
    // Names are compared whole, one at a time. For "-r, --recursive" the first comma is at 2,
    // giving "-r"; the remainder has no comma, so the last name is taken to its end and the loop
    // stops. Abbreviations, "--threads=4" and joined short options therefore match nothing. The
    // answer points into the static table and stays valid for the whole run.
    for (const OptionRule& rule : kOptionRules) {
        for (std::string_view names = rule.names; !names.empty();) {
            const std::size_t comma = names.find(", ");
            if (names.substr(0, comma) == text)
                return &rule;
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 2);
        }
    }
    return nullptr;
}

// The options as the usage tells them: each one's names (only the first
// where it has a short one of its own after: "--help"), and what it does
// from one column for all, two past the longest names, its lines wrapped as
// written.
std::string optionsText()
{
    // Names longer than this would push every option's text to the right.
    constexpr std::size_t kWidestInColumn = 15;
    std::vector<std::string> shownNames;
    std::size_t widest = 0;
    for (const OptionRule& rule : kOptionRules) {
        // For "--help, -h" the comma is at 6 and a single dash follows, so the names are cut to
        // "--help". "-r, --recursive" stays whole, since two dashes follow its comma.
        std::string names = rule.names;
        // A short name written after the long one is understood, not shown.
        if (const std::size_t comma = names.find(", -"); comma != std::string::npos
            && names.compare(comma + 2, 2, "--") != 0 && names.rfind("--", 0) == 0)
            names.resize(comma);
        if (rule.value)
            names += std::string(" ") + rule.value;
        // Names that are too long do not count towards the width; they get a line of their own
        // below. The widest that counts is "-r, --recursive" with 15 characters.
        if (names.size() <= kWidestInColumn)
            widest = std::max(widest, names.size());
        shownNames.push_back(std::move(names));
    }
    // Two spaces of indent, the names and a gap of two: 2 + 15 + 2 = 19.
    const std::size_t column = 2 + widest + 2;
    std::string text;
    for (std::size_t i = 0; i < std::size(kOptionRules); ++i) {
        std::string line = "  " + shownNames[i];
        // Longer names have their text begin on the next line.
        if (line.size() + 2 > column) {
            text += line + "\n";
            line.clear();
        }
        // The subtraction is unsigned and must not go below zero. It cannot: a line too long for
        // the column was emptied just above.
        line.append(column - line.size(), ' ');
        // Each line break within the help is followed by the column's worth of spaces. The help
        // texts do not end with a line break, so the one added after the loop closes the last line
        // without leaving a padded blank one.
        for (const char c : std::string_view(kOptionRules[i].help)) {
            line += c;
            if (c == '\n')
                line.append(column, ' ');
        }
        text += line + "\n";
    }
    return text;
}

} // namespace

// The head follows the language, while the options and notes are the same English text for both.
std::string Usage(Language language)
{
    return Say(kUsageHead, language) + "\n" + optionsText() + kUsageNotes
        + "\nkestrim-compare (Kestrim) " + kVersion
        + "\n";
}

std::optional<Options> ParseOptions(const std::vector<Path>& arguments, Language language,
                                    std::string& wrong)
{
    // An argument as the user reads it.
    const auto shown = [](const Path& argument) { return ReadableText(NameBytes(argument)); };
    Options options;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string text = optionText(arguments[i]);
        // An empty argument and a lone "-" count as folders, as does everything after "--", so a
        // folder named "-r" can be given as "-- -r" or "./-r". Folders and options may be mixed in
        // any order.
        if (optionsEnd || text.empty() || text[0] != '-' || text == "-") {
            options.folders.push_back(arguments[i]);
            continue;
        }
        // Moves `i` on to the argument it returns, so the loop does not read it again as an
        // option. The value is taken whatever it looks like: "--exclude --json" excludes the name
        // "--json". When nothing follows, `i` stays put and the message names the option itself.
        const auto value = [&]() -> std::optional<Path> {
            if (i + 1 < arguments.size())
                return arguments[++i];
            wrong = shown(arguments[i]) + Say(kNeedsValue, language);
            return std::nullopt;
        };
        if (text == "--") {
            optionsEnd = true;
            continue;
        }
        const OptionRule* rule = ruleFor(text);
        if (!rule) {
            // Shows the argument itself, not `text`, in which characters outside ASCII have been
            // replaced.
            wrong = Say(kUnknownOption, language) + shown(arguments[i]);
            return std::nullopt;
        }
        if (rule->flag) {
            options.*(rule->flag) = true;
            continue;
        }
        const std::optional<Path> given = value();
        if (!given)
            return std::nullopt;
        // The take functions return the words in both languages, and the language is chosen here,
        // so they need not know it.
        if (const std::optional<Words> why = rule->take(*given, options)) {
            wrong = Say(*why, language);
            return std::nullopt;
        }
    }
    // Help skips the checks below, so it needs no folders. The line has still been parsed to its
    // end: an unknown option beside --help is refused.
    if (options.help)
        return options;
    if (options.json && options.list) {
        wrong = Say(kJsonWithList, language);
        return std::nullopt;
    }
    // Judged after the loop, so -0 may stand before --list as well as after it.
    if (options.nulEnded && !options.list) {
        wrong = Say(kNulWithoutList, language);
        return std::nullopt;
    }
    if (options.saveListing) {
        // This names each option that does not go with --save-listing; a new comparison option has
        // to be added here, or it is silently accepted and has no say in the listing. --recursive,
        // --content and --threads are left out on purpose, as they apply.
        if (options.times || options.json || options.list || options.nulEnded
            || options.copyTo || options.details || options.report || !options.exclude.empty()
            || !options.excludeFrom.empty() || options.excludeCommon) {
            wrong = Say(kNotWithSaveListing, language);
            return std::nullopt;
        }
        if (options.folders.size() != 1) {
            wrong = Say(kOneFolder, language);
            return std::nullopt;
        }
        // Leaves before the patterns are compiled; the test above has made sure that none were
        // given.
        return options;
    }
    if (options.folders.size() != 2) {
        wrong = Say(kTwoFolders, language);
        return std::nullopt;
    }
    // Comes last because it may read files: the cheaper mistakes of the command line are reported
    // first.
    if (!compilePatterns(options, language, wrong))
        return std::nullopt;
    return options;
}

} // namespace kestrim::cli
