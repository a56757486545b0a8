// Names that differ only in how their characters are composed (a Mac's
// decomposed kana against the composed form) are one name where they pair
// one to one; compatibility look-alikes never are.
#include "twofolders.h"

#include "fs/foldernames.h"
#include "seams/seams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include "support/faultmount.h"

#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace kestrim;
using kestrim::test::TempDir;
using kestrim::test::Names;
using kestrim::test::TwoFolders;
using kestrim::test::Window;
using kestrim::test::expectSameResult;
using kestrim::test::strings;
using kestrim::test::utf8Path;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

// Files of one case of names composed differently: each name with its
// content, a folder where the content is empty; or a FIFO.
struct Side {
    Path name;
    std::string content;
    bool fifo = false;
};

struct ComposedCase {
    const char* what;
    std::vector<Side> inA, inB;
    std::vector<Path> differing, onlyA, both, onlyB;
    // A's path box names an empty folder, not the one A was listed from.
    bool textAElsewhere = false;
};

// Compares the case's two folders, made in `root` (one name at a time and
// many at once, against each name looked up), and checks each list.
void compareComposed(const Path& root, const ComposedCase& c, int number)
{
    SCOPED_TRACE(c.what);
    const Path folder = root / ("case" + std::to_string(number));
    std::filesystem::create_directory(folder);
    for (const auto& [side, files] : {std::pair("A", &c.inA), std::pair("B", &c.inB)}) {
        std::filesystem::create_directory(folder / side);
        for (const Side& file : *files) {
            const Path path = folder / side / file.name;
#ifndef _WIN32
            if (file.fifo) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
                continue;
            }
#endif
            if (file.content.empty()) {
                std::filesystem::create_directory(path);
            } else {
                std::ofstream out(path, std::ios::binary);
                ASSERT_TRUE(out << file.content) << path;
            }
        }
    }
    Window window(folder / "A", folder / "B");
    if (c.textAElsewhere) {
        window.text1 = folder / "elsewhere";
        std::filesystem::create_directory(window.text1);
    }

    const ComparisonResult result = window.run();
    // Again with B's folder walked for what its listing leaves out, rather
    // than told.
    KnownOfFolders walked = window.known();
    walked.leftOutOfB.reset();
    ComparisonMonitor monitor;
    expectSameResult(RunComparison(window.input(), walked, &monitor), result);
    EXPECT_EQ(monitor.done, monitor.total) << "the progress ends at its total";

    EXPECT_FALSE(result.failure);
    EXPECT_THAT(strings(result.differing), UnorderedElementsAreArray(strings(c.differing)));
    EXPECT_THAT(strings(result.onlyInA), UnorderedElementsAreArray(strings(c.onlyA)));
    EXPECT_THAT(strings(result.inBoth), UnorderedElementsAreArray(strings(c.both)));
    EXPECT_THAT(strings(result.onlyInB), UnorderedElementsAreArray(strings(c.onlyB)));
}

} // namespace

// A Mac writes ガ as カ and a combining mark; other systems as one
// character. Such names are one name when they pair one to one, neither with
// a byte-equal name on the other side; the lists hold each side's own name.
TEST(ComposedNames, NamesComposedDifferentlyMeetOneToOne)
{
    const Path gaNfd = utf8Path(u8"\u304b\u3099\u304d.txt"); // がき
    const Path gaNfc = utf8Path(u8"\u304c\u304d.txt");
    const Path paNfd = utf8Path(u8"\u30cf\u309a\u30f3.txt"); // パン
    const Path paNfc = utf8Path(u8"\u30d1\u30f3.txt");
    const Path resumeNfd = utf8Path(u8"re\u0301sume\u0301.txt"); // résumé
    const Path resumeNfc = utf8Path(u8"r\u00e9sum\u00e9.txt");
    const Path buNfc = utf8Path(u8"\u3076.txt"); // ぶ
    const Path buNfd = utf8Path(u8"\u3075\u3099.txt");
    const Path doNfd = utf8Path(u8"\u3068\u3099.txt"); // ど
    const Path doNfc = utf8Path(u8"\u3069.txt");
    // ệ three ways: composed, decomposed, and its marks in the other order.
    const Path eNfc = utf8Path(u8"vi\u1ec7t.txt");
    const Path eNfd = utf8Path(u8"vie\u0323\u0302t.txt");
    const Path eOther = utf8Path(u8"vie\u0302\u0323t.txt");
    const Path halfWidth = utf8Path(u8"\uff76\uff9e.txt"); // ｶﾞ
    const Path fullWidth = utf8Path(u8"\u30ac.txt");       // ガ
    const Path circled = utf8Path(u8"\u2460.txt");         // ①
    const Path kelvin = utf8Path(u8"\u212a.txt");          // the Kelvin sign, canonically K
    const Path giNfd = utf8Path(u8"\u304d\u3099.txt");     // ぎ
    const Path giNfc = utf8Path(u8"\u304e.txt");

    const ComposedCase cases[] = {
        {"decomposed kana in A, differing", {{gaNfd, "1"}}, {{gaNfc, "22"}},
         {gaNfd}, {}, {gaNfd}, {}},
        {"decomposed semi-voiced kana in A, equal", {{paNfd, "1"}}, {{paNfc, "1"}},
         {}, {}, {paNfd}, {}},
        {"decomposed accented Latin in A", {{resumeNfd, "1"}}, {{resumeNfc, "1"}},
         {}, {}, {resumeNfd}, {}},
        {"composed in A, decomposed in B", {{buNfc, "1"}}, {{buNfd, "22"}},
         {buNfc}, {}, {buNfc}, {}},
        {"B holds both forms: the byte-equal one wins", {{doNfd, "1"}},
         {{doNfd, "1"}, {doNfc, "22"}}, {}, {}, {doNfd}, {doNfc}},
        {"two look-alikes in A: none pairs", {{eNfc, "1"}, {eNfd, "1"}}, {{eOther, "1"}},
         {}, {eNfc, eNfd}, {}, {eOther}},
        {"two look-alikes in B: none pairs", {{eOther, "1"}}, {{eNfc, "1"}, {eNfd, "1"}},
         {}, {eOther}, {}, {eNfc, eNfd}},
        {"half-width against full-width", {{halfWidth, "1"}}, {{fullWidth, "1"}},
         {}, {halfWidth}, {}, {fullWidth}},
        {"circled digit against the digit", {{circled, "1"}}, {{Path("1.txt"), "1"}},
         {}, {circled}, {}, {Path("1.txt")}},
        {"a composed form that is ASCII", {{kelvin, "1"}}, {{Path("K.txt"), "22"}},
         {kelvin}, {}, {kelvin}, {}},
        {"B's partner is a folder", {{giNfd, "1"}}, {{giNfc, ""}}, {}, {giNfd}, {}, {}},
        {"A's listing is not of A's path box", {{gaNfd, "1"}}, {{gaNfc, "1"}},
         {}, {gaNfd}, {}, {gaNfc}, true},
    };
    TempDir dir;
    int number = 0;
    for (const ComposedCase& c : cases)
        compareComposed(dir.path(), c, number++);
}

// Names are grouped by a short hash of their composed form before they are
// paired: two forms that share it are still two forms.
TEST(ComposedNames, FormsThatShareAHashStayApart)
{
    // Two composed names whose forms share the hash's low 32 bits, found as
    // two birthdays are: within some 100,000 names.
    const auto composed = [](int n) { return utf8Path(u8"\u30ac") += std::to_string(n); };
    const auto decomposed = [](int n) {
        return utf8Path(u8"\u30ab\u3099") += std::to_string(n);
    };
    std::unordered_map<std::uint32_t, int> seen;
    int x = -1, y = -1;
    for (int n = 0; n < 2'000'000 && y < 0; ++n) {
        const auto [it, added] =
            seen.emplace(std::uint32_t(NameSet::hash(composed(n).native())), n);
        if (!added) {
            x = it->second;
            y = n;
        }
    }
    ASSERT_GE(y, 0) << "no two names share a hash";

    const ComposedCase cases[] = {
        {"both pair, each with its own form",
         {{decomposed(x), "1"}, {decomposed(y), "1"}},
         {{composed(x), "1"}, {composed(y), "22"}},
         {decomposed(y)}, {}, {decomposed(x), decomposed(y)}, {}},
        {"a name of one form against a name of the other: none pairs",
         {{decomposed(x), "1"}}, {{decomposed(y), "1"}},
         {}, {decomposed(x)}, {}, {decomposed(y)}},
    };
    TempDir dir;
    int number = 0;
    for (const ComposedCase& c : cases)
        compareComposed(dir.path(), c, number++);
}

// A Mac's folder, nearly every name decomposed, against a copy written
// elsewhere: the names are paired before any lookup, so each pair costs the
// two lookups of a name met byte for byte (B's file by B's name, A's size),
// and none is looked up in vain first. A few such names among many pair
// after the passes, as before.
TEST(ComposedNames, AFolderOfDecomposedNamesIsPairedBeforeAnyLookup)
{
    TempDir dir;
    const Path a = dir.createDirectory("A");
    const Path b = dir.createDirectory("B");
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(1000 + i);
        dir.createFile(Path("A") / utf8Path(u8"\u30ab\u3099") += number, "1");
        dir.createFile(Path("B") / utf8Path(u8"\u30ac") += number, i == 7 ? "22" : "1");
    }
    std::atomic<int> lookups{0};
    const seams::Scoped seam(seams::beforeLookup,
                             seams::StepHook([&](const Path&, const std::atomic<bool>&) {
                                 ++lookups;
                             }));
    const Window window(a, b);
    const ComparisonResult result = RunComparison(window.input(false, 1), window.known());
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.inBoth.size(), 100u);
    EXPECT_EQ(result.differing.size(), 1u);
    EXPECT_THAT(result.onlyInA, IsEmpty());
    EXPECT_THAT(result.onlyInB, IsEmpty());
    EXPECT_EQ(lookups, 200) << "names looked up in vain before they were paired";
}

#ifndef _WIN32
namespace {

// B's listing leaves out hidden and special files, yet a lookup finds them
// by their own bytes; their partners composed differently are found too,
// whichever side holds the composed name. The sizes then compare as for any
// file found in B: a FIFO's is 0.
void comparePartnersThatBsListingLeavesOut(const Path& root)
{
    const Path gaNfc = utf8Path(u8"\u30ac.txt"); // ガ
    const Path gaNfd = utf8Path(u8"\u30ab\u3099.txt");
    const Path hiddenNfc = utf8Path(u8".\u30ac");
    const Path hiddenNfd = utf8Path(u8".\u30ab\u3099");
    const Path hiddenK(".K");
    const Path hiddenKelvin = utf8Path(u8".\u212a"); // the Kelvin sign, canonically K

    const ComposedCase cases[] = {
        {"composed in A, hidden and decomposed in B", {{hiddenNfc, "1"}}, {{hiddenNfd, "22"}},
         {hiddenNfc}, {}, {hiddenNfc}, {}},
        {"decomposed in A, hidden and composed in B", {{hiddenNfd, "1"}}, {{hiddenNfc, "22"}},
         {hiddenNfd}, {}, {hiddenNfd}, {}},
        {"ASCII in A, hidden and its canonical twin in B", {{hiddenK, "1"}},
         {{hiddenKelvin, "1"}}, {}, {}, {hiddenK}, {}},
        {"composed in A, a decomposed FIFO in B", {{gaNfc, "1"}}, {{gaNfd, {}, true}},
         {gaNfc}, {}, {gaNfc}, {}},
        {"decomposed in A, a composed FIFO in B", {{gaNfd, "1"}}, {{gaNfc, {}, true}},
         {gaNfd}, {}, {gaNfd}, {}},
        {"B also holds the FIFO's own composition: the byte-equal one wins",
         {{gaNfc, "1"}}, {{gaNfd, {}, true}, {gaNfc, "1"}}, {}, {}, {gaNfc}, {}},
        {"another name hidden in B, decomposed: none pairs", {{hiddenNfc, "1"}},
         {{utf8Path(u8".\u30ad\u3099"), "1"}}, {}, {hiddenNfc}, {}, {}},
    };
    int number = 0;
    for (const ComposedCase& c : cases)
        compareComposed(root, c, number++);
}

} // namespace

// On a local disk, where the run reads neither folder unless it must.
TEST(ComposedNames, PartnersThatBsListingLeavesOutMeetAsWell)
{
    const TempDir dir;
    comparePartnersThatBsListingLeavesOut(dir.path());
}

// On FUSE, where the run reads each folder before looking names up there.
TEST(ComposedNames, PartnersThatBsListingLeavesOutMeetOnFuseToo)
{
    const test::FaultMount mount(0);
    if (!mount.mounted())
        GTEST_SKIP() << mount.whyNot();
    comparePartnersThatBsListingLeavesOut(mount.path());
}
#endif

// On Windows every name is UTF-16: there are no names of other bytes.
TEST(ComposedNames, NameThatIsNotUtf8IsComparedByItsBytes)
{
#ifdef _WIN32
    GTEST_SKIP() << "names on Windows are UTF-16, never bytes of another encoding";
#else
    const Path gaShiftJis("\x82\xaa.txt"); // が in Shift-JIS
    const Path noShiftJis("\x82\xcc.txt"); // の
    const Path gaUtf8 = utf8Path(u8"\u304c.txt");
    TempDir dir;
    compareComposed(dir.path(),
                    {"Shift-JIS names", {{gaShiftJis, "1"}, {noShiftJis, "1"}},
                     {{gaUtf8, "1"}, {noShiftJis, "22"}}, {noShiftJis}, {gaShiftJis},
                     {noShiftJis}, {gaUtf8}},
                    0);
#endif
}

// A run that stops at a paired name names the path it looked up: B's name
// in B for A's, A's own where A's size is read, A's name in A for B's.
TEST_F(TwoFolders, StopAtAPairedNameNamesThePathLookedUp)
{
    const Path nfd = utf8Path(u8"\u304b\u3099.txt");
    const Path nfc = utf8Path(u8"\u304c.txt");
    fileA(nfc, "1");
    fileB(nfd, "22");
    const Path gone = dir.createDirectory("gone");
    dir.createDirectory("gone/A");
    dir.createDirectory("gone/B");
    dir.createFile(Path("gone/A") / nfd, "1");
    dir.createFile(Path("gone/B") / nfc, "22");
    struct Case {
        const char* what;
        std::vector<Path> namesA, namesB;
        Path folderA, folderB;
        Path stopAt;      // the lookup where the run stops
        bool removeIt;    // by removing A's file, else by a cancel
        Failure::Step step;
        Path path;
    };
    const Case cases[] = {
        {"looking A's name up in B", {nfc}, {nfd}, a, b, b / nfd, false,
         Failure::Step::FindInOther, b / nfd},
        {"looking B's name up in A", {}, {nfd}, a, b, a / nfc, false,
         Failure::Step::FindInOther, a / nfc},
        {"reading A's size", {nfd}, {nfc}, gone / "A", gone / "B", gone / "B" / nfc, true,
         Failure::Step::ReadSize, gone / "A" / nfd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComparisonMonitor monitor;
        const seams::Scoped seam(seams::beforeLookup,
                                 seams::StepHook([&](const Path& path, const std::atomic<bool>&) {
                                     if (path != c.stopAt)
                                         return;
                                     if (c.removeIt)
                                         std::filesystem::remove(c.folderA / c.namesA.front());
                                     else
                                         monitor.cancelled = true;
                                 }));

        const ComparisonResult result =
            RunComparison({.namesA = c.namesA,
                           .listedFolderA = c.folderA,
                           .namesB = c.namesB,
                           .folderA = c.folderA,
                           .folderB = c.folderB,
                           .threads = 1},
                          &monitor);

        EXPECT_EQ(result.failure.step, c.step);
        EXPECT_EQ(result.failure.path, c.path);
        EXPECT_EQ(result.failure.reason, c.removeIt ? std::errc::no_such_file_or_directory
                                                     : std::errc::operation_canceled);
    }
}

#ifndef _WIN32
// A folder on a file system that finds a name however it is composed (a
// Mac's share), against a local folder that holds the other form: the name
// looked up in the share is found under its partner's bytes, the partner's
// is not found on the local disk. The two are still one name.
TEST(ComparisonWithAMacShare, NameFoundUnderAnotherCompositionIsOneWithIt)
{
    const test::FaultMount mac(0, true);
    if (!mac.mounted())
        GTEST_SKIP() << mac.whyNot();
    const Path decomposed = utf8Path(u8"\u304b\u3099.txt"); // が, as a Mac writes it
    const Path composed = utf8Path(u8"\u304c.txt");
    TempDir dir;
    const Path local = dir.createDirectory("local");
    const Path share = mac.path();
    std::ofstream(local / decomposed, std::ios::binary) << "1";
    std::ofstream(share / composed, std::ios::binary) << "22";
    ASSERT_TRUE(std::filesystem::exists(share / decomposed)) << "the share finds any form";

    for (const auto& [a, b] : {std::pair(local, share), std::pair(share, local)}) {
        SCOPED_TRACE(a.string() + " against " + b.string());
        const Path& nameOfA = a == local ? decomposed : composed;
        const ComparisonResult result = Window(a, b).run();
        EXPECT_FALSE(result.failure);
        EXPECT_THAT(strings(result.inBoth), ElementsAre(test::nameText(nameOfA)));
        EXPECT_THAT(strings(result.differing), ElementsAre(test::nameText(nameOfA)));
        EXPECT_THAT(result.onlyInA, IsEmpty());
        EXPECT_THAT(result.onlyInB, IsEmpty());
    }
}
#endif
