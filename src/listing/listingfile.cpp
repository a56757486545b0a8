/*
 * Saves a folder listing as lines of JSON and reads such a file back with strict checks. Writing
 * goes through `ListingWriter` in the order open, add for an entry, commit: text gathers in
 * `out_`, goes to `target_` in pieces, and the closing line carries the count of entries added.
 * Reading goes through `Reading`, which takes lines from `LineReader`, has `LineParser` split them
 * into named values, and checks these in `header`, `entry` and `end`. The first thing refused
 * fills the caller's `ListingProblem` and gives back an empty listing. `ListingProblemText` then
 * words that problem in English or Japanese.
 */
#include "listing/listingfile.h"

#include "fs/replacingfile.h"
#include "fs/utf8text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrim {

namespace {

// The version written. Version 1 gave the number of entries in the header,
// which a listing written as its folders are read cannot know; version 2
// gives it in a last line of its own. Both are read.
constexpr long long kVersion = 2;
constexpr long long kFirstVersion = 1;
// The last line's first field in version 2.
constexpr std::string_view kEnd = "{\"entries\":";
// The header's first field, which tells a saved listing from other files.
constexpr std::string_view kSignature = "{\"kestrim_listing\":";
// In nanoseconds, the unit of the header's `time_resolution_ns`.
constexpr std::int64_t kSecond = 1'000'000'000;

// ---------------------------------------------------------------- writing

void appendJsonPoint(std::string& json, char32_t c)
{
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
    case '"': json += "\\\""; return;
    case '\\': json += "\\\\"; return;
    case '\n': json += "\\n"; return;
    case '\r': json += "\\r"; return;
    case '\t': json += "\\t"; return;
    default: break;
    }
    // A lone surrogate has no UTF-8 form, so it must go out as an escape; `LineParser::string`
    // gives the same code point back. The values let in here fit in 16 bits, so four digits are
    // enough.
    if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
        json += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            json += kHex[(c >> shift) & 0xF];
    } else {
        // Points above 0xFFFF come here too, so the writer never makes surrogate pairs, though the
        // reader accepts them.
        AppendUtf8(json, c);
    }
}

// A path as a JSON string, its parts joined with "/".
void appendJsonPath(std::string& json, const Path& path, bool slashes)
{
    json += '"';
    // With `slashes` set, a name saved on Windows as `a\b` reads `a/b`, which `relativePath` turns
    // back into the separator of the platform reading it. Without it a backslash stays and is
    // escaped as two.
    for (const char32_t c : NameCodePoints(path))
        appendJsonPoint(json, slashes && c == char32_t(PathSeparator) ? U'/' : c);
    json += '"';
}

template <typename Number>
void appendNumber(std::string& json, Number value)
{
    // The longest 64-bit number, -9223372036854775808, takes 20 characters. `to_chars` writes no
    // terminating NUL and heeds no locale, so the text ends at `end` and has no grouping marks.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    json.append(text, end);
}

// The words must stay those that `Reading::entry` compares with, or a listing written here is
// refused when read.
const char* kindText(FileInfo::Kind kind)
{
    switch (kind) {
    case FileInfo::Kind::Directory: return "folder";
    case FileInfo::Kind::Special: return "special";
    default: return "file";
    }
}

void appendHeader(std::string& out, const ListingHeader& h)
{
    // The signature must be the very first bytes, without any space: `IsListingFile` and
    // `Reading::header` compare it byte for byte before parsing. The other fields may come in any
    // order for the reader.
    out += kSignature;
    appendNumber(out, kVersion);
    out += ",\"folder\":";
    // The folder keeps its own separators, as `Reading::header` takes it back whole and does not
    // split it at "/".
    appendJsonPath(out, h.folder, false);
    out += ",\"recursive\":";
    out += h.recursive ? "true" : "false";
    out += ",\"hashed\":";
    out += h.hashed ? "true" : "false";
    out += ",\"made_ns\":";
    appendNumber(out, h.madeNs);
    out += ",\"case\":";
    out += h.ignoresCase ? "\"ignored\"" : "\"kept\"";
    out += ",\"time_resolution_ns\":";
    appendNumber(out, h.resolution == TimeResolution::TwoSeconds ? 2 * kSecond : kSecond);
    out += "}\n";
}

// The reader takes the listing as whole only if this number equals the entries it has read, so it
// has to be written after the last of them.
void appendEnd(std::string& out, std::size_t entries)
{
    out += kEnd;
    appendNumber(out, entries);
    out += "}\n";
}

void appendEntry(std::string& out, const Path& name, const ListingEntry& entry,
                 const Sha256Digest* hash)
{
    static const char kHex[] = "0123456789abcdef";
    // "path" comes first, so an entry's line cannot begin like the last line, which the reader
    // knows by its first bytes alone.
    out += "{\"path\":";
    appendJsonPath(out, name, true);
    out += ",\"kind\":\"";
    out += kindText(entry.kind);
    out += "\",\"size\":";
    appendNumber(out, entry.size);
    out += ",\"mtime_ns\":";
    appendNumber(out, entry.modifiedNs);
    // Written only when true; the reader takes a missing field as false.
    if (entry.hidden)
        out += ",\"hidden\":true";
    // A null `hash` leaves the field out, which the reader accepts even in a listing whose header
    // says it is hashed.
    if (hash) {
        out += ",\"sha256\":\"";
        for (const std::uint8_t byte : *hash) {
            // The high half comes first, as `hexDigest` expects: 0xA7 becomes "a7".
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
        out += '"';
    }
    out += "}\n";
}

// ---------------------------------------------------------------- reading

// One value of a line's object: the program's lines hold strings, integers
// and booleans only.
struct Value {
    // `parseValue` leaves this at Null for a JSON null. The checks of known fields ask for another
    // type and so refuse it, while an unknown field may hold it.
    enum class Type { String, Integer, Boolean, Null } type = Type::Null;
    std::u32string text;
    long long integer = 0;
    bool boolean = false;
};

// Reads one JSON line holding a flat object. Answers false for anything
// else: nested values, fractions, bad escapes, text after the object.
class LineParser {
public:
    // The parser keeps a view and copies nothing, so the line's bytes must stay in place while it
    // runs.
    explicit LineParser(std::string_view line)
        : rest_(line)
    {
    }

    // Calls `field(name, value)` for each member in order; false where the
    // line is no such object (or `field` answers false).
    template <typename Field>
    bool parse(Field&& field)
    {
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return atEnd();
        for (;;) {
            std::u32string name;
            Value value;
            skipSpace();
            if (!string(name))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            if (!parseValue(value))
                return false;
            // Each member is handed over as soon as it is read, before the rest of the line has
            // been checked. `Reading::header` relies on this: it can name an unknown version even
            // where the line goes on in a way this parser refuses.
            if (!field(name, value))
                return false;
            skipSpace();
            // After a comma the loop asks for another name, so `{"a":1,}` is refused at the
            // closing brace.
            if (take(','))
                continue;
            if (take('}'))
                return atEnd();
            return false;
        }
    }

private:
    bool atEnd()
    {
        skipSpace();
        return rest_.empty();
    }

    void skipSpace()
    {
        while (!rest_.empty()
               && (rest_[0] == ' ' || rest_[0] == '\t' || rest_[0] == '\r' || rest_[0] == '\n'))
            rest_.remove_prefix(1);
    }

    bool take(char c)
    {
        if (rest_.empty() || rest_[0] != c)
            return false;
        rest_.remove_prefix(1);
        return true;
    }

    bool word(std::string_view w)
    {
        // `substr` shortens itself to what is left, so a short rest just fails to match. Only the
        // beginning is compared: `truex` passes here and is refused in `parse`, where neither a
        // comma nor a brace follows.
        if (rest_.substr(0, w.size()) != w)
            return false;
        rest_.remove_prefix(w.size());
        return true;
    }

    bool parseValue(Value& value)
    {
        if (rest_.empty())
            return false;
        const char c = rest_[0];
        if (c == '"') {
            value.type = Value::Type::String;
            return string(value.text);
        }
        if (word("true")) {
            value.type = Value::Type::Boolean;
            value.boolean = true;
            return true;
        }
        if (word("false")) {
            value.type = Value::Type::Boolean;
            return true;
        }
        // `value.type` is Null from the start and nothing needs setting.
        if (word("null"))
            return true;
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.type = Value::Type::Integer;
            // A number beyond the range of `long long` gives an error, as does a "-" with no digit
            // after it, so no value is wrapped or clipped. Leading zeros pass: `007` reads as 7.
            const auto [end, error] =
                std::from_chars(rest_.data(), rest_.data() + rest_.size(), value.integer);
            if (error != std::errc())
                return false;
            rest_.remove_prefix(std::size_t(end - rest_.data()));
            // A fraction or an exponent is no integer of the format.
            return rest_.empty() || (rest_[0] != '.' && rest_[0] != 'e' && rest_[0] != 'E');
        }
        return false;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool unit(char32_t& u)
    {
        // Exactly four digits are taken, and on failure nothing is taken from `rest_`, though `u`
        // may have changed. For `00e9` the value goes 0, 0, 0xE, 0xE9.
        if (rest_.size() < 4)
            return false;
        u = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(rest_[std::size_t(i)]);
            if (d < 0)
                return false;
            u = (u << 4) | char32_t(d);
        }
        rest_.remove_prefix(4);
        return true;
    }

    // A JSON string, its escapes undone; a lone surrogate (as the program
    // writes a byte that is not UTF-8) stays one.
    bool string(std::u32string& out)
    {
        if (!take('"'))
            return false;
        for (;;) {
            if (rest_.empty())
                return false;
            const char c = rest_[0];
            if (c == '"') {
                rest_.remove_prefix(1);
                return true;
            }
            // `char` may be signed, and without the cast the bytes from 0x80 up would compare as
            // negative and be refused as controls.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                char32_t point;
                // A length of 0 refuses the whole line: bytes that are not UTF-8 have to arrive as
                // escapes, as `appendJsonPoint` writes them.
                const std::size_t length = DecodeUtf8(rest_, point);
                if (length == 0)
                    return false;
                out += point;
                rest_.remove_prefix(length);
                continue;
            }
            rest_.remove_prefix(1);
            if (rest_.empty())
                return false;
            const char e = rest_[0];
            rest_.remove_prefix(1);
            switch (e) {
            case '"': out += U'"'; break;
            case '\\': out += U'\\'; break;
            case '/': out += U'/'; break;
            case 'b': out += U'\b'; break;
            case 'f': out += U'\f'; break;
            case 'n': out += U'\n'; break;
            case 'r': out += U'\r'; break;
            case 't': out += U'\t'; break;
            case 'u': {
                char32_t u;
                if (!unit(u))
                    return false;
                if (u >= 0xD800 && u <= 0xDBFF && rest_.substr(0, 2) == "\\u") {
                    std::string_view saved = rest_;
                    rest_.remove_prefix(2);
                    char32_t low;
                    if (unit(low) && low >= 0xDC00 && low <= 0xDFFF) {
                        out += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                        break;
                    }
                    // What follows is not the other half, so it is put back and the next turn of
                    // the loop reads it as an escape of its own. The high surrogate then stays
                    // alone.
                    rest_ = saved;
                }
                out += u;
                break;
            }
            default:
                // An escape JSON does not have, such as `\x`, refuses the line.
                return false;
            }
        }
    }

    std::string_view rest_;
};

// The lines of a file, read in large pieces.
class LineReader {
public:
    explicit LineReader(const Path& file)
        : in_(file, std::ios::binary)
    {
        // Resized and not just reserved, because `fill` reads straight into these bytes. The size
        // is the room there is; `end_` tells how much of it holds data.
        buffer_.resize(kPiece);
    }

    bool opened() const { return in_.is_open(); }
    bool failed() const { return failed_; }
    // Whether the line last given was cut at the longest a line may be.
    bool tooLong() const { return tooLong_; }
    // The most lines the file can hold: each entry takes some 50 bytes.
    std::size_t mostLines()
    {
        // The position is put back afterwards, so that the next `fill` goes on where the last one
        // stopped. The answer serves to reserve room only, and 0, given where the stream tells no
        // size, merely means that the lists grow as they fill. A file of 10,000,000 bytes gives
        // 200,001.
        const auto here = in_.tellg();
        in_.seekg(0, std::ios::end);
        const auto size = in_.tellg();
        in_.seekg(here);
        return size > 0 ? std::size_t(size) / 50 + 1 : 0;
    }

    // The next line without its end; false at the end of the file (or a
    // failure). `ended` tells whether the line had its newline.
    bool next(std::string_view& line, bool& ended)
    {
        for (;;) {
            // Taken anew in each turn, since `fill` may move the data or the whole buffer. For the
            // same reason a line given out holds only until the next call.
            const char* from = buffer_.data() + start_;
            if (const void* newline = std::memchr(from, '\n', end_ - start_)) {
                const std::size_t length = std::size_t(static_cast<const char*>(newline) - from);
                line = std::string_view(from, length);
                // The newline is skipped but is not part of the line; a "\r" before it stays and
                // counts as space for the parser.
                start_ += length + 1;
                ended = true;
                return true;
            }
            // No line of the format comes near this long (a path of 4,096
            // bytes escaped six bytes each, and its fields): a file that
            // goes on without a line's end is not read whole into memory.
            if (end_ - start_ >= kLongest) {
                line = std::string_view(from, kLongest);
                // Everything buffered is dropped, so the lines after this one would not start
                // where they should. The caller has to stop once `tooLong` is true.
                start_ = end_;
                ended = false;
                tooLong_ = true;
                return true;
            }
            // Asked only after the search for a newline, as the last `fill` may have brought many
            // lines that are still to be given out.
            if (eof_) {
                if (start_ >= end_)
                    return false;
                line = std::string_view(from, end_ - start_);
                start_ = end_;
                // Bytes after the last newline are given as a line, but marked, so the caller can
                // tell a cut file from a finished one.
                ended = false;
                return true;
            }
            fill();
        }
    }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    static constexpr std::size_t kLongest = std::size_t(1) << 20;

    void fill()
    {
        // What is left of the buffer moves to its start; a line longer than
        // the buffer grows it.
        const std::size_t left = end_ - start_;
        // Lines already given out make way first, which usually leaves enough room without
        // growing.
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, left);
            start_ = 0;
            end_ = left;
        }
        // With 600 KiB left over in a buffer of 1 MiB, 424 KiB are free, less than half a piece,
        // and the buffer doubles to 2 MiB. It does not grow past that, as `next` calls here only
        // with less than `kLongest` left.
        if (buffer_.size() - end_ < kPiece / 2)
            buffer_.resize(buffer_.size() * 2);
        in_.read(buffer_.data() + end_, std::streamsize(buffer_.size() - end_));
        // A read at the end of the file brings fewer bytes than asked for and fails the stream,
        // yet those bytes count.
        end_ += std::size_t(in_.gcount());
        // Only a real read error sets `failed_`; reaching the end does not. Both set `eof_` below,
        // so `next` stops in either case and the caller must ask `failed` to tell them apart.
        if (in_.bad())
            failed_ = true;
        if (!in_)
            eof_ = true;
    }

    std::ifstream in_;
    std::string buffer_;
    // The bytes from `start_` up to `end_` are read but not yet given out; `start_` is never
    // beyond `end_`.
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool tooLong_ = false;
};

bool isAscii(const std::u32string& text, std::string_view ascii)
{
    // Sizes are compared first, so a longer name that merely begins with `ascii` does not match.
    if (text.size() != ascii.size())
        return false;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        if (text[i] != char32_t(static_cast<unsigned char>(ascii[i])))
            return false;
    return true;
}

std::string asciiOf(const std::u32string& text)
{
    // Field names come from the file and go into messages. One character gives one byte, and
    // controls below the space and everything beyond ASCII turn into "?".
    std::string out;
    for (const char32_t c : text)
        out += c < 0x80 && c >= 0x20 ? char(c) : '?';
    return out;
}

// The path of an entry as saved ("/" between its parts) as a relative path
// of this platform; false where it could lead anywhere but beneath the top.
bool relativePath(const std::u32string& saved, bool recursive, Path& path)
{
    if (saved.empty())
        return false;
    const bool windows = PathSeparator == '\\';
    std::u32string joined;
    joined.reserve(saved.size());
    std::size_t partStart = 0;
    std::size_t parts = 0;
    // Runs one step past the end, so that the last part is closed by the same code as the others:
    // "a/b" closes "a" at 1 and "b" at 3. An absolute "/a", a doubled "a//b" and a trailing "a/"
    // each give an empty part and are refused.
    for (std::size_t i = 0; i <= saved.size(); ++i) {
        if (i < saved.size() && saved[i] != U'/') {
            const char32_t c = saved[i];
            // System calls take a NUL as the end of a path, so the name used would be shorter than
            // the name checked.
            if (c == 0)
                return false;
            // The separator of Windows, and a drive or stream there, are no
            // part of a name on Windows.
            if (windows && (c == U'\\' || c == U':'))
                return false;
            continue;
        }
        const std::u32string_view part(saved.data() + partStart, i - partStart);
        if (part.empty() || part == U"." || part == U"..")
            return false;
        // Windows drops dots and spaces at a name's end: "..." or ". ." are
        // ".." there.
        if (windows && part.find_first_not_of(U". ") == std::u32string_view::npos)
            return false;
        // Counts the part and puts a separator before each but the first.
        if (parts++ > 0)
            joined += char32_t(PathSeparator);
        joined += part;
        partStart = i + 1;
    }
    // A listing that is not recursive holds only what lies directly in the folder, so "a/b"
    // contradicts its header.
    if (!recursive && parts > 1)
        return false;
    return NameFromCodePoints(joined, path);
}

bool hexDigest(const std::u32string& text, Sha256Digest& digest)
{
    // Two digits for each of the 32 bytes. On a bad digit `digest` may be left partly filled, so
    // it is of use only after true.
    if (text.size() != 64)
        return false;
    for (std::size_t i = 0; i < 64; ++i) {
        const char32_t c = text[i];
        int d = -1;
        if (c >= U'0' && c <= U'9')
            d = int(c - U'0');
        else if (c >= U'a' && c <= U'f')
            d = int(c - U'a' + 10);
        else if (c >= U'A' && c <= U'F')
            d = int(c - U'A' + 10);
        if (d < 0)
            return false;
        // An even position sets the high half and clears the low one, the next adds the low half:
        // "a7" gives 0xA0, then 0xA7. Digits in capitals are read too.
        if (i % 2 == 0)
            digest[i / 2] = std::uint8_t(d << 4);
        else
            digest[i / 2] = std::uint8_t(digest[i / 2] | d);
    }
    return true;
}

// Reads one file once: `read` moves the listing out at its end. It keeps references to the path
// and the problem, which must both outlive it.
class Reading {
public:
    Reading(const Path& file, ListingProblem& problem)
        : file_(file)
        , problem_(problem)
    {
    }

    SavedListing read()
    {
        LineReader lines(file_);
        if (!lines.opened()) {
            // Taken at once, before another call can change it. It may be 0, which would read as
            // no error, and EIO stands in then.
            const int error = errno;
            return refuse(ListingProblem::Kind::Unreadable, 0, {},
                          std::error_code(error ? error : EIO, std::generic_category()));
        }
        std::string_view line;
        bool ended = false;
        std::size_t number = 0;
        std::size_t expected = 0;
        // Version 2 gives the number of entries in its last line.
        bool ended2 = false;
        while (lines.next(line, ended)) {
            ++number;
            if (lines.tooLong())
                return refuse(ListingProblem::Kind::Corrupt, number);
            // An unfinished `{"kestrim_listing":2,"fol` is cut short, while an unfinished line of
            // some other text goes on to `header`, which finds that it is no listing.
            if (number == 1) {
                // A header cut short is told by its missing end first.
                if (!ended && line.substr(0, kSignature.size()) == kSignature)
                    return refuse(ListingProblem::Kind::Truncated, 1);
                if (!header(line, expected))
                    return {};
                // Room for what the header says, up to what a file of this
                // size can hold: a count is no reason to take memory.
                const std::size_t most = lines.mostLines();
                // A version 1 header that claims a billion entries in a small file reserves no
                // more than the file's size allows. Version 2 has no count yet, so the size alone
                // decides.
                const std::size_t room = version_ == kFirstVersion ? std::min(expected, most) : most;
                listing_.entries.reserve(room);
                listing_.names.reserve(room, room * 24);
                if (listing_.header.hashed)
                    listing_.hashes.reserve(room);
            } else if (!ended) {
                // Even a line whose object is complete counts as cut without its newline, since
                // the writer ends each line with one.
                return refuse(ListingProblem::Kind::Truncated, number);
            } else if (version_ == kFirstVersion ? listing_.entries.size() == expected : ended2) {
                // Nothing follows the last entry but a blank line.
                if (line.find_first_not_of(" \t\r") != std::string_view::npos)
                    return refuse(ListingProblem::Kind::Corrupt, number, "entries");
            } else if (version_ != kFirstVersion && line.substr(0, kEnd.size()) == kEnd) {
                if (!end(line))
                    return refuse(ListingProblem::Kind::Corrupt, number, "entries");
                ended2 = true;
            } else if (!entry(line, number)) {
                // `entry` has already filled the problem.
                return {};
            }
        }
        // `next` answers false both at the end and on a read error. This has to come before the
        // count is judged, or an unreadable file would be called a cut one.
        if (lines.failed())
            return refuse(ListingProblem::Kind::Unreadable, number, {},
                          std::make_error_code(std::errc::io_error));
        if (number == 0)
            return refuse(ListingProblem::Kind::NotAListing, 1);
        if (version_ == kFirstVersion ? listing_.entries.size() != expected : !ended2)
            return refuse(ListingProblem::Kind::Truncated, number + 1);
        // A member is not moved by a plain return, so without `std::move` the whole listing would
        // be copied.
        return std::move(listing_);
    }

private:
    SavedListing refuse(ListingProblem::Kind kind, std::size_t line, std::string field = {},
                        std::error_code reason = {})
    {
        // `version` is left alone, because `header` sets it before it calls this. The empty
        // listing returned lets `read` pass it straight on, while `header` and `entry` drop it and
        // answer false.
        problem_.kind = kind;
        problem_.file = file_;
        problem_.line = line;
        problem_.field = std::move(field);
        problem_.reason = reason;
        return {};
    }

    bool header(std::string_view line, std::size_t& expected)
    {
        if (line.substr(0, kSignature.size()) != kSignature) {
            refuse(ListingProblem::Kind::NotAListing, 1);
            return false;
        }
        ListingHeader& h = listing_.header;
        // The optionals tell a missing field from one that is zero or false, and let a field given
        // twice be refused.
        std::optional<long long> version, made, resolution, entries;
        std::optional<bool> recursive, hashed, ignoresCase;
        std::optional<Path> folder;
        std::string bad;
        const bool parsed = LineParser(line).parse([&](const std::u32string& name,
                                                       const Value& value) {
            const auto integer = [&](std::optional<long long>& into) {
                if (value.type != Value::Type::Integer || into)
                    return false;
                into = value.integer;
                return true;
            };
            const auto boolean = [&](std::optional<bool>& into) {
                if (value.type != Value::Type::Boolean || into)
                    return false;
                into = value.boolean;
                return true;
            };
            bool ok = true;
            if (isAscii(name, "kestrim_listing"))
                ok = integer(version);
            else if (isAscii(name, "folder")) {
                Path given;
                ok = value.type == Value::Type::String && !folder
                    && NameFromCodePoints(value.text, given);
                folder = given;
            } else if (isAscii(name, "recursive"))
                ok = boolean(recursive);
            else if (isAscii(name, "hashed"))
                ok = boolean(hashed);
            else if (isAscii(name, "made_ns"))
                ok = integer(made);
            else if (isAscii(name, "case")) {
                ok = value.type == Value::Type::String && !ignoresCase
                    && (isAscii(value.text, "ignored") || isAscii(value.text, "kept"));
                ignoresCase = isAscii(value.text, "ignored");
            } else if (isAscii(name, "time_resolution_ns"))
                ok = integer(resolution);
            else if (isAscii(name, "entries"))
                ok = integer(entries);
            // Fields of the same version that this program does not know
            // are let be.
            if (!ok)
                bad = asciiOf(name);
            return ok;
        });
        // A version this program does not know is told before anything else
        // of the line, which a later version may lay out otherwise.
        if (version && *version != kVersion && *version != kFirstVersion) {
            // Has to be set here, as `refuse` does not take the number and the message shows it.
            problem_.version = *version;
            refuse(ListingProblem::Kind::UnknownVersion, 1);
            return false;
        }
        if (!parsed) {
            refuse(ListingProblem::Kind::Corrupt, 1, bad);
            return false;
        }
        // "entries" is required in version 1 only. The whole table is built before the loop looks
        // at it, hence the test of `version` before it is read. Once the loop has passed, the
        // values required can be read without asking again.
        const std::pair<bool, const char*> required[] = {
            {bool(version), "kestrim_listing"}, {bool(folder), "folder"},
            {bool(recursive), "recursive"},     {bool(hashed), "hashed"},
            {bool(made), "made_ns"},            {bool(ignoresCase), "case"},
            {bool(resolution), "time_resolution_ns"},
            {bool(entries) || (version && *version != kFirstVersion), "entries"}};
        for (const auto& [present, name] : required)
            if (!present) {
                refuse(ListingProblem::Kind::Corrupt, 1, name);
                return false;
            }
        // Accepts 1 to 2,000,000,000 nanoseconds, not just the two values that the writer uses.
        if (*resolution <= 0 || *resolution > 2 * kSecond) {
            refuse(ListingProblem::Kind::Corrupt, 1, "time_resolution_ns");
            return false;
        }
        // Version 2 gives the number last (see `end`).
        if (entries && (*entries < 0 || *version != kFirstVersion)) {
            refuse(ListingProblem::Kind::Corrupt, 1, "entries");
            return false;
        }
        // Nothing goes into the listing's header until all of the line has been checked.
        h.folder = *folder;
        h.recursive = *recursive;
        h.hashed = *hashed;
        h.madeNs = *made;
        h.ignoresCase = *ignoresCase;
        // Anything above one second takes the coarser step: 1,500,000,000 gives `TwoSeconds`,
        // while 100 gives `Second`.
        h.resolution = *resolution > kSecond ? TimeResolution::TwoSeconds : TimeResolution::Second;
        // From here on `read` goes by this to tell how the listing ends.
        version_ = *version;
        expected = entries ? std::size_t(*entries) : 0;
        return true;
    }

    // The last line of version 2, `{"entries":N}`: whether it holds the
    // number of entries read, and nothing else.
    bool end(std::string_view line)
    {
        std::optional<long long> entries;
        const bool parsed = LineParser(line).parse([&](const std::u32string& name,
                                                       const Value& value) {
            // Unlike the header and the entries, this line may hold no unknown field.
            if (!isAscii(name, "entries") || value.type != Value::Type::Integer || entries)
                return false;
            entries = value.integer;
            return true;
        });
        // The sign is checked before the cast, which would turn -1 into a huge count.
        return parsed && entries && *entries >= 0
            && std::size_t(*entries) == listing_.entries.size();
    }

    bool entry(std::string_view line, std::size_t number)
    {
        std::optional<std::u32string> path;
        std::optional<FileInfo::Kind> kind;
        std::optional<long long> size, mtime;
        std::optional<bool> hidden;
        std::optional<Sha256Digest> sha256;
        std::string bad;
        const bool parsed = LineParser(line).parse([&](const std::u32string& name,
                                                       const Value& value) {
            bool ok = true;
            if (isAscii(name, "path")) {
                // A refused value may still be stored, here and below. That does no harm, since
                // the parser stops at once and the line is dropped.
                ok = value.type == Value::Type::String && !path;
                path = value.text;
            } else if (isAscii(name, "kind")) {
                ok = value.type == Value::Type::String && !kind;
                if (isAscii(value.text, "file"))
                    kind = FileInfo::Kind::File;
                else if (isAscii(value.text, "folder"))
                    kind = FileInfo::Kind::Directory;
                else if (isAscii(value.text, "special"))
                    kind = FileInfo::Kind::Special;
                else
                    ok = false;
            } else if (isAscii(name, "size")) {
                // Sizes below zero are refused, whereas `mtime_ns` may be negative, for times
                // before the epoch.
                ok = value.type == Value::Type::Integer && !size && value.integer >= 0;
                size = value.integer;
            } else if (isAscii(name, "mtime_ns")) {
                ok = value.type == Value::Type::Integer && !mtime;
                mtime = value.integer;
            } else if (isAscii(name, "hidden")) {
                ok = value.type == Value::Type::Boolean && !hidden;
                hidden = value.boolean;
            } else if (isAscii(name, "sha256")) {
                // A digest is taken only if the header says the listing is hashed, so `header`
                // must have run first. `hexDigest` fills `digest` before it is compared, and one
                // of zeros alone is refused.
                Sha256Digest digest{};
                ok = value.type == Value::Type::String && !sha256 && listing_.header.hashed
                    && hexDigest(value.text, digest) && digest != Sha256Digest{};
                sha256 = digest;
            }
            if (!ok)
                bad = asciiOf(name);
            return ok;
        });
        if (!parsed) {
            refuse(ListingProblem::Kind::Corrupt, number, bad);
            return false;
        }
        // "hidden" and "sha256" may be missing; they are not in this table.
        const std::pair<bool, const char*> required[] = {
            {bool(path), "path"}, {bool(kind), "kind"}, {bool(size), "size"},
            {bool(mtime), "mtime_ns"}};
        for (const auto& [present, name] : required)
            if (!present) {
                refuse(ListingProblem::Kind::Corrupt, number, name);
                return false;
            }
        // Checked after the whole line is read, because "sha256" may come before "kind".
        if (sha256 && *kind != FileInfo::Kind::File) {
            refuse(ListingProblem::Kind::Corrupt, number, "sha256");
            return false;
        }
        Path relative;
        if (!relativePath(*path, listing_.header.recursive, relative)) {
            refuse(ListingProblem::Kind::UnsafePath, number, "path");
            return false;
        }
        ListingEntry entry;
        entry.kind = *kind;
        entry.size = *size;
        entry.modifiedNs = *mtime;
        entry.hidden = hidden.value_or(false);
        // Reached only when every check has passed, so a refused line adds nothing and `end`
        // counts whole entries.
        listing_.add(relative, entry, sha256);
        return true;
    }

    const Path& file_;
    ListingProblem& problem_;
    SavedListing listing_;
    long long version_ = kVersion;
};

// A path as a person reads it: controls and overrides as "?", bytes that
// are not UTF-8 as U+FFFD.
std::string shown(const Path& path)
{
    std::string text;
    // The text goes into messages as UTF-8, which cannot hold the lone surrogates that stand for
    // undecodable bytes.
    for (const char32_t c : NameCodePoints(path)) {
        if (ShowsAsQuestionMark(c))
            text += '?';
        else
            AppendUtf8(text, c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : c);
    }
    return text;
}

} // namespace

// Opens nothing yet. `cancelled` may be null, and otherwise must stay alive as long as the writer,
// which keeps the pointer.
ListingWriter::ListingWriter(const Path& file, const std::atomic<bool>* cancelled)
    : file_(file)
    , target_(file)
    , cancelled_(cancelled)
{
}

ListingWriter::~ListingWriter() = default;

Failure ListingWriter::open(const ListingHeader& header)
{
    if (Failure failure = target_.open())
        return failure;
    // `add` hands the text on only once it has reached `kPiece`, so it runs over by part of an
    // entry. The extra room takes that without a new allocation unless the entry is very long.
    out_.reserve(kPiece + 4096);
    // The header waits in the buffer and reaches the target with the first piece, or in `commit`
    // if the listing is short.
    appendHeader(out_, header);
    return {};
}

bool ListingWriter::cancelled() const
{
    // Relaxed order is enough, as the flag alone matters and no other data is read on the strength
    // of it.
    return cancelled_ && cancelled_->load(std::memory_order_relaxed);
}

Failure ListingWriter::add(const Path& name, const ListingEntry& entry, const Sha256Digest* hash)
{
    appendEntry(out_, name, entry, hash);
    ++count_;
    // Most calls end here, so a cancel is noticed once a piece is full and not at each entry.
    if (out_.size() < kPiece)
        return {};
    if (cancelled())
        return {Failure::Step::WriteTarget, file_,
                std::make_error_code(std::errc::operation_canceled)};
    if (Failure failure = target_.write(out_))
        return failure;
    // Emptied only after the write, and its memory is kept for the next piece.
    out_.clear();
    return {};
}

Failure ListingWriter::commit()
{
    // Must come after the last `add`: entries added later would follow the closing line and not be
    // in its count.
    appendEnd(out_, count_);
    if (Failure failure = target_.write(out_))
        return failure;
    // Swapping with an empty string gives the memory back, which `clear` would not do.
    std::string().swap(out_);
    // The last look at the flag, after all is written but before the target is committed.
    if (cancelled())
        return {Failure::Step::WriteTarget, file_,
                std::make_error_code(std::errc::operation_canceled)};
    return target_.commit();
}

Failure WriteListingFile(const Path& file, const SavedListing& listing,
                         const std::atomic<bool>* cancelled)
{
    ListingWriter writer(file, cancelled);
    if (Failure failure = writer.open(listing.header))
        return failure;
    // One index serves names, entries and hashes alike, so the three must be in the same order.
    // The first failure returns without reaching `commit`.
    for (std::size_t k = 0; k < listing.entries.size(); ++k)
        if (Failure failure = writer.add(listing.names[k], listing.entries[k], listing.hash(k)))
            return failure;
    return writer.commit();
}

SavedListing ReadListingFile(const Path& file, ListingProblem& problem)
{
    // Cleared so that nothing of an earlier read remains. The caller has to look at `problem` to
    // learn of a failure, because an empty listing is also what an empty folder gives.
    problem = {};
    return Reading(file, problem).read();
}

bool IsListingFile(const Path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string start(kSignature.size(), '\0');
    in.read(start.data(), std::streamsize(start.size()));
    // A file shorter than the signature fails on the count. True says only how the file begins:
    // its version may be unknown and its later lines may still be refused by `ReadListingFile`.
    return std::size_t(in.gcount()) == start.size() && start == kSignature;
}

std::string ListingProblemText(const ListingProblem& problem, Language language)
{
    using Kind = ListingProblem::Kind;
    const bool japanese = language == Language::Japanese;
    const std::string file = shown(problem.file);
    const std::string line = std::to_string(problem.line);
    const std::string where = japanese ? "（" + line + " 行目" : " (line " + line;
    const std::string field = problem.field.empty() ? std::string()
                                                    : (japanese ? "、" : ", ") + problem.field;
    const std::string close = japanese ? "）" : ")";
    switch (problem.kind) {
    case Kind::None:
        return {};
    // Neither the line nor `problem.reason` is in this text; a caller who wants to show the
    // system's error has to add it.
    case Kind::Unreadable:
        return japanese ? "保存した一覧 " + file + " を読み込めませんでした。"
                        : "cannot read the saved listing " + file + ".";
    case Kind::NotAListing:
        return japanese ? file + " は保存した一覧ではありません" + where + close + "。"
                        : file + " is not a saved listing" + where + close + ".";
    case Kind::UnknownVersion: {
        const std::string version = std::to_string(problem.version);
        return japanese ? file + " の一覧の形式（版 " + version
                              + "）は、このプログラムでは読めません" + where + close + "。"
                        : file + ": the listing's format (version " + version
                              + ") is not one this program reads" + where + close + ".";
    }
    case Kind::Truncated:
        return japanese ? file + " の一覧は途中で切れています" + where + close + "。"
                        : file + ": the listing is cut short" + where + close + ".";
    case Kind::Corrupt:
        return japanese ? file + " の一覧が壊れています" + where + field + close + "。"
                        : file + ": the listing is corrupt" + where + field + close + ".";
    case Kind::UnsafePath:
        return japanese ? file + " の一覧に使えないパスがあります" + where + close
                              + "。「..」、絶対パス、空の名前、NUL、別の区切り文字は使えません。"
                        : file + ": the listing names a path that is not allowed" + where
                              + close + ": \"..\", an absolute path, an empty name, a NUL or "
                                        "another separator.";
    }
    // Reached only with a value that none of the cases names.
    return {};
}

} // namespace kestrim
