#pragma once

// Two folders side by side and the window's view of them, for the tests of
// the comparison run: every run is checked with 1, 3 and 16 threads against
// a plain lookup of each name, one after another.

#include "timecomparison.h"

#include "compare/comparisonrun.h"
#include "fs/directorylisting.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrim::test {

using Names = std::vector<std::string>;

Path utf8Path(const char8_t* text);

/// The names as text, in their order.
Names strings(const std::vector<Path>& names);
Names strings(const PathList& names);

/// A listing of `folder`, which must read without a failure.
DirectoryListing listed(DirectoryListing::Filter filter, const Path& folder);

/// What the run answered before it read the folders it looks names up in:
/// every name looked up as the joined path, one after another, stopping at
/// the first failure; names composed differently but one to one in the two
/// folders by their partner's name.
ComparisonResult perNameLookups(const ComparisonInput& in, TimeResolution resolution);

/// The same lists, in the same order, and the same failure.
void expectSameResult(const ComparisonResult& actual, const ComparisonResult& expected);

/// The window's situation: A's listing shows every file, B's only plain ones;
/// the path texts may have moved on since the listings were read.
struct Window {
    DirectoryListing file1;
    DirectoryListing file2;
    Path text1;
    Path text2;

    Window(const Path& a, const Path& b);

    ComparisonInput input(bool compareTimes = false, unsigned threads = 0) const;
    /// What B's listing left out goes with it where B's box names the folder
    /// it was read from, as the window does.
    KnownOfFolders known() const;

    /// Runs one name at a time and with many lookups in flight, and demands
    /// the same lists and the same failure of both, and of a lookup of every
    /// name one after another, and of a run that takes the listings'
    /// readings for the folders' full readings. The resolutions of the two file systems are
    /// asked of them unless given.
    ComparisonResult run(bool compareTimes = false,
                         std::optional<std::pair<TimeResolution, TimeResolution>> resolutions =
                             std::nullopt) const;
};

/// Two folders side by side in one temporary folder.
class TwoFolders : public ::testing::Test {
protected:
    Path fileA(const Path& name, const std::string& bytes = {},
               std::optional<std::int64_t> mtime = 1'600'000'000)
    {
        return dir.createFile(Path("A") / name, bytes, mtime);
    }
    Path fileB(const Path& name, const std::string& bytes = {},
               std::optional<std::int64_t> mtime = 1'600'000'000)
    {
        return dir.createFile(Path("B") / name, bytes, mtime);
    }

    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
};

} // namespace kestrim::test
