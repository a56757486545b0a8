/*
 * Builds a listed view of two folders and checks each comparison run made over it against a
 * deliberately plain model. A Window holds the two listings and the path texts, input() and
 * known() turn these into what RunComparison takes, and run() carries out the same comparison in
 * several ways. The single-threaded run is the reference: it is held against perNameLookups, which
 * queries the file system name by name, and the other runs are then held against it. The runs read
 * the folders afresh, so the folders must not change while run() is at work.
 */
#include "twofolders.h"

#include "fs/namekey.h"
#include "fs/timeresolution.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <system_error>

using ::testing::ElementsAreArray;
using ::testing::IsSubsetOf;

namespace kestrim::test {

namespace {

// Every name a folder holds, as the system gives it; none where it cannot
// be read.
std::set<Path::string_type> namesIn(const Path& folder)
{
    std::set<Path::string_type> names;
    std::error_code error;
    // The error is tested before the iterator, as a failed open or step also makes it equal to the
    // end.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        names.insert(it->path().filename().native());
    // A reading that broke off halfway is dropped whole. With one side empty, composedAlike finds
    // no pairs at all.
    return error ? std::set<Path::string_type>() : names;
}

// The names of `x` and `y` that are one name though composed differently,
// found the slow way: of the names that have no byte-equal partner in the
// other folder, those whose composed forms meet one to one. By x's name.
std::map<Path::string_type, Path> composedAlike(const Path& x, const Path& y)
{
    const std::set<Path::string_type> inX = namesIn(x), inY = namesIn(y);
    std::map<Path::string_type, std::vector<Path::string_type>> formsX, formsY;
    for (const auto& name : inX) {
        // Byte-equal names are settled first and take no part in pairing. If x holds "é" as one
        // code point and y holds it both that way and as e plus accent, the first two match and
        // y's second spelling stays unpaired.
        if (!inY.contains(name))
            formsX[NfcForm(NameText(name))].push_back(name);
    }
    for (const auto& name : inY) {
        if (!inX.contains(name))
            formsY[NfcForm(NameText(name))].push_back(name);
    }
    std::map<Path::string_type, Path> pairs;
    for (const auto& [form, names] : formsX) {
        const auto other = formsY.find(form);
        // Two spellings of one form left over on either side make the partner ambiguous, so none
        // of them is paired.
        if (names.size() == 1 && other != formsY.end() && other->second.size() == 1)
            pairs[names.front()] = other->second.front();
    }
    return pairs;
}

// `name`, or its partner in `pairs`.
Path partnerOf(const std::map<Path::string_type, Path>& pairs, const Path& name)
{
    const auto it = pairs.find(name.native());
    return it == pairs.end() ? name : it->second;
}

} // namespace

Path utf8Path(const char8_t* text)
{
    // From a u8string the path is read as UTF-8 on every platform, whereas plain char text would
    // be taken in the system's code page on Windows.
    return Path(std::u8string(text));
}

Names strings(const std::vector<Path>& names)
{
    Names out;
    for (const Path& name : names)
        out.push_back(test::nameText(name));
    return out;
}

Names strings(const PathList& names)
{
    return strings(names.paths());
}

DirectoryListing listed(DirectoryListing::Filter filter, const Path& folder)
{
    DirectoryListing listing(filter);
    // The check doesn't end the test, since gtest's fatal assertions need a function returning
    // void.
    EXPECT_FALSE(listing.setPath(folder)) << folder;
    return listing;
}

ComparisonResult perNameLookups(const ComparisonInput& in, TimeResolution resolution)
{
    ComparisonResult result;
    // Where one folder gives A's sizes and B's presence alike, nothing pairs.
    const bool pairs = in.listedFolderA.native() != in.folderB.native();
    using Pairs = std::map<Path::string_type, Path>;
    // Each map is keyed by the names of its first folder, so both directions are needed, one for
    // each loop below.
    const Pairs pairsOfA = pairs ? composedAlike(in.folderA, in.folderB) : Pairs();
    const Pairs pairsOfB = pairs ? composedAlike(in.folderB, in.folderA) : Pairs();
    for (const Path& name : in.namesA) {
        Failure failure;
        const FileInfo b = QueryFile(JoinPath(in.folderB, partnerOf(pairsOfA, name)), failure,
                                     Failure::Step::FindInOther);
        if (failure) {
            result.failure = failure;
            return result;
        }
        // A folder or other non-file of that name in B counts as absence.
        if (!b.isFile()) {
            result.onlyInA.push_back(name);
            continue;
        }
        // A's sizes come from the folder that was listed, while B's names are looked up in
        // folderA, which may be another one by now. Where the listed folder is B itself, sizes and
        // times are not compared and differing stays empty.
        if (in.listedFolderA.native() != in.folderB.native()) {
            const Path path = JoinPath(in.listedFolderA, name);
            const FileInfo a = QueryFile(path, failure, Failure::Step::ReadSize);
            // A name that is gone since the listing is no failure to QueryFile, so it is made one
            // here. The name then enters no list.
            if (!failure && !a.exists())
                failure = {Failure::Step::ReadSize, path,
                           std::make_error_code(std::errc::no_such_file_or_directory)};
            if (failure) {
                result.failure = failure;
                return result;
            }
            if (a.size != b.size || (in.compareTimes && TimesDiffer(a, b, resolution)))
                result.differing.push_back(name);
        }
        // Reached by differing names too, so these stand in both lists.
        result.inBoth.push_back(name);
    }
    for (const Path& name : in.namesB) {
        Failure failure;
        const FileInfo a = QueryFile(JoinPath(in.folderA, partnerOf(pairsOfB, name)), failure,
                                     Failure::Step::FindInOther);
        if (failure) {
            result.failure = failure;
            return result;
        }
        if (!a.isFile())
            result.onlyInB.push_back(name);
    }
    return result;
}

void expectSameResult(const ComparisonResult& actual, const ComparisonResult& expected)
{
    EXPECT_THAT(strings(actual.differing), ElementsAreArray(strings(expected.differing)));
    EXPECT_THAT(strings(actual.onlyInA), ElementsAreArray(strings(expected.onlyInA)));
    EXPECT_THAT(strings(actual.inBoth), ElementsAreArray(strings(expected.inBoth)));
    EXPECT_THAT(strings(actual.onlyInB), ElementsAreArray(strings(expected.onlyInB)));
    EXPECT_EQ(actual.failure.step, expected.failure.step);
    EXPECT_EQ(actual.failure.path, expected.failure.path);
    EXPECT_EQ(actual.failure.reason, expected.failure.reason);
}

Window::Window(const Path& a, const Path& b)
    : file1(listed(DirectoryListing::Filter::AllFiles, a))
    , file2(listed(DirectoryListing::Filter::PlainFiles, b))
    , text1(a)
    , text2(b)
{
}

ComparisonInput Window::input(bool compareTimes, unsigned threads) const
{
    return {.namesA = file1.names(),
            .listedFolderA = file1.path(),
            .namesB = file2.names(),
            .folderA = text1,
            .folderB = text2,
            .compareTimes = compareTimes,
            .threads = threads};
}

KnownOfFolders Window::known() const
{
    // What the listing left out says nothing about another folder, so it is withheld once the text
    // has moved on.
    if (text2.native() != file2.path().native())
        return {};
    return {.leftOutOfB = file2.leftOut()};
}

ComparisonResult Window::run(
    bool compareTimes, std::optional<std::pair<TimeResolution, TimeResolution>> resolutions) const
{
    const auto runWith = [&](unsigned threads) {
        KnownOfFolders given = known();
        if (resolutions) {
            given.resolutionA = resolutions->first;
            given.resolutionB = resolutions->second;
        }
        return RunComparison(input(compareTimes, threads), given);
    };
    ComparisonResult result = runWith(1);
    EXPECT_THAT(strings(result.differing), IsSubsetOf(strings(result.inBoth)));
    {
        SCOPED_TRACE("each name looked up");
        const auto [first, second] = resolutions.value_or(
            std::pair(FolderTimeResolution(file1.path()), FolderTimeResolution(text2)));
        expectSameResult(result, perNameLookups(input(compareTimes), Coarser(first, second)));
    }
    for (unsigned threads : {3u, 16u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        expectSameResult(runWith(threads), result);
    }
    {
        SCOPED_TRACE("the listings' readings taken for the folders'");
        KnownOfFolders given = known();
        given.listingOfA = file1.whole();
        // leftOutOfB is empty when B's text names another folder than the listing, and the
        // listing's reading must not stand for that folder.
        if (given.leftOutOfB)
            given.listingOfB = file2.whole();
        if (resolutions) {
            given.resolutionA = resolutions->first;
            given.resolutionB = resolutions->second;
        }
        expectSameResult(RunComparison(input(compareTimes, 16), given), result);
    }
    {
        // As the window runs it, given the listings its names are of: the
        // long lists hold them by index, the same lists all the same.
        SCOPED_TRACE("the listings given");
        ComparisonInput shared = input(compareTimes, 3);
        shared.listingA = file1.sharedNames();
        shared.listingB = file2.sharedNames();
        KnownOfFolders given = known();
        if (resolutions) {
            given.resolutionA = resolutions->first;
            given.resolutionB = resolutions->second;
        }
        const ComparisonResult byIndex = RunComparison(shared, given);
        expectSameResult(byIndex, result);
        const auto expectHeldAsFitting = [](const PathList& list, std::size_t of) {
            // With 80 names listed, a result of 10 is held by index and one of 9 is not. Below 8
            // names the division gives 0, so one name is enough, while an empty list never is.
            EXPECT_EQ(list.byIndex(), !list.empty() && list.size() >= of / 8);
        };
        // These three lists are drawn from A's names and measured against A's count, and onlyInB
        // against B's.
        expectHeldAsFitting(byIndex.inBoth, file1.count());
        expectHeldAsFitting(byIndex.onlyInA, file1.count());
        expectHeldAsFitting(byIndex.differing, file1.count());
        expectHeldAsFitting(byIndex.onlyInB, file2.count());
    }
    return result;
}

} // namespace kestrim::test
