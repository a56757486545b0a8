#include "compare/exclusions.h"

#include "fs/namekey.h"

#include <cstdint>
#include <cwctype>
#include <filesystem>

namespace kestrim {

namespace {

using Char = Path::value_type;
using Text = std::basic_string_view<Char>;

constexpr bool kWide = sizeof(Char) != 1;

bool isSeparator(Char c)
{
    return c == Char('/') || (kWide && c == Char('\\'));
}

// One character of `text` at `at`: its code point and how many units it
// takes. A byte that does not begin valid UTF-8 is a character of its own,
// which only the same byte matches; so is a lone surrogate.
struct Character {
    std::uint32_t point = 0;
    std::size_t length = 1;
};

constexpr std::uint32_t kLoneUnit = 0x110000;

Character characterAt(Text text, std::size_t at)
{
    const auto unit = static_cast<std::uint32_t>(text[at]);
    if constexpr (kWide) {
        if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < text.size()) {
            const auto low = static_cast<std::uint32_t>(text[at + 1]);
            if (low >= 0xDC00 && low < 0xE000)
                return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2};
        }
        if (unit >= 0xD800 && unit < 0xE000)
            return {kLoneUnit + unit, 1};
        return {unit, 1};
    } else {
        const std::uint32_t byte = unit & 0xFF;
        if (byte < 0x80)
            return {byte, 1};
        std::size_t length = byte >= 0xF0 && byte < 0xF5 ? 4
            : byte >= 0xE0                              ? 3
            : byte >= 0xC2 && byte < 0xE0               ? 2
                                                        : 0;
        if (length == 0 || at + length > text.size())
            return {kLoneUnit + byte, 1};
        std::uint32_t point = byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint32_t>(text[at + k]) & 0xFF;
            if ((next & 0xC0) != 0x80)
                return {kLoneUnit + byte, 1};
            point = (point << 6) | (next & 0x3F);
        }
        return {point, length};
    }
}

std::uint32_t fold(std::uint32_t point, bool ignoreCase)
{
    if (!ignoreCase)
        return point;
    if constexpr (kWide) {
        if (point < 0x10000)
            return static_cast<std::uint32_t>(std::towlower(static_cast<std::wint_t>(point)));
        return point;
    } else {
        return point >= 'A' && point <= 'Z' ? point + ('a' - 'A') : point;
    }
}

// The end of the set that begins at `open` (its "["): the index of its
// "]", or npos where none closes it.
std::size_t setEnd(Text pattern, std::size_t open)
{
    std::size_t at = open + 1;
    if (at < pattern.size() && pattern[at] == Char('!'))
        ++at;
    // A "]" first is one of the set.
    if (at < pattern.size() && pattern[at] == Char(']'))
        ++at;
    for (; at < pattern.size(); ++at)
        if (pattern[at] == Char(']'))
            return at;
    return Text::npos;
}

// Whether `point` is one of the set between `open` and `close`.
bool inSet(Text pattern, std::size_t open, std::size_t close, std::uint32_t point,
           bool ignoreCase)
{
    std::size_t at = open + 1;
    const bool complement = pattern[at] == Char('!');
    if (complement)
        ++at;
    bool found = false;
    while (at < close) {
        const Character low = characterAt(pattern, at);
        at += low.length;
        std::uint32_t high = low.point;
        if (at + 1 < close && pattern[at] == Char('-')) {
            const Character end = characterAt(pattern, at + 1);
            high = end.point;
            at += 1 + end.length;
        }
        const std::uint32_t p = fold(point, ignoreCase);
        if ((low.point <= point && point <= high)
            || (fold(low.point, ignoreCase) <= p && p <= fold(high, ignoreCase)))
            found = true;
    }
    return found != complement;
}

// Whether one part of a path (a name) matches one part of a pattern.
bool matchPart(Text pattern, Text name, bool ignoreCase)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = Text::npos;
    std::size_t starT = 0;
    while (t < name.size()) {
        if (p < pattern.size() && pattern[p] == Char('*')) {
            while (p < pattern.size() && pattern[p] == Char('*'))
                ++p;
            starP = p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            const Character c = characterAt(name, t);
            bool matched = false;
            std::size_t nextP = p;
            if (pattern[p] == Char('?')) {
                matched = true;
                nextP = p + 1;
            } else if (pattern[p] == Char('[')) {
                const std::size_t close = setEnd(pattern, p);
                matched = inSet(pattern, p, close, c.point, ignoreCase);
                nextP = close + 1;
            } else {
                const Character q = characterAt(pattern, p);
                matched = fold(q.point, ignoreCase) == fold(c.point, ignoreCase);
                nextP = p + q.length;
            }
            if (matched) {
                p = nextP;
                t += c.length;
                continue;
            }
        }
        if (starP == Text::npos)
            return false;
        // The last star takes one character more.
        starT += characterAt(name, starT).length;
        t = starT;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == Char('*'))
        ++p;
    return p == pattern.size();
}

// The parts of a path: those of a folder's path, then an entry's name.
// A place among them is an index into the folder's path, `kName` for the
// name, or `kEnd` past it.
class PathParts {
public:
    static constexpr std::size_t kName = Text::npos - 1;
    static constexpr std::size_t kEnd = Text::npos;

    PathParts(Text folder, Text name)
        : folder_(folder)
        , name_(name)
    {
    }

    std::size_t first() const { return folder_.empty() ? kName : 0; }

    // The part at `at`, and the place after it in `next`.
    Text part(std::size_t at, std::size_t& next) const
    {
        if (at == kName) {
            next = kEnd;
            return name_;
        }
        std::size_t end = at;
        while (end < folder_.size() && !isSeparator(folder_[end]))
            ++end;
        next = end < folder_.size() ? end + 1 : kName;
        return folder_.substr(at, end - at);
    }

private:
    Text folder_;
    Text name_;
};

bool isAnyFolders(const Path::string_type& part)
{
    return part.size() == 2 && part[0] == Char('*') && part[1] == Char('*');
}

// Whether the parts from `k` on match the path's from `at` on; with
// `anyName`, whatever the name is (whether any name in the folder may match).
bool matchParts(const std::vector<Path::string_type>& parts, std::size_t k,
                const PathParts& path, std::size_t at, bool ignoreCase, bool anyName = false)
{
    for (; k < parts.size(); ++k) {
        if (isAnyFolders(parts[k])) {
            // Any number of folders: the rest from here, or from any place
            // further on, that leaves the name for what follows.
            if (k + 1 == parts.size())
                return at != PathParts::kEnd;
            for (std::size_t from = at; from != PathParts::kEnd;) {
                if (matchParts(parts, k + 1, path, from, ignoreCase, anyName))
                    return true;
                path.part(from, from);
            }
            return false;
        }
        if (at == PathParts::kEnd)
            return false;
        std::size_t next = 0;
        const Text part = path.part(at, next);
        if (!(anyName && at == PathParts::kName) && !matchPart(parts[k], part, ignoreCase))
            return false;
        at = next;
    }
    return at == PathParts::kEnd;
}

// What every name a part matches holds, for a quick look before matching:
// its literal start and end, and how many units it takes at least.
void takeQuickLook(Exclusions::Pattern& pattern)
{
    const Path::string_type& part = pattern.parts.back();
    pattern.anyName = isAnyFolders(part);
    if (pattern.anyName)
        return;
    std::size_t literalStart = 0;
    std::size_t lastWild = Text::npos;
    bool seenWild = false;
    std::size_t least = 0;
    for (std::size_t at = 0; at < part.size();) {
        std::size_t next = at + 1;
        if (part[at] == Char('[')) {
            next = setEnd(part, at) + 1;
            ++least;
        } else if (part[at] == Char('?')) {
            ++least;
        } else if (part[at] != Char('*')) {
            ++least;
            if (!seenWild)
                literalStart = next;
            at = next;
            continue;
        }
        seenWild = true;
        lastWild = next;
        at = next;
    }
    pattern.literal = !seenWild;
    pattern.start = part.substr(0, literalStart);
    pattern.end = seenWild ? part.substr(lastWild) : Path::string_type();
    pattern.leastUnits = least;
}

// Whether `name` may match the pattern's last part, by its quick look.
bool mayMatch(const Exclusions::Pattern& pattern, Text name, bool ignoreCase)
{
    if (name.size() < pattern.leastUnits)
        return false;
    if (ignoreCase)
        return true;
    if (pattern.literal)
        return name == Text(pattern.start);
    return name.starts_with(Text(pattern.start)) && name.ends_with(Text(pattern.end));
}

// A name in Normalization Form C, composed in a buffer of the thread's own
// where it is not already.
Text composed(Text name)
{
    thread_local Path::string_type form;
    return NfcFormOf(name, form) ? Text(form) : name;
}

} // namespace

Exclusions Exclusions::compile(const std::vector<std::string>& patterns, PatternError& error,
                               bool ignoreCase)
{
    error = {};
    Exclusions compiled;
    compiled.ignoreCase_ = ignoreCase;
    for (const std::string& text : patterns) {
        const Path native{std::u8string_view(reinterpret_cast<const char8_t*>(text.data()),
                                             text.size())};
        const Path::string_type whole = NfcForm(Text(native.native()));
        Text rest(whole);
        Pattern pattern;
        while (!rest.empty() && isSeparator(rest.back())) {
            pattern.foldersOnly = true;
            rest.remove_suffix(1);
        }
        for (std::size_t at = 0; at < rest.size(); ++at) {
            if (rest[at] == Char('[') && setEnd(rest, at) == Text::npos) {
                error = {text, PatternProblem::UnclosedSet};
                return {};
            }
            if (isSeparator(rest[at]))
                pattern.wholePath = true;
        }
        std::size_t start = 0;
        while (start <= rest.size()) {
            std::size_t end = start;
            while (end < rest.size() && !isSeparator(rest[end]))
                ++end;
            if (end > start)
                pattern.parts.emplace_back(rest.substr(start, end - start));
            start = end + 1;
        }
        if (pattern.parts.empty()) {
            error = {text, PatternProblem::Empty};
            return {};
        }
        takeQuickLook(pattern);
        compiled.texts_.push_back(text);
        compiled.patterns_.push_back(std::move(pattern));
    }
    return compiled;
}

Exclusions::Folder::Folder(const Exclusions& exclusions, const Path& relative)
    : path_(NfcForm(Text(relative.native())))
{
    // A pattern of a path that this folder's path cannot lead to is not
    // matched against its names.
    const PathParts path(path_, Text());
    for (const Pattern& pattern : exclusions.patterns_) {
        viable_.push_back(!pattern.wholePath
                          || matchParts(pattern.parts, 0, path, path.first(),
                                        exclusions.ignoreCase_, true));
    }
}

bool Exclusions::excludes(const Folder& folder, const Path& name, bool isFolder) const
{
    if (patterns_.empty())
        return false;
    const Text own = composed(Text(name.native()));
    const PathParts path(folder.path_, own);
    const bool allViable = folder.viable_.size() != patterns_.size();
    for (std::size_t k = 0; k < patterns_.size(); ++k) {
        const Pattern& pattern = patterns_[k];
        if (pattern.foldersOnly && !isFolder)
            continue;
        if (!allViable && !folder.viable_[k])
            continue;
        if (!pattern.anyName && !mayMatch(pattern, own, ignoreCase_))
            continue;
        if (!pattern.wholePath) {
            // A literal part is matched already, where case counts.
            if ((pattern.literal && !ignoreCase_)
                || matchPart(pattern.parts.front(), own, ignoreCase_))
                return true;
        } else if (matchParts(pattern.parts, 0, path, path.first(), ignoreCase_)) {
            return true;
        }
    }
    return false;
}

const std::vector<std::string>& CommonExclusions()
{
    static const std::vector<std::string> common = {
        "Thumbs.db",   "ehthumbs.db", "desktop.ini",
        ".DS_Store",   "._*",         "~$*",
        ".git/",       ".svn/",       ".hg/",
        "$RECYCLE.BIN/", "System Volume Information/", ".Trash-*/",
        ".Spotlight-V100/", ".fseventsd/", "__MACOSX/",
    };
    return common;
}

} // namespace kestrim
