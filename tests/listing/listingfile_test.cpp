/*
 * Checks how listings are stored on disk and read back, both through real folders and through text
 * written by hand. A SavedListing goes through WriteListingFile into a file of JSON lines, a
 * header first and then one line for each entry, and ReadListingFile turns that file back into a
 * listing to compare with the saved one. Broken files skip the writer: their bytes are put on disk
 * as they stand, and the reader must answer with a ListingProblem giving the kind, file and line.
 * Reading reports failure through the problem passed in and writing through the returned Failure,
 * so the tests look at these before they use a result. The tests share no state, as each works in
 * its own TempDir.
 */
#include "listing/listingfile.h"

#include "listing/listfolder.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Compares names and hashes as whole lists and the entries field by field, so that a mismatch
// points to the field, with the entry's name in the trace.
void expectSame(const SavedListing& read, const SavedListing& saved)
{
    EXPECT_EQ(read.header.folder, saved.header.folder);
    EXPECT_EQ(read.header.recursive, saved.header.recursive);
    EXPECT_EQ(read.header.hashed, saved.header.hashed);
    EXPECT_EQ(read.header.madeNs, saved.header.madeNs);
    EXPECT_EQ(read.header.ignoresCase, saved.header.ignoresCase);
    EXPECT_EQ(read.header.resolution, saved.header.resolution);
    // The loop below indexes both listings up to the saved size, so a shorter one must stop here.
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(read.size(), saved.size());
    EXPECT_EQ(read.names, saved.names);
    EXPECT_EQ(read.hashes, saved.hashes);
    for (std::size_t k = 0; k < saved.size(); ++k) {
        SCOPED_TRACE(test::nameText(saved.name(k)));
        EXPECT_EQ(read.entries[k].kind, saved.entries[k].kind);
        EXPECT_EQ(read.entries[k].size, saved.entries[k].size);
        EXPECT_EQ(read.entries[k].modifiedNs, saved.entries[k].modifiedNs);
        EXPECT_EQ(read.entries[k].hidden, saved.entries[k].hidden);
    }
}

// A file that can't be read gives an empty string, which shows up as a failed comparison with the
// expected text.
std::string fileText(const Path& path)
{
    return test::readFile(path).value_or("");
}

void writeText(const Path& path, const std::string& text)
{
    // Binary mode keeps "\n" from becoming "\r\n" on Windows, as the cases count on exact bytes.
    // The unnamed stream is closed at the end of the statement, so the text is on disk before a
    // reader opens the file, and opening it drops the text of the case before.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(ListingFile, RoundTripKeepsEveryEntryAndNameExactly)
{
    TempDir dir;
    dir.createDirectory("tree");
    const Path tree = dir / "tree";
    // Japanese names, one decomposed, and marks a JSON string keeps as
    // they are.
    dir.createFile(Path("tree") / Path(u8"写真 2026.jpg"), "photo", 1'700'000'000);
    dir.createFile(Path("tree") / "{brace} & 'single' [set].txt", "b");
    dir.createFile(Path("tree") / Path(u8"か\u3099.txt"), "ga");
    dir.createDirectory(Path("tree") / "sub");
    // An empty file in a subfolder: size 0 has to survive the round trip, and the entry is found
    // only by a recursive listing.
    dir.createFile(Path("tree") / "sub" / "inner", "");
#ifndef _WIN32
    // Names a JSON string must escape (Windows takes none of them).
    dir.createFile(Path("tree") / "quote\"back\\slash", "q");
    dir.createFile(Path("tree") / "tab\tnew\nline", "t");
    // Bytes that are not UTF-8 (an old Shift-JIS name), and a lone byte
    // that looks like a surrogate's form.
    dir.createFile(Path("tree") / Path("\x83\x65\x83\x58\x83\x67.txt"), "sjis");
    // ED B2 80 is what U+DC80 would be as three bytes (D, then 110010, then 000000), which UTF-8
    // forbids. The name must come back as these same bytes.
    dir.createFile(Path("tree") / Path("a\xed\xb2\x80z"), "surrogate bytes");
    // A pipe is neither a plain file nor a folder. Opening it to hash its data could wait forever
    // for a writer, so the pass with hashes also shows that the listing gets past it.
    dir.createFifo(Path("tree") / "fifo");
#endif
    for (const bool hashes : {false, true}) {
        SCOPED_TRACE(hashes);
        Failure failure;
        const SavedListing saved = ListFolder(
            {.folder = tree, .recursive = true, .hashes = hashes}, nullptr, failure);
        ASSERT_FALSE(failure) << failure.reason.message();
        // Kept beside the listed folder and not inside it, so the second pass doesn't list the
        // file that the first one wrote. That pass also writes over an existing listing.
        const Path file = dir / "tree.kestrim-listing";
        ASSERT_FALSE(WriteListingFile(file, saved));
        EXPECT_TRUE(IsListingFile(file));
        ListingProblem problem;
        const SavedListing read = ReadListingFile(file, problem);
        ASSERT_FALSE(problem) << ListingProblemText(problem, Language::English);
        expectSame(read, saved);
    }
}

// Pins the exact bytes of a version 2 file, so a change in field order, spacing or optional fields
// fails here even if the reader would still accept it.
TEST(ListingFile, WritesTheDocumentedLines)
{
    SavedListing listing;
    // The time made is above 2^53 (9007199254740992), so its last digits would be lost if it
    // passed through a double on the way out.
    listing.header = {.folder = "/home/u/photos",
                      .recursive = true,
                      .hashed = true,
                      .madeNs = 1767571200123456789,
                      .ignoresCase = true,
                      .resolution = TimeResolution::TwoSeconds};
    // Marks only the first and last byte, which fixes the order of the hex digits and the zero in
    // front: 0x01 must be written as "01", keeping the text at 64 characters.
    Sha256Digest digest{};
    digest[0] = 0xab;
    digest[31] = 0x01;
    // The file is added before its folder and the lines must keep that order, so the writer may
    // not sort. The path is expected with '/' on every platform, and a time before 1970 stays a
    // negative number.
    listing.add(JoinPath("sub", "a.jpg"), {.size = 12, .modifiedNs = -5}, digest);
    // Has no digest although the listing is hashed, so its line has no "sha256" field. "hidden" is
    // written here because it is true; the file's line above leaves it out.
    listing.add("sub", {.kind = FileInfo::Kind::Directory, .hidden = true});
    TempDir dir;
    ASSERT_FALSE(WriteListingFile(dir / "l", listing));
    EXPECT_EQ(fileText(dir / "l"),
              "{\"kestrim_listing\":2,\"folder\":\"/home/u/photos\",\"recursive\":true,"
              "\"hashed\":true,\"made_ns\":1767571200123456789,\"case\":\"ignored\","
              "\"time_resolution_ns\":2000000000}\n"
              "{\"path\":\"sub/a.jpg\",\"kind\":\"file\",\"size\":12,\"mtime_ns\":-5,"
              "\"sha256\":\"ab000000000000000000000000000000000000000000000000000000000000"
              "01\"}\n"
              "{\"path\":\"sub\",\"kind\":\"folder\",\"size\":0,\"mtime_ns\":0,"
              "\"hidden\":true}\n"
              "{\"entries\":2}\n");
}

TEST(ListingFile, RefusesBrokenAndHostileFilesNamingTheLine)
{
    // Promises two entries, so cases that test a single bad line mostly add a good line("b") to
    // make the count right. Otherwise a short file could be refused as truncated instead.
    const std::string header =
        "{\"kestrim_listing\":1,\"folder\":\"/x\",\"recursive\":true,\"hashed\":false,"
        "\"made_ns\":1,\"case\":\"kept\",\"time_resolution_ns\":1000000000,\"entries\":2}\n";
    // The same, as version 2 lays them out: the number of entries last.
    const std::string header2 =
        "{\"kestrim_listing\":2,\"folder\":\"/x\",\"recursive\":true,\"hashed\":false,"
        "\"made_ns\":1,\"case\":\"kept\",\"time_resolution_ns\":1000000000}\n";
    // Says one entry and no recursion, so one line after it makes a complete file.
    const std::string flat =
        "{\"kestrim_listing\":1,\"folder\":\"/x\",\"recursive\":false,\"hashed\":false,"
        "\"made_ns\":1,\"case\":\"kept\",\"time_resolution_ns\":1000000000,\"entries\":1}\n";
    const auto line = [](const std::string& path) {
        return "{\"path\":\"" + path + "\",\"kind\":\"file\",\"size\":1,\"mtime_ns\":2}\n";
    };
    using Kind = ListingProblem::Kind;
    const struct {
        const char* what;
        std::string text;
        Kind kind;
        std::size_t line;
    } cases[] = {
        {"empty file", "", Kind::NotAListing, 1},
        {"another file", "photo,size\n", Kind::NotAListing, 1},
        {"other version", "{\"kestrim_listing\":3,\"whatever\":[1]}\n", Kind::UnknownVersion, 1},
        {"header cut short", header.substr(0, 40), Kind::Truncated, 1},
        {"header without its end", header.substr(0, header.size() - 1), Kind::Truncated, 1},
        {"entry missing", header + line("a"), Kind::Truncated, 3},
        {"last line cut", header + line("a") + line("b").substr(0, 20), Kind::Truncated, 3},
        {"last line without its end", header + line("a") + "{\"path\":\"b\",\"kind\":\"file\","
                                                           "\"size\":1,\"mtime_ns\":2}",
         Kind::Truncated, 3},
        {"more entries than said", header + line("a") + line("b") + line("c"), Kind::Corrupt, 4},
        {"bad JSON", header + line("a") + "{\"path\":\"b\",\"kind\":\"file\",\"size\":1,\n",
         Kind::Corrupt, 3},
        {"no object", header + "[1,2]\n" + line("b"), Kind::Corrupt, 2},
        {"field missing", header + "{\"path\":\"a\",\"kind\":\"file\",\"size\":1}\n" + line("b"),
         Kind::Corrupt, 2},
        {"field twice", header + "{\"path\":\"a\",\"path\":\"b\",\"kind\":\"file\",\"size\":1,"
                                 "\"mtime_ns\":2}\n" + line("b"),
         Kind::Corrupt, 2},
        {"negative size", header + "{\"path\":\"a\",\"kind\":\"file\",\"size\":-1,"
                                   "\"mtime_ns\":2}\n" + line("b"),
         Kind::Corrupt, 2},
        {"unknown kind", header + "{\"path\":\"a\",\"kind\":\"pipe\",\"size\":1,"
                                  "\"mtime_ns\":2}\n" + line("b"),
         Kind::Corrupt, 2},
        {"hash in a listing without", header + "{\"path\":\"a\",\"kind\":\"file\",\"size\":1,"
                                               "\"mtime_ns\":2,\"sha256\":\"" +
                                               std::string(64, 'a') + "\"}\n" + line("b"),
         Kind::Corrupt, 2},
        {"not UTF-8", header + line("a") + line("b\xff"), Kind::Corrupt, 3},
        {"dot dot", header + line("a") + line("../etc/passwd"), Kind::UnsafePath, 3},
        {"dot dot inside", header + line("a/../../b") + line("b"), Kind::UnsafePath, 2},
        {"dot", header + line("./a") + line("b"), Kind::UnsafePath, 2},
        {"absolute", header + line("/etc/passwd") + line("b"), Kind::UnsafePath, 2},
        {"empty part", header + line("a//b") + line("b"), Kind::UnsafePath, 2},
        {"empty path", header + line("") + line("b"), Kind::UnsafePath, 2},
        {"NUL", header + line("a\\u0000b") + line("b"), Kind::UnsafePath, 2},
        {"beneath a folder in a flat listing", flat + line("a/b"), Kind::UnsafePath, 2},
        // A count or a line past all measure takes no memory for it.
        {"a count past all measure",
         "{\"kestrim_listing\":1,\"folder\":\"/x\",\"recursive\":true,\"hashed\":false,"
         "\"made_ns\":1,\"case\":\"kept\",\"time_resolution_ns\":1000000000,"
         "\"entries\":1000000000000000}\n" + line("a"),
         Kind::Truncated, 3},
        {"a line without end", header + line(std::string(3 << 20, 'a')), Kind::Corrupt, 2},
        {"no last line", header2 + line("a") + line("b"), Kind::Truncated, 4},
        {"last line cut short", header2 + line("a") + "{\"entries\":1", Kind::Truncated, 3},
        {"last line miscounts", header2 + line("a") + "{\"entries\":2}\n", Kind::Corrupt, 3},
        {"last line not a count", header2 + line("a") + "{\"entries\":\"1\"}\n",
         Kind::Corrupt, 3},
        {"entry after the last line", header2 + line("a") + "{\"entries\":1}\n" + line("b"),
         Kind::Corrupt, 4},
        {"count in a header of version 2",
         "{\"kestrim_listing\":2,\"folder\":\"/x\",\"recursive\":true,\"hashed\":false,"
         "\"made_ns\":1,\"case\":\"kept\",\"time_resolution_ns\":1000000000,\"entries\":1}\n"
             + line("a") + "{\"entries\":1}\n",
         Kind::Corrupt, 1},
    };
    TempDir dir;
    const Path file = dir / "hostile.kestrim-listing";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(file, c.text);
        ListingProblem problem;
        const SavedListing read = ReadListingFile(file, problem);
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_EQ(problem.line, c.line);
        EXPECT_EQ(problem.file, file);
        // Nothing read before the fault is handed out: in "more entries than said", two good
        // entries come before the bad line and are still dropped.
        EXPECT_EQ(read.size(), 0u);
    }

    // The other platform's separator: a name part on POSIX, where it may
    // stand in a name; on Windows it would lead up and out.
    writeText(file, flat + line("..\\\\..\\\\evil"));
    ListingProblem problem;
    const SavedListing read = ReadListingFile(file, problem);
    // The text in the file is ..\\..\\evil, which JSON reads as ..\..\evil. Only where '\'
    // separates folders does that name have ".." parts.
    if (PathSeparator == '\\') {
        EXPECT_EQ(problem.kind, Kind::UnsafePath);
    } else {
        ASSERT_FALSE(problem);
        EXPECT_EQ(test::nameText(read.name(0)), "..\\..\\evil");
    }
    // A listing of version 1, which gives the number of entries in its
    // header, reads as it did.
    writeText(file, header + line("a") + line("b"));
    // Uses the same problem as the read above, which on Windows still holds UnsafePath, so the
    // check after it also needs a good read to clear an old problem.
    EXPECT_EQ(ReadListingFile(file, problem).size(), 2u);
    EXPECT_FALSE(problem);
}

TEST(ListingFile, MessagesNameTheFileAndTheLine)
{
    TempDir dir;
    const Path file = dir / "old.kestrim-listing";
    writeText(file, "{\"kestrim_listing\":1,\"folder\":\"/x\",\"recursive\":true,\"hashed\":false,"
                    "\"made_ns\":1,\"case\":\"kept\",\"time_resolution_ns\":1000000000,"
                    "\"entries\":1}\n{\"path\":\"../a\",\"kind\":\"file\",\"size\":1,"
                    "\"mtime_ns\":2}\n");
    ListingProblem problem;
    ReadListingFile(file, problem);
    const std::string japanese = ListingProblemText(problem, Language::Japanese);
    EXPECT_THAT(japanese, HasSubstr(test::nameText(file)));
    EXPECT_THAT(japanese, HasSubstr("2 行目"));
    EXPECT_THAT(japanese, HasSubstr("使えないパス"));
    EXPECT_THAT(ListingProblemText(problem, Language::English), HasSubstr("(line 2)"));

    // A file that can't be opened is a different kind from one with bad contents and carries the
    // system's own error. It must replace the problem left by the read before.
    ReadListingFile(dir / "missing", problem);
    EXPECT_EQ(problem.kind, ListingProblem::Kind::Unreadable);
    EXPECT_EQ(problem.reason, std::errc::no_such_file_or_directory);
}

TEST(ListingFile, FailedOrCancelledWriteLeavesTheOldFile)
{
    TempDir dir;
    SavedListing listing;
    // Makes more than 2 MB of lines, at over 50 bytes each, so a write that went straight into the
    // target would have plenty to leave behind.
    for (int k = 0; k < 50000; ++k)
        listing.add("file-" + std::to_string(k), {.size = k});
    const Path file = dir.createFile("kept.kestrim-listing", "old");
    // Set before the call, so the result doesn't depend on timing.
    const std::atomic<bool> cancelled{true};
    const Failure failure = WriteListingFile(file, listing, &cancelled);
    EXPECT_EQ(failure.reason, std::errc::operation_canceled);
    EXPECT_EQ(fileText(file), "old");
    // The old file must be the only entry left in the folder: a cancelled write may not leave a
    // partly written file beside it.
    EXPECT_EQ(test::entryNames(dir.path()).size(), 1u);

    // The parent folder "no" doesn't exist, so the write can't succeed. The failure has to name
    // the path the caller asked for.
    const Failure missing = WriteListingFile(dir / "no" / "such", listing);
    EXPECT_EQ(missing.step, Failure::Step::WriteTarget);
    EXPECT_EQ(missing.path, dir / "no" / "such");
}
