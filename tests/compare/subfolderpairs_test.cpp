/*
 * Checks how PairSubfolders matches the subfolder names of A with those of B, without touching a
 * disk. Each table row gives the names on both sides and the answers a scripted lookup returns.
 * The first test turns them into paths, sorts the listings, runs the pairing and writes each pair
 * as a short string, so that order and content are compared together. It also records which names
 * were looked up, since a byte-for-byte match must need no lookup. The second test makes the
 * lookup fail midway and checks that no result comes back.
 */
#include "subfolderpairs.h"

#include "fs/namesort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace kestrim;
using ::testing::ElementsAreArray;

namespace {

using Names = std::vector<std::string>;

// Names are written in UTF-8.
const std::string ga = "\xE3\x82\xAC";                  // ガ, composed
const std::string gaApart = "\xE3\x82\xAB\xE3\x82\x99"; // カ and its mark
// ệ composed, and e with its two marks in either order: three names of one
// form.
const std::string eh = "\xE1\xBB\x87";
// The mark below comes before the mark above here, which is the canonical order; normalisation
// reorders the next constant to this one, so the two differ in bytes and share a form.
const std::string ehApart = "e\xCC\xA3\xCC\x82";
const std::string ehApartOtherOrder = "e\xCC\x82\xCC\xA3";
const std::string eAcute = "\xC3\xA9";
const std::string eAcuteApart = "e\xCC\x81";
// Differs from eAcute by case, which normalisation keeps, so only a lookup can tie the two
// together.
const std::string capitalEAcute = "\xC3\x89";

Path utf8(const std::string& text)
{
    // The char8_t string marks the bytes as UTF-8; a plain char string would be read in the native
    // narrow encoding, which on Windows need not be UTF-8.
    return Path(std::u8string(text.begin(), text.end()));
}

std::string text(const Path& name)
{
    const std::u8string bytes = name.u8string();
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the order given; the caller sorts where the pairing expects a listing.
std::vector<Path> paths(const Names& names)
{
    std::vector<Path> out;
    for (const std::string& name : names)
        out.push_back(utf8(name));
    return out;
}

// A subfolder as the tables write it: "a:NAME b:NAME" for a pair, with
// " second" where it counts no B files; "a:NAME" or "b:NAME" on one side.
std::string written(const SubfolderPair& pair)
{
    std::string out;
    if (pair.inA)
        out = "a:" + text(*pair.inA);
    if (pair.inB)
        out += (out.empty() ? "b:" : " b:") + text(*pair.inB);
    // A folder of A alone must still have countsB set, or "a:d" would come out as "a:d second".
    if (!pair.countsB)
        out += " second";
    return out;
}

struct Case {
    const char* what;
    Names a;
    Names b;
    // A hidden name shows up only when a lookup leads to it: ".hidden" in the last row has no
    // partner and is absent from the expected list.
    Names hiddenB;
    Names leftOutB;
    // What a lookup of each of A's names finds in B: nothing where not given.
    std::map<std::string, FoundInB> found;
    // In the order the pairing must return them, not just as a set.
    Names expected;
};

TEST(SubfolderPairs, EachOfAsMeetsTheFolderOfBThatTheFileSystemFinds)
{
    using enum FoundInB;
    // The first row plants the answer Other for "B", which B's folders hold: "a:B b:B" must come
    // out regardless. In the rows where two names on one side share a form, the match is
    // ambiguous, so all three names stay alone.
    const std::vector<Case> cases = {
        {"byte for byte, without a lookup; the rest in listing order",
         {"B", "d"},
         {"a", "B", "c"},
         {},
         {},
         {{"B", Other}},
         {"b:a", "a:B b:B", "b:c", "a:d"}},
        {"by case, where a lookup finds the folder",
         {"Photos"},
         {"photos", "zeta"},
         {},
         {},
         {{"Photos", Folder}},
         {"a:Photos b:photos", "b:zeta"}},
        {"two of A's found as one of B's: the second counts no B files",
         {"Sub", "sub"},
         {"SUB"},
         {},
         {},
         {{"Sub", Folder}, {"sub", Folder}},
         {"a:Sub b:SUB", "a:sub b:SUB second"}},
        {"one of A's found by case, the other byte for byte: the one byte for byte first",
         {"SUB", "sub"},
         {"sub"},
         {},
         {},
         {{"SUB", Folder}},
         {"a:SUB b:sub second", "a:sub b:sub"}},
        {"composed otherwise, one to one, where a lookup finds nothing",
         {gaApart, "x"},
         {ga, "y"},
         {},
         {},
         {},
         {"a:x", "b:y", "a:" + gaApart + " b:" + ga}},
        {"composed otherwise, the other way round",
         {ga},
         {gaApart},
         {},
         {},
         {},
         {"a:" + ga + " b:" + gaApart}},
        {"composed otherwise, two of one form in A: none pairs",
         {eh, ehApart},
         {ehApartOtherOrder},
         {},
         {},
         {},
         {"b:" + ehApartOtherOrder, "a:" + ehApart, "a:" + eh}},
        {"composed otherwise, two of one form in B: none pairs",
         {ehApartOtherOrder},
         {eh, ehApart},
         {},
         {},
         {},
         {"a:" + ehApartOtherOrder, "b:" + ehApart, "b:" + eh}},
        {"composed otherwise, but a lookup finds a file there",
         {gaApart},
         {ga},
         {},
         {},
         {{gaApart, Other}},
         {"a:" + gaApart, "b:" + ga}},
        {"composed otherwise, but B's folder was found by case for another",
         {eAcuteApart, capitalEAcute},
         {eAcute},
         {},
         {},
         {{capitalEAcute, Folder}},
         {"a:" + eAcuteApart, "a:" + capitalEAcute + " b:" + eAcute}},
        {"a hidden folder of B, found by a lookup",
         {".cache", ".config"},
         {},
         {".Cache"},
         {},
         {{".cache", Folder}},
         {"a:.cache b:.Cache", "a:.config"}},
        {"two of A's found as one hidden folder of B: the second counts no B files",
         {".Sub", ".sub"},
         {},
         {".SUB"},
         {},
         {{".Sub", Folder}, {".sub", Folder}},
         {"a:.Sub b:.SUB", "a:.sub b:.SUB second"}},
        {"an entry B's listing left out, found as a folder",
         {"Odd"},
         {},
         {},
         {"odd"},
         {{"Odd", Folder}},
         {"a:Odd b:odd"}},
        {"a link to a folder in B, not walked",
         {"linked"},
         {},
         {},
         {},
         {{"linked", Folder}},
         {"a:linked"}},
        {"a file in B where A has a folder",
         {"data"},
         {"other"},
         {},
         {},
         {{"data", Other}},
         {"a:data", "b:other"}},
        {"nothing in B", {"a", "b"}, {}, {}, {}, {}, {"a:a", "a:b"}},
        {"nothing in A", {}, {"a"}, {".hidden"}, {}, {}, {"b:a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Path> a = paths(c.a);
        std::vector<Path> b = paths(c.b);
        // Lets the rows list names in any order. The hidden and left-out lists stay unsorted, as
        // no row has more than one name in either.
        SortNames(a);
        SortNames(b);
        const std::vector<Path> hidden = paths(c.hiddenB);
        const std::vector<Path> leftOut = paths(c.leftOutB);
        Names lookedUp;
        const auto pairs =
            PairSubfolders(a, {.folders = b, .hidden = hidden, .leftOut = leftOut},
                           [&](const Path& name) -> std::optional<FoundInB> {
                               lookedUp.push_back(text(name));
                               const auto found = c.found.find(text(name));
                               // A name missing from the row answers Nothing, which is a real
                               // answer and lets the pairing go on; an empty optional would stop
                               // it.
                               return found == c.found.end() ? Nothing : found->second;
                           });
        // The loop below dereferences the result, so an empty one has to end the test here, later
        // rows included.
        ASSERT_TRUE(pairs);
        Names got;
        for (const SubfolderPair& pair : *pairs)
            got.push_back(written(pair));
        EXPECT_THAT(got, ElementsAreArray(c.expected));
        // A name B's subfolders hold byte for byte is never looked up.
        for (const std::string& name : lookedUp)
            EXPECT_FALSE(IndexInListing(b, utf8(name))) << name;
    }
}

// A lookup that fails (or a cancel) stops the pairing at that name: no
// lookup after it.
TEST(SubfolderPairs, ALookupThatAnswersNothingStopsThePairing)
{
    const std::vector<Path> a = paths({"a", "b", "c"});
    const std::vector<Path> b = paths({"a"});
    Names lookedUp;
    const auto pairs = PairSubfolders(a, {.folders = b}, [&](const Path& name) {
        lookedUp.push_back(text(name));
        // The optional around Nothing gives both branches a common type; a bare enumerator beside
        // nullopt would not compile.
        return name == "b" ? std::nullopt : std::optional(FoundInB::Nothing);
    });
    EXPECT_FALSE(pairs);
    // "a" matches byte for byte and needs no lookup, "b" gets the empty answer, and "c" is never
    // asked about.
    EXPECT_THAT(lookedUp, ElementsAreArray(Names{"b"}));
}

} // namespace
