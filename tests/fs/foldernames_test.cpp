#include "fs/asciitext.h"
#include "fs/directorylisting.h"
#include "fs/foldernames.h"
#include "fs/namekey.h"
#include "support/platform.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <set>
#include <string>
#include <vector>

using namespace kestrim;
using kestrim::test::TempDir;

namespace {

Path utf8(const char8_t* text)
{
    return Path(std::u8string(text));
}

} // namespace

// Names a file system that ignores case or normalization holds for one share
// a key; the key is wide on purpose, so look-alikes may share it too.
TEST(NameKey, NamesThatCaseOrNormalizationMakeOneShareAKey)
{
    struct Case {
        const char8_t* a;
        const char8_t* b;
        bool same;
    };
    const Case cases[] = {
        {u8"a.txt", u8"A.TXT", true},
        {u8"Readme.md", u8"README.MD", true},
        {u8"\u00c9t\u00e9.txt", u8"\u00e9T\u00c9.TXT", true},   // É/é, composed
        {u8"\u304c", u8"\u304b\u3099", true},                    // が composed and decomposed
        {u8"\u00e9", u8"e\u0301", true},                         // é composed and decomposed
        {u8"\uff76\uff85", u8"\u30ab\u30ca", true},               // half-width kana: wide on purpose
        {u8"\uff21", u8"a", true},                               // full-width Ａ
        {u8"\u0394elta", u8"\u03b4ELTA", true},                  // Δ/δ
        {u8"a.txt", u8"b.txt", false},
        {u8"a.txt", u8"a.txt ", false},
        {u8"\u304b", u8"\u304c", false},                         // か is not が
        {u8"\u30ab", u8"\u304b", false},                         // katakana is not hiragana
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::nameText(utf8(c.a)) + " / " + test::nameText(utf8(c.b)));
        EXPECT_EQ(NameKey(utf8(c.a)) == NameKey(utf8(c.b)), c.same);
    }
#ifndef _WIN32
    // Full case folding, where ICU gives it.
    EXPECT_EQ(NameKey(utf8(u8"Stra\u00dfe")), NameKey(utf8(u8"STRASSE")));
    // Not UTF-8 (Shift-JIS): bytes, with ASCII letters folded.
    EXPECT_EQ(NameKey(Path("\x82\xa0" "A.TXT")), NameKey(Path("\x82\xa0" "a.txt")));
    EXPECT_NE(NameKey(Path("\x82\xa0" "a")), NameKey(Path("\x82\xa1" "a")));
#endif
}

TEST(NameKey, NfcFormComposesAndKeepsLookAlikesApart)
{
    EXPECT_EQ(NfcForm(utf8(u8"\u304b\u3099.txt")), utf8(u8"\u304c.txt").native());
    EXPECT_EQ(NfcForm(utf8(u8"\u304c.txt")), utf8(u8"\u304c.txt").native());
    EXPECT_EQ(NfcForm(utf8(u8"\uff76")), utf8(u8"\uff76").native());
    EXPECT_EQ(NfcForm(utf8(u8"A.TXT")), utf8(u8"A.TXT").native());
#ifndef _WIN32
    EXPECT_EQ(NfcForm(Path("\x82\xa0")), std::string("\x82\xa0"));
#endif
}

// The quick look answers no only where no other name composes to this one:
// every character whose composed form is ASCII is among those it names.
TEST(NameKey, TheQuickLookKnowsEveryNameComposedToAscii)
{
    int asciiForms = 0;
    for (char32_t c = 0x80; c <= 0x10ffff; ++c) {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        const Path::string_type form = NfcForm(Path(std::u32string(1, c)));
        if (!IsAsciiText(NameText(form)))
            continue;
        ++asciiForms;
        EXPECT_TRUE(MayBeTheFormOfAnother(form)) << "U+" << std::hex << std::uint32_t(c);
    }
    EXPECT_GT(asciiForms, 0) << "the Kelvin sign's form is K";
    EXPECT_FALSE(MayBeTheFormOfAnother(NameText(Path("document-01.dat").native())));
    EXPECT_TRUE(MayBeTheFormOfAnother(NameText(Path("Kelvin.dat").native())));
    EXPECT_TRUE(MayBeTheFormOfAnother(NameText(utf8(u8"\u4f1a\u8b70").native())));
}

// A set keeps its names in blocks: across their bounds, every name is found
// at its own index, and none that was not added.
TEST(NameSet, FindsEveryNameAcrossItsBlocks)
{
    using Text = Path::string_type;
    std::vector<Text> names;
    names.push_back(Text());
    names.push_back(Text(NameSet::kLongestName, Path::value_type('x')));
    for (int i = 0; i < 20'000; ++i)
        names.push_back(Text(std::size_t(i % 97), Path::value_type('a' + i % 26)) +
                        Path(std::to_string(i)).native());
    names.push_back(Text(NameSet::kLongestName, Path::value_type('y')));
    NameSet set;
    for (const Text& name : names)
        ASSERT_TRUE(set.add(name));
    EXPECT_FALSE(set.add(Text(NameSet::kLongestName + 1, Path::value_type('z'))))
        << "a name longer than a set takes";
    set.seal();
    ASSERT_EQ(set.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(set.at(i), names[i]) << i;
        ASSERT_EQ(set.find(names[i]), i) << i;
    }
    EXPECT_FALSE(set.contains(Path("20000").native()));
    EXPECT_FALSE(set.contains(Text(NameSet::kLongestName + 1, Path::value_type('z'))));
    EXPECT_TRUE(set.allAscii());

    // Many at once, names held and not in turns, answer as one at a time;
    // so do a few, and any number in an empty set.
    const auto sought = [&](std::size_t k) {
        return k % 2 ? Text(names[k / 2]) : Path(std::to_string(30'000 + k)).native();
    };
    for (const std::size_t count : {std::size_t(0), std::size_t(5), 2 * names.size()}) {
        SCOPED_TRACE(count);
        std::vector<std::size_t> order;
        set.findEach(
            count, [&](std::size_t k) { return sought(k); },
            [&](std::size_t k, std::optional<std::size_t> index) {
                order.push_back(k);
                ASSERT_EQ(index, set.find(sought(k))) << k;
            });
        ASSERT_EQ(order.size(), count);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
    std::size_t answered = 0;
    NameSet().findEach(
        3, [&](std::size_t) { return Text(names[2]); },
        [&](std::size_t, std::optional<std::size_t> index) {
            EXPECT_FALSE(index);
            ++answered;
        });
    EXPECT_EQ(answered, 3u);
}

// A set that refers to lists held elsewhere finds their names where they
// are, across the lists, as one that copied them; it tells where a part of
// one of those very lists starts, never for a copy of it; and it takes no
// names of its own beside them.
TEST(NameSet, ReferredNamesAreFoundInTheirListsAsCopies)
{
    std::vector<Path> first, second;
    for (int i = 0; i < 5'000; ++i)
        (i % 3 ? first : second).push_back(Path("name-" + std::to_string(i) + ".txt"));
    second.push_back(utf8(u8"\u30ab\u3099"));
    NameSet referred, copied;
    ASSERT_TRUE(referred.refer(first));
    ASSERT_TRUE(referred.refer({}));
    ASSERT_TRUE(referred.refer(second));
    EXPECT_FALSE(referred.add(Path("more").native())) << "no names of its own beside";
    for (const auto* list : {&first, &second}) {
        for (const Path& name : *list)
            ASSERT_TRUE(copied.add(name.native()));
    }
    EXPECT_FALSE(copied.refer(first)) << "no names referred to beside its own";
    referred.seal();
    copied.seal();
    ASSERT_EQ(referred.size(), first.size() + second.size());
    for (std::size_t i = 0; i < referred.size(); ++i) {
        ASSERT_EQ(referred.at(i), copied.at(i)) << i;
        ASSERT_EQ(referred.find(copied.at(i)), i) << i;
    }
    EXPECT_FALSE(referred.contains(Path("name-5000.txt").native()));
    EXPECT_FALSE(referred.allAscii());
    std::size_t answered = 0;
    referred.findEach(
        copied.size(), [&](std::size_t k) { return copied.at(k); },
        [&](std::size_t k, std::optional<std::size_t> index) {
            EXPECT_EQ(index, k);
            ++answered;
        });
    EXPECT_EQ(answered, copied.size());

    EXPECT_EQ(referred.indexOfReferred(first), 0u);
    EXPECT_EQ(referred.indexOfReferred(std::span<const Path>(second).subspan(2, 10)),
              first.size() + 2);
    EXPECT_EQ(referred.indexOfReferred(std::span<const Path>(second).last(0)),
              first.size() + second.size());
    const std::vector<Path> copyOfFirst = first;
    EXPECT_FALSE(referred.indexOfReferred(copyOfFirst)) << "equal names, another list";
    EXPECT_FALSE(copied.indexOfReferred(first));
}

TEST(FolderNames, NamesAFileSystemMayFindUnlistedAreAlwaysAskedAbout)
{
    for (const char8_t* name : {u8"", u8".", u8"..", u8"sub/x", u8"name.", u8"name ",
                                u8"PROGRA~1", u8"LONGFI~2.TXT", u8"x~9"})
        EXPECT_TRUE(MayStandUnlisted(utf8(name))) << test::nameText(utf8(name));
    for (const char8_t* name : {u8"a.txt", u8".hidden", u8"a~b", u8"~", u8"x~", u8"a .txt",
                                u8"\u30d5\u30a1\u30a4\u30eb"})
        EXPECT_FALSE(MayStandUnlisted(utf8(name))) << test::nameText(utf8(name));
}

// Whatever the listing rules out, the lookup of the joined path answers
// "nothing there", without a failure; and every entry, of any kind, counts.
// So too where the names are taken from a listing's reading (of all files,
// or of plain files and what it left out, with the subfolders), which asks
// the folder's limits for a name it does not hold.
TEST(FolderNames, ANameTheListingRulesOutIsNotThere)
{
    TempDir dir;
    dir.createDirectory("f");
    dir.createFile("f/plain", "1");
    dir.createFile("f/.hidden", "1");
    dir.createFile("f/Mixed.Case", "1");
    dir.createDirectory("f/sub");
    dir.createFile("f/sub/inner", "1");
    dir.createFile(Path("f") / utf8(u8"\u304c"), "1");
#ifndef _WIN32
    dir.createFifo("f/pipe");
    dir.createSymlink("f/dangling", dir / "gone");
    dir.createSymlink("link-to-f", dir / "f");
#endif

    std::vector<Path> names = {"plain", ".hidden", "sub", "pipe", "dangling", "Mixed.Case",
                               "mixed.case", "MIXED.CASE", "nothing", "sub/inner", "sub/../plain",
                               "", ".", "..", "plain.", "PLAIN~1", std::string(300, 'x'),
                               utf8(u8"\u304b\u3099"), utf8(u8"\u304c")};
    std::vector<Path> folders = {dir / "f", dir / "f/", dir / "f/sub/.."};
#ifndef _WIN32
    folders.push_back(dir / "link-to-f");
    names.push_back(Path("\x82\xa0"));
#endif
    enum class Way { Read, TakenOfAllFiles, TakenOfPlainFiles };
    for (const auto& [folder, way] :
         [&] {
             std::vector<std::pair<Path, Way>> cases;
             for (const Path& folder : folders) {
                 for (const Way way : {Way::Read, Way::TakenOfAllFiles, Way::TakenOfPlainFiles})
                     cases.emplace_back(folder, way);
             }
             return cases;
         }()) {
        SCOPED_TRACE(way == Way::Read                ? "read"
                     : way == Way::TakenOfAllFiles ? "taken of all files"
                                                   : "taken of plain files");
        FolderNames listing;
        DirectoryListing listed(way == Way::TakenOfPlainFiles
                                    ? DirectoryListing::Filter::PlainFiles
                                    : DirectoryListing::Filter::AllFiles);
        if (way == Way::Read) {
            ASSERT_TRUE(listing.read(folder)) << folder;
        } else {
            ASSERT_FALSE(listed.setPath(folder)) << folder;
            ASSERT_TRUE(listing.take(folder, listed.whole())) << folder;
        }
        for (const Path& name : names) {
            SCOPED_TRACE(folder.string() + " + " + test::nameText(name).substr(0, 20));
            Failure failure;
            const FileInfo info = QueryFile(JoinPath(folder, name), failure);
            if (!listing.mayHold(name)) {
                EXPECT_FALSE(info.exists());
                EXPECT_FALSE(failure);
            }
        }
        for (const char* held : {"plain", ".hidden", "sub", "mixed.case"})
            EXPECT_TRUE(listing.mayHold(held)) << held;
        EXPECT_FALSE(listing.mayHold("nothing"));
        EXPECT_FALSE(listing.mayHold("inner"));
#ifndef _WIN32
        // Bytes that are not UTF-8 may be folded by the file system's own
        // character set (é and É in Latin-1 on FAT): always asked about.
        EXPECT_TRUE(listing.mayHold(Path("caf\xe9")));
#endif
    }
}

TEST(FolderNames, AFolderThatCannotBeReadLeavesEveryNameToItsLookup)
{
    TempDir dir;
    dir.createFile("file", "x");
    for (const Path& folder : {dir / "missing", dir / "file", dir / std::string(300, 'n')}) {
        FolderNames listing;
        EXPECT_FALSE(listing.read(folder)) << folder;
        EXPECT_TRUE(listing.mayHold("anything"));
    }
}

// What a listing of plain files leaves out, though a lookup finds it
// (hidden and special files, links that lead to them), is among the names
// the reading says such a listing may leave out; plain files and folders are
// not.
TEST(FolderNames, TellsWhichNamesAListingOfPlainFilesMayLeaveOut)
{
    TempDir dir;
    const Path f = dir.createDirectory("f");
    dir.createFile("f/plain", "1");
    test::markHidden(dir.createFile("f/.hidden", "1"));
    dir.createDirectory("f/sub");
    test::markHidden(dir.createDirectory("f/.hidden-folder"));
#ifndef _WIN32
    dir.createFifo("f/pipe");
    dir.createSymlink("f/link-to-plain", f / "plain");
    dir.createSymlink("f/link-to-pipe", f / "pipe");
    dir.createSymlink("f/dangling", dir / "gone");
#endif
    FolderNames reading;
    ASSERT_TRUE(reading.read(f));
    DirectoryListing plainFiles(DirectoryListing::Filter::PlainFiles);
    ASSERT_FALSE(plainFiles.setPath(f));

    std::set<std::string> leftOut;
    for (const std::uint32_t i : reading.mayBeLeftOut())
        leftOut.insert(test::nameText(Path(reading.names().at(i))));
    EXPECT_FALSE(plainFiles.leftOut().empty());
    for (const Path& name : plainFiles.leftOut())
        EXPECT_TRUE(leftOut.contains(test::nameText(name))) << test::nameText(name);
    for (const char* shown : {"plain", "sub", ".hidden-folder"})
        EXPECT_FALSE(leftOut.contains(shown)) << shown;
}
