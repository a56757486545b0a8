#pragma once

#include "fs/fileservices.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrim {

/// Why a pattern cannot be read.
enum class PatternProblem : unsigned char {
    None,
    /// A set opened with "[" that no "]" closes.
    UnclosedSet,
    /// Nothing but separators (or nothing at all).
    Empty,
};

/// A pattern that cannot be read, where `problem` is not `None`.
struct PatternError {
    std::string pattern;
    PatternProblem problem = PatternProblem::None;
    explicit operator bool() const { return problem != PatternProblem::None; }
};

/// Name patterns that leave files and folders out of a comparison, compiled
/// once. The language:
/// - `*` any run of characters within a name, `?` one character, `[abc]`,
///   `[a-z]` one of a set, `[!abc]` one not in it (a `]` right after `[`
///   or `[!` is one of the set); `**` as a whole part of a path, any number
///   of folders (none too). There is no escape: `[*]` is a star.
/// - A pattern ending with `/` matches folders only.
/// - A pattern holding a `/` elsewhere matches the path relative to the top
///   of A or B, part by part (`build/*.o`, `docs/**/*.tmp`; a leading `/`
///   only says so: `/build`); any other matches a name at any depth.
/// - Names match whatever their Unicode composition (both are taken in
///   Normalization Form C); case is ignored where the platform's file
///   systems ignore it (Windows), and kept elsewhere.
/// On Windows `\` in a pattern is a separator as `/` is.
/// Matching allocates nothing for a name in Normalization Form C (every
/// ASCII name); a name in another form is composed in a buffer of the
/// thread's own.
class Exclusions {
public:
    /// Whether the platform's file systems ignore case.
    static constexpr bool kPlatformIgnoresCase = sizeof(Path::value_type) != 1;

    /// No pattern: nothing is left out.
    Exclusions() = default;

    /// Compiles `patterns` (UTF-8); on a pattern that cannot be read, sets
    /// `error` to it and answers no pattern. `ignoreCase`: ASCII letters
    /// only on POSIX (for tests of the Windows rule), every letter on Windows.
    static Exclusions compile(const std::vector<std::string>& patterns, PatternError& error,
                              bool ignoreCase = kPlatformIgnoresCase);

    bool empty() const { return patterns_.empty(); }
    std::size_t size() const { return patterns_.size(); }
    /// The patterns as given.
    const std::vector<std::string>& texts() const { return texts_; }

    /// A folder of a tree, whose entries are matched: its path relative to
    /// the top (empty at the top), composed once for all of them, and the
    /// patterns of paths that may match there. The default is the top.
    class Folder {
    public:
        Folder() = default;
        Folder(const Exclusions& exclusions, const Path& relative);

    private:
        friend class Exclusions;
        Path::string_type path_;
        std::vector<bool> viable_;
    };

    /// Whether the entry `name` of `folder` (a folder where `isFolder`) is
    /// left out.
    bool excludes(const Folder& folder, const Path& name, bool isFolder) const;
    /// The same, at the top.
    bool excludes(const Path& name, bool isFolder) const
    {
        return excludes(Folder{}, name, isFolder);
    }

    /// A compiled pattern: its parts in Normalization Form C.
    struct Pattern {
        std::vector<Path::string_type> parts;
        /// Matches the path from the top, part by part, not a name.
        bool wholePath = false;
        bool foldersOnly = false;
        /// A quick look at a name before it is matched against the last
        /// part: the literal start and end every name it matches holds, the
        /// units it takes at least, whether the part is literal (then
        /// `start`), or `**` (any name).
        Path::string_type start;
        Path::string_type end;
        std::size_t leastUnits = 0;
        bool literal = false;
        bool anyName = false;
    };

private:
    std::vector<std::string> texts_;
    std::vector<Pattern> patterns_;
    bool ignoreCase_ = false;
};

/// Files and folders that systems and programs leave behind, which a
/// comparison of one's own files seldom wants: `Thumbs.db`, `.DS_Store`,
/// `.git/` and the like.
const std::vector<std::string>& CommonExclusions();

/// How many entries of each kind patterns left out of a comparison,
/// counting A's and B's each (a folder once, unread).
struct ExcludedCounts {
    std::size_t files = 0;
    std::size_t folders = 0;
};

} // namespace kestrim
