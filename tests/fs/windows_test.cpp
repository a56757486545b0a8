// The kinds of file and the failures that only Windows has. Where Wine,
// which runs these tests in CI, does not behave as Windows does, the test
// says so and skips rather than passing.

#include "win32path.h"

#include "compare/comparisonrun.h"
#include "fs/directorylisting.h"
#include "fs/fileservices.h"
#include "fs/folderlookup.h"
#include "seams/seams.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>
#undef CopyFile

#include <atomic>
#include <cstdio>
#include <mutex>
#include <span>
#include <thread>

using namespace kestrim;
using kestrim::test::nameText;
using kestrim::test::readFile;
using kestrim::test::TempDir;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;
using Names = std::vector<std::string>;
using Op = Failure::Step;

namespace {

// Tells Wine by a function that its ntdll exports and that of Windows does not. The module is
// loaded in any Windows process, so a lookup of its handle is enough, and that handle is not to be
// freed.
bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Turns paths into plain strings, so that the matchers compare them with literals and print them
// readably when they fail.
Names strings(const std::vector<Path>& names)
{
    Names out;
    for (const Path& name : names)
        out.push_back(nameText(name));
    return out;
}

Names strings(const PathList& names)
{
    return strings(names.paths());
}

// A failure converts to true, so EXPECT_FALSE here demands success. It is recorded without ending
// the test, and the names the listing then holds are still returned for the caller's own check.
Names listed(DirectoryListing::Filter filter, const Path& folder)
{
    DirectoryListing listing(filter);
    EXPECT_FALSE(listing.setPath(folder)) << folder;
    return strings(listing.names());
}

// Sets attributes and answers whether the file system kept them.
bool setAttributes(const Path& path, DWORD attributes)
{
    const std::wstring system = SystemPath(path);
    // SetFileAttributesW replaces the whole set of attributes, so earlier ones not named here are
    // dropped. Reading them back catches a file system that accepts the call but does not keep the
    // bits; further bits it may show are allowed.
    return ::SetFileAttributesW(system.c_str(), attributes)
        && (::GetFileAttributesW(system.c_str()) & attributes) == attributes;
}

// An open handle that shares nothing, as an editor may hold a file.
class HeldOpen {
public:
    // The share mode of 0 makes other attempts to open the file for reading or writing fail with a
    // sharing violation until this object is destroyed. The file must exist already, as
    // OPEN_EXISTING creates none.
    explicit HeldOpen(const Path& path)
        : handle_(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~HeldOpen()
    {
        // CreateFileW reports failure by INVALID_HANDLE_VALUE and not by null, so that is the
        // value to compare with, here and in the test for success.
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    // The constructor does not report a failed open, so a test has to check this before it relies
    // on the file being held.
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

} // namespace

TEST(SystemPath, IsAbsoluteWithTheLongPathPrefixAndKeepsEveryName)
{
    wchar_t current[MAX_PATH];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_GT(n, 0u);
    // On success the count leaves out the terminating null, so it is the length of the text.
    std::wstring here(current, n);
    // The current folder ends in a backslash only at a root such as C:\. Dropping it keeps the
    // expected relative path from holding two in a row.
    if (here.back() == L'\\')
        here.pop_back();

    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"C:\\a\\b.txt", L"\\\\?\\C:\\a\\b.txt"},
        {L"C:/a//b/./c/../d", L"\\\\?\\C:\\a\\b\\d"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"C:\\..\\x", L"\\\\?\\C:\\x"},
        // Names that the system would read as devices or trim without it.
        {L"C:\\dir\\CON", L"\\\\?\\C:\\dir\\CON"},
        {L"C:\\dir\\aux.txt", L"\\\\?\\C:\\dir\\aux.txt"},
        {L"C:\\dir\\name.", L"\\\\?\\C:\\dir\\name."},
        {L"C:\\dir\\name. ", L"\\\\?\\C:\\dir\\name. "},
        {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"\\\\?\\C:\\as\\it\\is", L"\\\\?\\C:\\as\\it\\is"},
        {L"\\\\.\\NUL", L"\\\\.\\NUL"},
        {L"relative\\name.", L"\\\\?\\" + here + L"\\relative\\name."},
        {L"", L"\\\\?\\" + here},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameText(c.path));
        EXPECT_EQ(nameText(SystemPath(c.path)), nameText(c.expected));
    }
}

// Hidden and system files by their attributes, in each listing and probe.
TEST(WindowsAttributes, HiddenAndSystemFilesAreListedByAllFilesOnly)
{
    TempDir dir;
    dir.createFile("plain.txt", "p");
    dir.createFile(".dotted", "d"); // not hidden on Windows
    dir.createFile(u8"日本語.txt", "j");
    const Path hidden = dir.createFile("hidden.txt", "h");
    const Path system = dir.createFile("system.txt", "s");
    dir.createDirectory("sub");
    const Path hiddenSub = dir.createDirectory("hidden-sub");
    // The hidden and system bits are what the rest of the test turns on, so where they do not
    // stick there is nothing to check and it skips.
    if (!setAttributes(hidden, FILE_ATTRIBUTE_HIDDEN) || !setAttributes(system, FILE_ATTRIBUTE_SYSTEM)
        || !setAttributes(hiddenSub, FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "this file system keeps no hidden or system attribute (Wine on a file "
                        "system without extended attributes)";
    if (underWine() && (::GetFileAttributesW(SystemPath(dir / ".dotted").c_str())
                        & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "Wine marks names beginning with a dot hidden (set ShowDotFiles)";

    // ElementsAreArray also checks the order, so the listing must come sorted. The two subfolders
    // are missing from the expected names because a listing holds files only.
    EXPECT_THAT(listed(DirectoryListing::Filter::AllFiles, dir.path()),
                ElementsAreArray({".dotted", "hidden.txt", "plain.txt", "system.txt",
                                  "日本語.txt"}));
    EXPECT_THAT(listed(DirectoryListing::Filter::PlainFiles, dir.path()),
                ElementsAreArray({".dotted", "plain.txt", "日本語.txt"}));

    struct Case {
        const char* name;
        bool probeFile;
        bool probeDirectory;
    };
    // ProbeFile is true for files, hidden or system ones included, and false for folders.
    // ProbeDirectory, despite its name, is true for plain.txt as well as for sub, and false for
    // whatever is hidden or system, be it file or folder. A name beneath a file, plain.txt\below,
    // counts as not there.
    const Case cases[] = {
        {"plain.txt", true, true},   {".dotted", true, true},     {"hidden.txt", true, false},
        {"system.txt", true, false}, {"sub", false, true},        {"hidden-sub", false, false},
        {"nothing", false, false},   {"plain.txt\\below", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One failure serves both probes. A name that is not there must leave it unset, since
        // absence is an answer and not an error.
        Failure failure;
        EXPECT_EQ(ProbeFile(dir / c.name, failure), c.probeFile);
        EXPECT_FALSE(failure);
        EXPECT_EQ(ProbeDirectory(dir / c.name, failure), c.probeDirectory);
        EXPECT_FALSE(failure);
    }

    // B's listing leaves hidden files out; the lookup still finds them.
    const Path b = dir.createDirectory("B");
    // The first file equals its namesake in the top folder, "h" for "h". The second has 10 bytes
    // against 1, so it must come out as differing.
    dir.createFile("B/hidden.txt", "h");
    dir.createFile("B/system.txt", "other size");
    setAttributes(b / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    setAttributes(b / "system.txt", FILE_ATTRIBUTE_SYSTEM);
    DirectoryListing file1(DirectoryListing::Filter::AllFiles);
    DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
    ASSERT_FALSE(file1.setPath(dir.path()));
    ASSERT_FALSE(file2.setPath(b));
    // Both files in B are hidden or system, so its listing is empty, and the two common names can
    // be found only by looking A's names up in B. The same empty listing is why no name is
    // reported as only in B.
    const ComparisonResult result =
        RunComparison({.namesA = file1.names(),
                       .listedFolderA = file1.path(),
                       .namesB = file2.names(),
                       .folderA = dir.path(),
                       .folderB = b});
    EXPECT_FALSE(result.failure);
    EXPECT_THAT(strings(result.inBoth), ElementsAreArray({"hidden.txt", "system.txt"}));
    EXPECT_THAT(strings(result.differing), ElementsAreArray({"system.txt"}));
    EXPECT_THAT(strings(result.onlyInB), ::testing::IsEmpty());
}

// The enumeration gives each file's status with its name: a listing's
// statuses are what a lookup of each name answers, hidden and system files,
// sizes past 4 GiB and times to the 100 ns, before 1970 too.
TEST(WindowsAttributes, ListingStatusesAreWhatALookupOfEachNameAnswers)
{
    TempDir dir;
    const Path plain = dir.createFile("plain.txt", "p");
    const Path empty = dir.createFile("empty");
    const Path hidden = dir.createFile("hidden.txt", "hh");
    const Path system = dir.createFile("system.txt", "sss");
    const Path readOnly = dir.createFile("read-only.txt", "rrrr");
    const Path big = dir.createFile("big.bin");
    dir.createDirectory("sub");
    // This is 5,368,709,123 bytes. A size cut to its low 32 bits would read 1,073,741,827, so the
    // check fails if the high half of the size is lost.
    test::setSize(big, (std::int64_t(5) << 30) + 3);
    // Windows counts file times in steps of 100 ns, so the nanoseconds chosen are multiples of
    // 100: 123,456,700 is 1,234,567 steps.
    test::setModified(plain, 1'600'000'000, 123'456'700);
    test::setModified(big, 1'000'000'000, 999'999'900);
    // This is the start of 1950 plus 300 ns. The seconds must be rounded down for times before
    // 1970; rounding towards zero would give -631,151,999 and a negative remainder.
    test::setModified(empty, -631'152'000, 300);
    if (!setAttributes(hidden, FILE_ATTRIBUTE_HIDDEN)
        || !setAttributes(system, FILE_ATTRIBUTE_SYSTEM)
        || !setAttributes(readOnly, FILE_ATTRIBUTE_READONLY))
        GTEST_SKIP() << "this file system keeps no hidden or system attribute (Wine on a file "
                        "system without extended attributes)";

    // The folder has six files. The plain listing drops hidden.txt and system.txt and so has four:
    // being read-only does not hide a file. The folder sub counts in neither.
    for (const auto filter : {DirectoryListing::Filter::AllFiles,
                              DirectoryListing::Filter::PlainFiles}) {
        DirectoryListing listing(filter);
        ASSERT_FALSE(listing.setPath(dir.path()));
        // Hidden and system files are listed by all files alone.
        EXPECT_EQ(listing.count(), filter == DirectoryListing::Filter::AllFiles ? 6u : 4u)
            << ::testing::PrintToString(strings(listing.names()));
        // Statuses run parallel to names, the one at i belonging to name(i). The sizes must agree
        // before the loop below may index both.
        ASSERT_EQ(listing.statuses().size(), listing.count());
        for (std::size_t i = 0; i < listing.count(); ++i) {
            SCOPED_TRACE(nameText(listing.name(i)));
            const FileInfo& status = listing.statuses()[i];
            Failure failure;
            // The lookup asks the system about this one path, and so serves as the yardstick for
            // what the enumeration reported.
            const FileInfo looked = QueryFile(dir / listing.name(i), failure);
            ASSERT_FALSE(failure);
            EXPECT_EQ(status.kind, looked.kind);
            EXPECT_EQ(status.size, looked.size);
            EXPECT_EQ(status.modified, looked.modified);
            EXPECT_EQ(status.modifiedNanoseconds, looked.modifiedNanoseconds);
            EXPECT_EQ(status.hidden, looked.hidden);
        }
    }
}

// A lookup follows a link to its target, while the folder's entry describes
// the link itself: a listing leaves the link's status to its lookup, and a
// comparison given the statuses compares what the link leads to.
TEST(WindowsAttributes, ListingLeavesTheStatusOfALinkToItsLookup)
{
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    dir.createFile("A/target.bin", "twelve bytes");
    dir.createFile("B/link", "twelve bytes");
    const std::wstring link = SystemPath(a / "link");
    // The target is relative and is read from the link's own folder, so it means A/target.bin. The
    // flag lets an account without the special right make the link where the system's settings
    // permit it.
    const bool made = ::CreateSymbolicLinkW(link.c_str(), L"target.bin",
                                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // GetFileAttributesW describes the link and does not follow it, so the reparse bit shows that
    // a link is really there even when the call above claimed success.
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES
        || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << (made ? "the system says it made a link, yet none is there (Wine)"
                              : "no link may be made here (no right to)");

    DirectoryListing file1(DirectoryListing::Filter::AllFiles);
    DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
    ASSERT_FALSE(file1.setPath(a));
    ASSERT_FALSE(file2.setPath(b));
    ASSERT_THAT(strings(file1.names()), ElementsAreArray({"link", "target.bin"}));
    ASSERT_EQ(file1.statuses().size(), 2u);
    // The names are sorted, so index 0 is the link and index 1 its target. Kind None marks a
    // status the listing did not fill in; the link's own size or time must not stand there as if
    // it were the target's.
    EXPECT_EQ(file1.statuses()[0].kind, FileInfo::Kind::None);
    EXPECT_EQ(file1.statuses()[1].size, 12);

    // Only the name link is in both folders. In B it is a plain file with the same 12 bytes as A's
    // target, so the pair is equal only if the comparison looks the link up in spite of the
    // statuses it was given.
    const ComparisonResult result = RunComparison({.namesA = file1.names(),
                                                   .listedFolderA = a,
                                                   .namesB = file2.names(),
                                                   .folderA = a,
                                                   .folderB = b},
                                                  {.statusesOfA = file1.statuses(),
                                                   .statusesOfB = file2.statuses()});
    EXPECT_FALSE(result.failure);
    EXPECT_THAT(strings(result.inBoth), ElementsAreArray({"link"}));
    EXPECT_THAT(result.differing, ::testing::IsEmpty());
}

// Device names and a trailing dot are plain names of files here.
TEST(WindowsNames, DeviceNamesAndATrailingDotAreOrdinaryFiles)
{
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    const Path out = dir.createDirectory("out");
    // The array doubles as the expected order of the listings, which ignores case: aux.txt comes
    // before CON, where an order by bytes would put the capitals first.
    const Names names = {"aux.txt", "CON", "name.", "NUL"};
    for (const std::string& name : names) {
        // A's text is at least 9 bytes long and B's is 1, so all four names must be reported as
        // differing.
        dir.createFile(Path("A") / name, "in A: " + name);
        dir.createFile(Path("B") / name, "B");
    }

    EXPECT_THAT(listed(DirectoryListing::Filter::AllFiles, a), ElementsAreArray(names));
    EXPECT_THAT(listed(DirectoryListing::Filter::PlainFiles, b), ElementsAreArray(names));

    DirectoryListing file1(DirectoryListing::Filter::AllFiles);
    DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
    ASSERT_FALSE(file1.setPath(a));
    ASSERT_FALSE(file2.setPath(b));
    const ComparisonResult result = RunComparison({.namesA = file1.names(),
                                                   .listedFolderA = a,
                                                   .namesB = file2.names(),
                                                   .folderA = a,
                                                   .folderB = b});
    EXPECT_FALSE(result.failure);
    EXPECT_THAT(strings(result.inBoth), ElementsAreArray(names));
    EXPECT_THAT(strings(result.differing), ElementsAreArray(names));

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Failure failure;
        // The text "in A: " has 6 characters and the name follows it, so CON gives 9 bytes. A
        // device opened by mistake would not report this size.
        EXPECT_EQ(FileSize(a / name, failure), std::int64_t(6 + name.size()));
        EXPECT_FALSE(failure);
        EXPECT_FALSE(CopyFile(a / name, out / name));
        EXPECT_EQ(readFile(out / name), "in A: " + name);
    }
    EXPECT_THAT(test::entryNames(out), UnorderedElementsAreArray(names));
}

// Three parts of 100 characters take the path past the 260 that Windows allows a path without the
// prefix. The parent folders are made one at a time, since each must exist before the next.
TEST(WindowsNames, PathsLongerThan260CharactersWork)
{
    TempDir dir;
    const std::string part(100, 'p');
    const Path deep = dir.createDirectory(part);
    dir.createDirectory(part + "\\" + part);
    const Path folder = deep / part;
    const Path file = dir.createFile(part + "\\" + part + "\\" + part + ".txt", "long");
    // Checks the test's own premise: with a shorter path, the calls below would pass without
    // showing anything about long ones.
    ASSERT_GT(file.native().size(), 300u);

    EXPECT_THAT(listed(DirectoryListing::Filter::PlainFiles, folder),
                ElementsAreArray({part + ".txt"}));
    Failure failure;
    EXPECT_EQ(FileSize(file, failure), 4);
    EXPECT_FALSE(failure);
    // The target is even longer than the source, so making the folder, writing the copy and
    // reading it back all work on long paths too.
    const Path made = folder / "made";
    EXPECT_FALSE(MakeDirectory(made));
    EXPECT_FALSE(CopyFile(file, made / (part + ".txt")));
    EXPECT_EQ(readFile(made / (part + ".txt")), "long");
}

// The same letters in another case must be found by a single probe, by a lookup in an opened
// folder and by a whole comparison.
TEST(WindowsNames, LookupIgnoresTheCaseOfLetters)
{
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    dir.createFile("A/A.TXT", "1");
    dir.createFile("B/a.txt", "1");
    Failure failure;
    EXPECT_TRUE(ProbeFile(b / "A.TXT", failure));
    EXPECT_EQ(FolderLookup(b).query("A.TXT", failure).size, 1);
    EXPECT_FALSE(failure);

    const std::vector<Path> namesA = {"A.TXT"};
    const std::vector<Path> namesB = {"a.txt"};
    const ComparisonResult result = RunComparison(
        {.namesA = namesA, .listedFolderA = a, .namesB = namesB, .folderA = a, .folderB = b});
    EXPECT_FALSE(result.failure);
    // The result has the name as A spells it. B's a.txt meets that file under the other spelling
    // and so is not reported as only in B.
    EXPECT_THAT(strings(result.inBoth), ElementsAreArray({"A.TXT"}));
    EXPECT_THAT(result.onlyInB, ::testing::IsEmpty());
}

// The comparison reads each folder once and looks a name up there only when
// the folder lists it, ignoring case and normalization: a name of another
// case is still found by the system's own rule, and a missing one is not
// asked about. Given the listings' statuses, as the command line gives them,
// it looks up no name that meets its twin byte for byte, yet still each name
// that meets one only by the system's rule.
TEST(WindowsNames, OnlyNamesTheOtherFolderListsAreLookedUp)
{
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    // The two names differ only in the case of their letters, accented ones included, so folding
    // ASCII letters alone would not pair them.
    const Path accentedA(std::u8string(u8"\u00c9T\u00c9.txt"));
    const Path accentedB(std::u8string(u8"\u00e9t\u00e9.TXT"));
    for (const Path& name : {Path("A.TXT"), Path("a-only.txt"), Path("same.txt"), accentedA})
        dir.createFile(Path("A") / name, "1");
    for (const Path& name : {Path("a.txt"), Path("b-only.txt"), Path("same.txt"), accentedB})
        dir.createFile(Path("B") / name, "1");
    DirectoryListing file1(DirectoryListing::Filter::AllFiles);
    DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
    ASSERT_FALSE(file1.setPath(a));
    ASSERT_FALSE(file2.setPath(b));

    // What looking each name up answers.
    Names inBoth, onlyInB;
    // The expected lists come from asking the system about each name directly. This happens before
    // the hook is installed, so these probes are not counted among the comparison's lookups.
    for (const Path& name : file1.names()) {
        Failure failure;
        if (ProbeFile(b / name, failure))
            inBoth.push_back(nameText(name));
    }
    for (const Path& name : file2.names()) {
        Failure failure;
        if (!ProbeFile(a / name, failure))
            onlyInB.push_back(nameText(name));
    }
    // Names are looked up in the opposite folder, so the paths join B's folder with A's spelling
    // and the other way round.
    const std::vector<Path> byTheSystemsRule = {b / "A.TXT", b / accentedA, a / "a.txt",
                                                a / accentedB};

    for (const bool withStatuses : {false, true}) {
        SCOPED_TRACE(withStatuses ? "with the listings' statuses" : "without statuses");
        // An empty span stands for no statuses given, which makes the comparison look up the names
        // it pairs.
        const auto statusesOf = [&](const DirectoryListing& listing) {
            return withStatuses ? std::span(listing.statuses()) : std::span<const FileInfo>();
        };
        std::mutex mutex;
        std::vector<Path> lookedUp;
        // Declared after the mutex and the list that its hook refers to, and so destroyed before
        // them. The lock is there because the hook may be called from several threads.
        const seams::Scoped seam(seams::beforeLookup,
                                 seams::StepHook([&](const Path& path, const std::atomic<bool>&) {
                                     const std::lock_guard lock(mutex);
                                     lookedUp.push_back(path);
                                 }));
        const ComparisonResult result =
            RunComparison({.namesA = file1.names(),
                           .listedFolderA = a,
                           .namesB = file2.names(),
                           .folderA = a,
                           .folderB = b},
                          {.statusesOfA = statusesOf(file1), .statusesOfB = statusesOf(file2)});

        EXPECT_FALSE(result.failure);
        EXPECT_THAT(strings(result.inBoth), ElementsAreArray(inBoth));
        EXPECT_THAT(strings(result.onlyInB), ElementsAreArray(onlyInB));
        // Without these two checks the test could pass emptily: had the direct probes found
        // nothing, the equal lists above would still match.
        EXPECT_THAT(strings(result.inBoth), ::testing::Contains("A.TXT"));
        EXPECT_THAT(strings(result.onlyInB), ::testing::Contains("b-only.txt"));
        for (const Path& missing : {b / "a-only.txt", a / "b-only.txt"})
            EXPECT_THAT(lookedUp, ::testing::Not(::testing::Contains(missing))) << missing;
        for (const Path& asked : byTheSystemsRule)
            EXPECT_THAT(lookedUp, ::testing::Contains(asked)) << asked;
        // With statuses the lookups must be exactly the four that need the system's rule, since
        // same.txt is settled by its identical bytes. Without them same.txt has to be looked up on
        // both sides, and other lookups are allowed.
        if (withStatuses)
            EXPECT_THAT(lookedUp, UnorderedElementsAreArray(byTheSystemsRule));
        else
            EXPECT_THAT(lookedUp, ::testing::IsSupersetOf({b / "same.txt", a / "same.txt"}));
    }
}

// Covers a copy to a free name and one over an existing file, and reads back the content, the time
// and the folder's entries.
TEST(WindowsCopy, WritesContentAndTimeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    std::string content(3 << 20, 'c'); // several chunks
    // One byte that differs from the rest lets a misplaced piece of data show, which a file of
    // equal bytes would hide.
    content[12345] = 'x';
    const Path source = dir.createFile("source.bin", content);
    test::setModified(source, 1'234'567'890, 123'456'700);
    const Path out = dir.createDirectory("out");

    // The empty string stands for no old target, so the first pass finds the name free and the
    // second replaces "old content".
    for (const char* old : {"", "old content"}) {
        SCOPED_TRACE(old);
        if (*old)
            dir.createFile("out\\copy.bin", old);
        // A new monitor for each pass, so that its count covers one copy and can be compared with
        // the content's length.
        CopyMonitor monitor;
        EXPECT_FALSE(CopyFile(source, out / "copy.bin", &monitor));
        EXPECT_EQ(monitor.bytesCopied, std::int64_t(content.size()));
        EXPECT_EQ(readFile(out / "copy.bin"), content);
        Failure failure;
        EXPECT_EQ(FileModified(out / "copy.bin", failure), 1'234'567'890);
        EXPECT_THAT(test::entryNames(out), ElementsAreArray({"copy.bin"}));
    }
}

// The failures of the target that Windows has: each leaves the old target
// whole and no temporary file behind.
TEST(WindowsCopy, TargetInUseOrReadOnlyFailsAndKeepsTheOldTarget)
{
    TempDir dir;
    const Path source = dir.createFile("source.txt", "new");
    const Path out = dir.createDirectory("out");
    const Path target = dir.createFile("out\\target.txt", "old");

    {
        // The inner block closes the handle before the target is read back; while it is held, that
        // read would itself be refused.
        HeldOpen holder(target);
        ASSERT_TRUE(holder);
        const Failure error = CopyFile(source, target);
        EXPECT_EQ(error.step, Op::WriteTarget);
        EXPECT_EQ(error.path, target);
        // Checks the exact system code first and its portable meaning next, so the cause stays
        // precise while callers can still test for a busy file.
        EXPECT_EQ(error.reason, std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
        EXPECT_EQ(error.reason, std::errc::device_or_resource_busy);
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_THAT(test::entryNames(out), ElementsAreArray({"target.txt"}));

    ASSERT_TRUE(setAttributes(target, FILE_ATTRIBUTE_READONLY));
    const Failure error = CopyFile(source, target);
    EXPECT_EQ(error.step, Op::WriteTarget);
    EXPECT_EQ(error.reason, std::errc::permission_denied);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_THAT(test::entryNames(out), ElementsAreArray({"target.txt"}));

    // A cancelled copy ends the same way.
    ASSERT_TRUE(::SetFileAttributesW(SystemPath(target).c_str(), FILE_ATTRIBUTE_NORMAL));
    CopyMonitor monitor;
    // Set before the copy starts, so that the outcome does not depend on how far it would have
    // got.
    monitor.cancelled = true;
    EXPECT_EQ(CopyFile(source, target, &monitor).reason, std::errc::operation_canceled);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_THAT(test::entryNames(out), ElementsAreArray({"target.txt"}));
}

// NUL can be opened like a file but is a device, and a folder has no content to copy. Both must
// fail on the source's side, before the existing target is touched.
TEST(WindowsCopy, SourceThatIsNoDiskFileIsRefused)
{
    TempDir dir;
    const Path folder = dir.createDirectory("folder");
    const Path target = dir.createFile("target", "old");
    struct Case {
        Path source;
        std::error_code code;
    };
    const Case cases[] = {
        {L"\\\\.\\NUL", FileErrc::NotRegularFile},
        {folder, std::make_error_code(std::errc::is_a_directory)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameText(c.source));
        const Failure error = CopyFile(c.source, target);
        EXPECT_EQ(error.step, Op::ReadSource);
        EXPECT_EQ(error.reason, c.code);
        EXPECT_EQ(readFile(target), "old");
    }
}

// If the copy emptied or replaced its target without noticing that it is the source, the content
// would be lost. Such a call must instead succeed and change nothing, the time included.
TEST(WindowsCopy, CopyOntoItselfLeavesTheFileIntact)
{
    TempDir dir;
    const Path folder = dir.createDirectory("a");
    const Path file = dir.createFile("a\\file.bin", "content", 1'000'000'000);
    // The same file under three spellings: as it is, with a dot part, and in other case.
    std::vector<Path> targets = {file, dir / "a\\.\\file.bin", dir / "A\\FILE.BIN"};
    const Path other = dir.createDirectory("b");
    // A hard link shares no part of its path with a\file.bin beyond the temporary folder and the
    // last name, so only the identity of the file itself can reveal that the two are one. If it
    // cannot be made, the failure is recorded and the other targets are still tried.
    if (::CreateHardLinkW(SystemPath(other / "file.bin").c_str(), SystemPath(file).c_str(), nullptr))
        targets.push_back(other / "file.bin");
    else
        ADD_FAILURE() << "CreateHardLinkW failed: " << ::GetLastError();
    for (const Path& target : targets) {
        SCOPED_TRACE(nameText(target));
        EXPECT_FALSE(CopyFile(file, target));
        EXPECT_EQ(readFile(file), "content");
        Failure failure;
        EXPECT_EQ(FileModified(file, failure), 1'000'000'000);
        EXPECT_THAT(test::entryNames(folder), ElementsAreArray({"file.bin"}));
    }
}

// In a sparse source, blocks of zeros are skipped over in the copy, across
// pieces and up to its end; what is read back is the source, byte for byte.
TEST(WindowsCopy, SparseSourceIsCopiedWhole)
{
    TempDir dir;
    std::string content((20 << 20) + 3, '\0');
    // The letters start at 0, at 196,625 and at 3,145,729. Each run is 70,000 bytes long, more
    // than 65,536, so none fits in one block of that size, and the last two begin off a block's
    // edge. From 3,215,729 to the end there are only zeros: a copy that skips them without setting
    // its length would end there, far short of 20,971,523 bytes.
    for (const std::size_t at : {std::size_t(0), std::size_t(65536 * 3 + 17), std::size_t(3 << 20) + 1})
        for (std::size_t i = 0; i < 70'000; ++i)
            content[at + i] = char('a' + i % 26);
    const Path source = dir / "sparse.bin";
    {
        const HANDLE file = ::CreateFileW(SystemPath(source).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD unused = 0;
        // The call is synchronous, with no overlapped structure, so it needs somewhere to store a
        // byte count even though nothing is returned.
        const bool sparse = ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                                              &unused, nullptr);
        DWORD written = 0;
        EXPECT_TRUE(::WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr));
        ::CloseHandle(file);
        // Where the file system cannot make the file sparse, the copy is still checked; the
        // message records that it was then a plain one.
        if (!sparse || !(::GetFileAttributesW(SystemPath(source).c_str()) & FILE_ATTRIBUTE_SPARSE_FILE))
            std::printf("the source could not be made sparse: copied as a plain file\n");
    }
    const Path out = dir.createDirectory("out");

    CopyMonitor monitor;
    EXPECT_FALSE(CopyFile(source, out / "copy.bin", &monitor));

    // The count must reach the full length, so zeros that were skipped over are counted as copied.
    EXPECT_EQ(monitor.bytesCopied, std::int64_t(content.size()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print some 20 MB of text.
    EXPECT_TRUE(readFile(out / "copy.bin") == content);
    EXPECT_THAT(test::entryNames(out), ElementsAreArray({"copy.bin"}));
}

// A source that grows during the copy must give a failure and leave the old target, not a mixture
// of two states. As this depends on timing, the test tells conclusive attempts from others and
// repeats the latter.
TEST(WindowsCopy, SourceChangedWhileCopiedFails)
{
    TempDir dir;
    // At 64 MiB the copy takes long enough for the other thread to have a fair chance of writing
    // in the middle of it.
    const Path source = dir.createFile("source.bin", std::string(64 << 20, 's'));
    const Path target = dir.createFile("target.bin", "old");
    // Another thread appends to the source once the copy has begun. Whether
    // it managed that before the copy ended shows in the bytes copied by
    // then: fewer than the copy's total means the copy read on after it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        CopyMonitor monitor;
        // Stays at -1 if the append fails, which tells that case from a valid count of bytes.
        std::atomic<std::int64_t> copiedWhenWritten{-1};
        std::thread writer([&] {
            // Waits for the first bytes to be counted, so the append falls after the copy has
            // begun.
            while (monitor.bytesCopied == 0)
                std::this_thread::yield();
            // Sharing reading, writing and deletion lets this handle coexist with the one the copy
            // holds. Append access puts the bytes at the end, so the file grows by 4.
            const HANDLE h = ::CreateFileW(SystemPath(source).c_str(), FILE_APPEND_DATA,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD n = 0;
            // The count is taken only after the write has returned. Taken before it, a lower count
            // would not prove that the copy was still running once the source had changed.
            if (h != INVALID_HANDLE_VALUE && ::WriteFile(h, "more", 4, &n, nullptr))
                copiedWhenWritten = monitor.bytesCopied.load();
            ::CloseHandle(h);
        });
        const Failure error = CopyFile(source, target, &monitor);
        // Joining first makes both counts final, so they can be compared.
        writer.join();
        ASSERT_GE(copiedWhenWritten, 0) << "the source could not be appended to";
        if (copiedWhenWritten == monitor.bytesCopied)
            continue; // the copy may have ended first: try again
        EXPECT_EQ(error.step, Op::ReadSource);
        EXPECT_EQ(error.reason, FileErrc::SourceChanged);
        EXPECT_TRUE(readFile(target) == "old");
        EXPECT_THAT(test::entryNames(dir.path()),
                    UnorderedElementsAreArray({"source.bin", "target.bin"}));
        // One attempt in which the copy outlasted the change is proof enough.
        return;
    }
    // Five attempts without a conclusive one prove nothing, so the test reports a skip and not a
    // pass.
    GTEST_SKIP() << "the copy always ended before the other thread could change the source";
}

// The window words a failure by the portable meaning of its reason, so each
// Windows code that a copy or lookup meets must carry one.
TEST(WindowsReasons, SystemCodesCarryTheirPortableMeaning)
{
    struct Case {
        DWORD code;
        std::errc meaning;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
        {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
        {ERROR_ACCESS_DENIED, std::errc::permission_denied},
        {ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
        {ERROR_LOCK_VIOLATION, std::errc::device_or_resource_busy},
        {ERROR_DISK_FULL, std::errc::no_space_on_device},
        {ERROR_HANDLE_DISK_FULL, std::errc::no_space_on_device},
        {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long},
        {ERROR_ALREADY_EXISTS, std::errc::file_exists},
        {ERROR_WRITE_PROTECT, std::errc::read_only_file_system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Comparing an error_code with an errc goes by the category's mapping and not by number:
        // ERROR_SHARING_VIOLATION is 32, while device_or_resource_busy is 16. The mapping comes
        // from the standard library, so this also checks the one in use.
        EXPECT_EQ(std::error_code(int(c.code), std::system_category()), c.meaning);
    }
}

// A link to a folder beneath a folder the user gave is never passed
// through: not to read a folder, not to copy from it, not to make a folder
// or copy into one. Where the system makes no such link (Wine), the test
// says so and skips.
TEST(WindowsReparsePoints, NoServicePassesThroughALinkToAFolderBelowTheTop)
{
    TempDir dir;
    const Path top = dir.createDirectory("top");
    dir.createDirectory("outside");
    dir.createFile("outside/f", "secret");
    dir.createFile("top/f", "data");
    const std::wstring link = SystemPath(top / "link");
    // Windows records at creation whether a link leads to a file or a folder, hence the directory
    // flag.
    const bool made = ::CreateSymbolicLinkW(
        link.c_str(), SystemPath(dir / "outside").c_str(),
        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES
        || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << (made ? "the system says it made a link, yet none is there (Wine)"
                              : "no link may be made here (no right to)");

    // The reason tells on which side the link was met: one for making or writing, the other for
    // reading. A copy can give either, depending on whether its target or its source lies beyond
    // the link.
    const std::error_code write = make_error_code(FileErrc::LinkInPlaceOfFolder);
    const std::error_code read = make_error_code(FileErrc::LinkInPlaceOfFolderToRead);
    FolderReading reading;
    // The braces give the top and the part below it separately. Only that second part is held to
    // the rule, so the split decides the outcome.
    EXPECT_EQ(ReadFolder({top, "link"}, DirectoryListing::Filter::AllFiles, reading).reason, read);
    EXPECT_EQ(MakeDirectory({top, "link"}).reason, write);
    EXPECT_EQ(MakeDirectory({top, JoinPath("link", "new")}).reason, write);
    EXPECT_EQ(CopyFile({top, "f"}, {top, JoinPath("link", "f")}).reason, write);
    EXPECT_EQ(CopyFile({top, JoinPath("link", "f")}, {top, "copy"}).reason, read);
    CopyDestination destination;
    EXPECT_EQ(destination.open({top, "link"}).reason, write);
    // The copy to link/f would have turned this into "data" had it passed through the link, and
    // the copy from link/f would have left a file named copy in the top.
    EXPECT_EQ(readFile(dir / "outside" / "f"), "secret");
    EXPECT_FALSE(readFile(top / "copy"));
    // The top itself is taken as given.
    EXPECT_FALSE(ReadFolder(TreePath(top / "link"), DirectoryListing::Filter::AllFiles, reading));
}
