/*
 * Builds real directory trees in temporary folders, lists them with ListFolder and checks the
 * names, order, metadata, hashes and progress counts that come back. Most tests start from the
 * same Tree, whose shape the expected names and counts are worked out from, so a new entry in it
 * changes those too. One test also sends the walk straight to disk through SaveFolderListing and
 * reads it back with ReadListingFile, holding both routes to one result. The rest cover
 * cancelling, a missing folder, a file that grows during hashing, and what the header says of the
 * file system.
 */
#include "listing/listfolder.h"

#include "listing/listingfile.h"

#include "seams/seams.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/fatmount.h"
#endif

#include <fstream>
#include <string>
#include <vector>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::ElementsAreArray;

namespace {

// Keeps the listing's own order, so comparing two results checks the order of the walk as well as
// the names.
std::vector<std::string> namesOf(const SavedListing& listing)
{
    std::vector<std::string> names;
    for (std::size_t k = 0; k < listing.size(); ++k)
        names.push_back(test::nameText(listing.name(k)));
    return names;
}

// Builds an expected name with the program's own JoinPath, so it carries the platform's separator:
// {"sub", "deep", "y"} becomes sub/deep/y where that is "/". The first part starts the path, so
// JoinPath is not handed an empty one.
std::string joined(std::initializer_list<const char*> parts)
{
    Path path;
    for (const char* part : parts)
        path = path.empty() ? Path(part) : JoinPath(path, part);
    return test::nameText(path);
}

// The result refers into the listing, which must outlive it.
const ListingEntry& entryNamed(const SavedListing& listing, const std::string& name)
{
    for (std::size_t k = 0; k < listing.size(); ++k)
        if (test::nameText(listing.name(k)) == name)
            return listing.entries[k];
    // Marks the test as failed but lets it run on, so a reference must still be returned; the
    // static empty entry outlives the call.
    ADD_FAILURE() << "no entry " << name;
    static const ListingEntry none;
    return none;
}

// A tree of every kind of entry that a listing keeps.
struct Tree {
    TempDir dir;
    Tree()
    {
        // The time is given in seconds and fixed, so that the listing's nanoseconds can be checked
        // exactly.
        dir.createFile("b.txt", "bbb", 1'000'000'000);
        dir.createFile("A.txt", "a");
        dir.createFile(".hidden", "");
        dir.createDirectory("sub");
        dir.createFile(Path("sub") / "x.dat", "xx");
        dir.createDirectory(Path("sub") / "deep");
        dir.createFile(Path("sub") / "deep" / "y", "y");
        dir.createDirectory(".git");
        dir.createFile(Path(".git") / "config", "c");
        dir.createDirectory("empty");
#ifndef _WIN32
        dir.createFifo("fifo");
        dir.createSymlink("nowhere", "missing");
        dir.createSymlink("link", "b.txt");
        dir.createSymlink("lf", "sub");
#endif
    }
};

} // namespace

TEST(ListFolder, RecordsEveryEntryInWalkOrderWithItsKindSizeAndTime)
{
    Tree tree;
    // Within one folder the files come first, then the subfolders, each group sorted by name; what
    // the subfolders hold follows after that. So "sub" stands before ".git/config", though it
    // sorts after ".git".
    std::vector<std::string> expected = {".hidden", "A.txt", "b.txt"};
#ifndef _WIN32
    // A pipe and a link that leads nowhere take their places among the files.
    expected.insert(expected.end(), {"fifo", "link", "nowhere"});
#endif
    expected.insert(expected.end(), {".git", "empty"});
#ifndef _WIN32
    // The link to a folder sorts with the folders, between "empty" and "sub".
    expected.push_back("lf");
#endif
    expected.insert(expected.end(), {"sub", joined({".git", "config"}), joined({"sub", "x.dat"}),
                                     joined({"sub", "deep"}), joined({"sub", "deep", "y"})});
    // However many threads walk it, the listing is the serial walk's.
    for (const unsigned threads : {1u, 3u, 16u}) {
        SCOPED_TRACE(threads);
        // A new monitor for each round, so that its counts belong to one walk alone.
        ComparisonMonitor monitor;
        Failure failure;
        const SavedListing listing =
            ListFolder({.folder = tree.dir.path(), .recursive = true, .threads = threads},
                       &monitor, failure);
        ASSERT_FALSE(failure) << failure.reason.message();
        EXPECT_THAT(namesOf(listing), ElementsAreArray(expected));
        EXPECT_TRUE(listing.hashes.empty());
        // The root, .git, empty, sub and sub/deep; "lf" would make a sixth if it were walked.
        EXPECT_EQ(monitor.foldersRead.load(), 5u);
        EXPECT_EQ(monitor.done.load(), expected.size());

        const ListingEntry& b = entryNamed(listing, "b.txt");
        EXPECT_EQ(b.kind, FileInfo::Kind::File);
        EXPECT_EQ(b.size, 3);
        // 1'000'000'000 seconds times 1'000'000'000 nanoseconds.
        EXPECT_EQ(b.modifiedNs, 1'000'000'000'000'000'000);
        EXPECT_EQ(entryNamed(listing, "sub").kind, FileInfo::Kind::Directory);
        EXPECT_EQ(entryNamed(listing, "sub").size, 0);
#ifndef _WIN32
        EXPECT_EQ(entryNamed(listing, "fifo").kind, FileInfo::Kind::Special);
        // A link is followed; one that leads nowhere is a file of its own;
        // a link to a folder is a folder that is not walked.
        EXPECT_EQ(entryNamed(listing, "link").size, 3);
        EXPECT_EQ(entryNamed(listing, "nowhere").kind, FileInfo::Kind::File);
        EXPECT_EQ(entryNamed(listing, "lf").kind, FileInfo::Kind::Directory);
#endif
        EXPECT_EQ(listing.header.folder, tree.dir.path());
        EXPECT_TRUE(listing.header.recursive);
        EXPECT_FALSE(listing.header.hashed);
        EXPECT_GT(listing.header.madeNs, 0);
    }
}

TEST(ListFolder, SavedAsItIsWalkedReadsBackAsTheListing)
{
    Tree tree;
    // Enough folders that threads read ahead of the one written next.
    tree.dir.createDirectory("many");
    // Adds 241 entries: "many", its 40 folders and 5 files in each, of 0 to 4 bytes.
    for (int f = 0; f < 40; ++f) {
        const Path folder = Path("many") / ("f" + std::to_string(f));
        tree.dir.createDirectory(folder);
        for (int k = 0; k < 5; ++k)
            tree.dir.createFile(folder / ("n" + std::to_string(k)), std::string(std::size_t(k), 'x'));
    }
    // The saved file lives outside the tree, or the next walk would list it too.
    TempDir out;
    const Path file = out / "tree.kestrim-listing";
    for (const unsigned threads : {1u, 3u, 16u}) {
        SCOPED_TRACE(threads);
        const ListFolderInput input{.folder = tree.dir.path(), .recursive = true, .threads = threads};
        Failure failure;
        const SavedListing listed = ListFolder(input, nullptr, failure);
        ASSERT_FALSE(failure) << failure.reason.message();
        std::size_t entries = 0;
        ComparisonMonitor monitor;
        // Walks the folder again rather than saving the listing above, so the tree must stay
        // unchanged between the two calls. A Failure that tests false means success.
        ASSERT_FALSE(SaveFolderListing(input, file, &monitor, entries));
        EXPECT_EQ(entries, listed.size());
        EXPECT_EQ(monitor.done.load(), listed.size());
        ListingProblem problem;
        const SavedListing read = ReadListingFile(file, problem);
        ASSERT_FALSE(problem) << ListingProblemText(problem, Language::English);
        EXPECT_THAT(namesOf(read), ElementsAreArray(namesOf(listed)));
        // Must stop the test on a mismatch, as the loop below indexes both listings with one k.
        ASSERT_EQ(read.size(), listed.size());
        for (std::size_t k = 0; k < read.size(); ++k) {
            EXPECT_EQ(read.entries[k].kind, listed.entries[k].kind) << k;
            EXPECT_EQ(read.entries[k].size, listed.entries[k].size) << k;
            EXPECT_EQ(read.entries[k].modifiedNs, listed.entries[k].modifiedNs) << k;
        }
        EXPECT_EQ(read.header.recursive, true);
        EXPECT_EQ(read.header.folder, tree.dir.path());
    }

    // A cancel leaves the file saved before as it was, and nothing beside.
    ComparisonMonitor monitor;
    // Set before the call, so the save is already cancelled when it starts.
    monitor.cancelled = true;
    std::size_t entries = 0;
    const Failure cancelled = SaveFolderListing({.folder = tree.dir.path(), .recursive = true},
                                                file, &monitor, entries);
    EXPECT_EQ(cancelled.reason, std::errc::operation_canceled);
    EXPECT_EQ(entries, 0u);
    ListingProblem problem;
    EXPECT_GT(ReadListingFile(file, problem).size(), 0u);
    // One name is the listing saved by the rounds above; a partly written file left behind would
    // be a second.
    EXPECT_EQ(test::entryNames(out.path()).size(), 1u);
}

TEST(ListFolder, OneFolderListsItsOwnEntriesOnly)
{
    Tree tree;
    Failure failure;
    // Leaves recursive unset, which means one folder: "sub" is listed, but nothing under it.
    const SavedListing listing = ListFolder({.folder = tree.dir.path()}, nullptr, failure);
    ASSERT_FALSE(failure);
    for (const std::string& name : namesOf(listing))
        EXPECT_EQ(name.find(PathSeparator), std::string::npos) << name;
    EXPECT_EQ(entryNamed(listing, "sub").kind, FileInfo::Kind::Directory);
    EXPECT_FALSE(listing.header.recursive);
}

TEST(ListFolder, HashesEveryPlainFileAndNothingElse)
{
    Tree tree;
    ComparisonMonitor monitor;
    Failure failure;
    const SavedListing listing = ListFolder(
        {.folder = tree.dir.path(), .recursive = true, .hashes = true, .threads = 4}, &monitor,
        failure);
    ASSERT_FALSE(failure) << failure.reason.message();
    ASSERT_TRUE(listing.header.hashed);
    // Hashes run parallel to the entries, with a place even for those that have none; hash(k)
    // gives null there.
    ASSERT_EQ(listing.hashes.size(), listing.size());
    std::int64_t bytes = 0;
    for (std::size_t k = 0; k < listing.size(); ++k) {
        const std::string name = test::nameText(listing.name(k));
        SCOPED_TRACE(name);
        const ListingEntry& entry = listing.entries[k];
        // The dangling link is recorded as a file but has no content to read, so it gets no hash.
        const bool plain = entry.kind == FileInfo::Kind::File && name != "nowhere";
        EXPECT_EQ(listing.hash(k) != nullptr, plain);
        if (entry.kind == FileInfo::Kind::File)
            bytes += entry.size;
    }
    // SHA-256 of "bbb" and of nothing.
    const auto hashOf = [&](const std::string& name) {
        for (std::size_t k = 0; k < listing.size(); ++k)
            if (test::nameText(listing.name(k)) == name)
                return listing.hash(k);
        return static_cast<const Sha256Digest*>(nullptr);
    };
    // Both pointers are checked before they are dereferenced below.
    ASSERT_TRUE(hashOf("b.txt") && hashOf(".hidden"));
    EXPECT_EQ((*hashOf("b.txt"))[0], 0x3e);
    EXPECT_EQ((*hashOf(".hidden"))[0], 0xe3);
    EXPECT_EQ(monitor.bytesCompared.load(), monitor.bytesToCompare.load());
    EXPECT_GT(monitor.bytesToCompare.load(), 0);
}

TEST(ListFolder, FileChangedWhileHashedFailsTheListing)
{
    TempDir dir;
    // 3 MiB, enough to be hashed in more than one piece; with a single piece the hook would never
    // reach its second call.
    const Path file = dir.createFile("big", std::string(3 << 20, 'x'));
    int pieces = 0;
    seams::beforeHashingPiece = [&](const Path&, const std::atomic<bool>&) {
        // Appends after the first piece has been dealt with, so the file changes midway. The
        // temporary stream closes at the end of the statement, which puts the bytes in the file
        // before hashing goes on.
        if (++pieces == 2)
            std::ofstream(file, std::ios::app) << "more";
    };
    Failure failure;
    ListFolder({.folder = dir.path(), .hashes = true}, nullptr, failure);
    // The hook is global and its lambda refers to locals of this test, so it must be cleared
    // before they go out of scope.
    seams::beforeHashingPiece = nullptr;
    EXPECT_EQ(failure.reason, make_error_code(FileErrc::SourceChanged));
    EXPECT_EQ(failure.path, file);
}

TEST(ListFolder, CancelEndsItAndMissingFolderFails)
{
    Tree tree;
    ComparisonMonitor monitor;
    monitor.cancelled = true;
    Failure failure;
    ListFolder({.folder = tree.dir.path(), .recursive = true}, &monitor, failure);
    EXPECT_EQ(failure.reason, std::errc::operation_canceled);

    // Reuses the failure that still holds the cancel, so the checks below also show that it is
    // overwritten.
    ListFolder({.folder = tree.dir / "missing"}, nullptr, failure);
    EXPECT_EQ(failure.step, Failure::Step::ReadFolder);
    EXPECT_EQ(failure.reason, std::errc::no_such_file_or_directory);
}

TEST(ListFolder, KeepsTheFileSystemsRules)
{
    TempDir dir;
    Failure failure;
    const SavedListing here = ListFolder({.folder = dir.path()}, nullptr, failure);
#ifdef _WIN32
    EXPECT_TRUE(here.header.ignoresCase);
#else
    EXPECT_FALSE(here.header.ignoresCase);
    EXPECT_EQ(here.header.resolution, TimeResolution::Second);
    test::FatMount fat;
    // Skips just the FAT half where no such volume can be mounted; the checks above have already
    // run.
    if (!fat.mounted())
        GTEST_SKIP() << fat.whyNot();
    const SavedListing stick = ListFolder({.folder = fat.path()}, nullptr, failure);
    ASSERT_FALSE(failure);
    EXPECT_TRUE(stick.header.ignoresCase);
    // FAT keeps modification times in steps of two seconds.
    EXPECT_EQ(stick.header.resolution, TimeResolution::TwoSeconds);
#endif
}
