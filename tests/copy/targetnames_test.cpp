// Which name each copy of a run goes to, in folders that take two names for
// one (FAT ignores case) and in folders that hold a name composed otherwise.

#include "copy/filecopy.h"
#include "support/tempdir.h"

#ifndef _WIN32
#include "support/fatmount.h"
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrim;
using kestrim::test::readFile;
using kestrim::test::TempDir;
using ::testing::UnorderedElementsAreArray;

namespace {

Path utf8Path(const char8_t* text)
{
    return Path(std::u8string(text));
}

void writeFile(const Path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<Path> entriesOf(const Path& folder)
{
    std::vector<Path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

const Path kDecomposed = utf8Path(u8"\u30ab\u3099\u30a4\u30c8\u3099.txt"); // ガイド, as a Mac writes it
const Path kComposed = utf8Path(u8"\u30ac\u30a4\u30c9.txt");
// A third form of the same name: only the first character composed.
const Path kHalfComposed = utf8Path(u8"\u30ac\u30a4\u30c8\u3099.txt");

} // namespace

#ifndef _WIN32
// FAT ignores case: the second of two names that differ only in case would
// replace the first copy. The run stops there, the first copy whole.
TEST(CopyTargets, FolderThatIgnoresCaseNeverSwallowsACopy)
{
    const test::FatMount fat;
    if (!fat.mounted())
        GTEST_SKIP() << fat.whyNot();
    TempDir dir;
    const Path a = dir.createDirectory("a");
    dir.createFile("a/Case", "upper case first");
    dir.createFile("a/case", "lower");
    dir.createFile("a/later", "never reached");
    for (const Path& out : {fat.path() / "out", fat.path() / "refresh"}) {
        SCOPED_TRACE(out);
        // A refresh: the folder already holds the file under one of the names.
        if (out.filename() == "refresh") {
            std::filesystem::create_directory(out);
            writeFile(out / "CASE", "old");
        }

        const CopyResult result = CopyDifferingFiles(a, {"Case", "case", "later"}, out);

        EXPECT_EQ(result.copied, 1u);
        EXPECT_EQ(result.failure.step, Failure::Step::WriteTarget);
        EXPECT_EQ(result.failure.path, out / "case");
        EXPECT_EQ(result.failure.reason, FileErrc::SameNameAlreadyCopied);
        const std::vector<Path> entries = entriesOf(out);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(readFile(out / entries[0]), "upper case first");
    }
}

// A folder that tells case apart takes both names, new or already there.
TEST(CopyTargets, FolderThatTellsCaseApartTakesBothNames)
{
    TempDir dir;
    const Path a = dir.createDirectory("a");
    dir.createFile("a/Case", "upper");
    dir.createFile("a/case", "lower");
    const Path out = dir / "out";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1) {
            writeFile(a / "Case", "upper, changed");
            writeFile(a / "case", "lower, changed");
        }

        const CopyResult result = CopyDifferingFiles(a, {"Case", "case"}, out);

        EXPECT_FALSE(result.failure) << result.failure.reason.message();
        EXPECT_EQ(result.copied, 2u);
        EXPECT_EQ(readFile(out / "Case"), readFile(a / "Case"));
        EXPECT_EQ(readFile(out / "case"), readFile(a / "case"));
    }
}
#endif

// A folder that holds the name composed otherwise, once and not as it is,
// has that file replaced under the name it has, so that a refreshed backup
// compares equal afterwards; where it holds two such, or the run has two
// names of one form, each copy keeps its own name.
TEST(CopyTargets, NameComposedOtherwiseIsReplacedWhereItIsTheOnlyOne)
{
    struct Case {
        const char* what;
        std::vector<Path> sources;
        std::vector<Path> held;
        std::vector<Path> after;
    };
    const Case cases[] = {
        {"decomposed over composed", {kDecomposed}, {kComposed}, {kComposed}},
        {"composed over decomposed", {kComposed}, {kDecomposed}, {kDecomposed}},
        {"the name itself is there too", {kDecomposed}, {kComposed, kDecomposed},
         {kComposed, kDecomposed}},
        {"two twins: neither is the one", {kDecomposed}, {kComposed, kHalfComposed},
         {kComposed, kHalfComposed, kDecomposed}},
        {"the run has two names of one form", {kDecomposed, kHalfComposed}, {kComposed},
         {kComposed, kDecomposed, kHalfComposed}},
        {"an ASCII name beside them", {Path("plain.txt"), kDecomposed}, {kComposed},
         {kComposed, Path("plain.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Path a = dir.createDirectory("a");
        const Path out = dir.createDirectory("out");
        for (const Path& name : c.sources)
            writeFile(a / name, "new " + test::nameText(name));
        for (const Path& name : c.held)
            writeFile(out / name, "old");

        const CopyResult result = CopyDifferingFiles(a, c.sources, out);

        EXPECT_FALSE(result.failure) << result.failure.reason.message();
        EXPECT_EQ(result.copied, c.sources.size());
        EXPECT_THAT(entriesOf(out), UnorderedElementsAreArray(c.after));
        // Each source's content stands under the name it went to.
        for (const Path& name : c.sources) {
            const Path to = std::find(c.after.begin(), c.after.end(), name) != c.after.end()
                ? name
                : c.after.front();
            EXPECT_EQ(readFile(out / to), "new " + test::nameText(name)) << test::nameText(name);
        }
    }
}

#ifndef _WIN32
// Names under subfolders: where FAT takes "Sub" and "sub" for one folder, a
// copy into the second never replaces a file the run wrote into the first;
// names that differ go on into the one folder.
TEST(CopyTargets, FolderThatIgnoresCaseNeverSwallowsACopyUnderSubfolders)
{
    const test::FatMount fat;
    if (!fat.mounted())
        GTEST_SKIP() << fat.whyNot();
    TempDir dir;
    const Path a = dir.createDirectory("a");
    dir.createDirectory("a/Sub");
    dir.createDirectory("a/sub");
    dir.createFile("a/Sub/x", "upper case first");
    dir.createFile("a/Sub/y", "y");
    dir.createFile("a/sub/z", "z");
    dir.createFile("a/sub/x", "lower");
    const Path out = fat.path() / "tree";

    const CopyResult result = CopyDifferingFiles(a, {"Sub/x", "Sub/y", "sub/z", "sub/x"}, out);

    EXPECT_EQ(result.copied, 3u);
    EXPECT_EQ(result.failure.step, Failure::Step::WriteTarget);
    EXPECT_EQ(result.failure.path, out / "sub" / "x");
    EXPECT_EQ(result.failure.reason, FileErrc::SameNameAlreadyCopied);
    const std::vector<Path> folders = entriesOf(out);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(readFile(out / folders[0] / "x"), "upper case first");
    EXPECT_EQ(readFile(out / folders[0] / "z"), "z");
}
#endif

namespace {

const Path kFolderDecomposed = utf8Path(u8"\u30bf\u3099\u30a6\u30f3\u30ed\u30fc\u30c8\u3099"); // ダウンロード, a Mac's
const Path kFolderComposed = utf8Path(u8"\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9");

void makeFiles(const Path& root, const std::vector<std::pair<Path, std::string>>& files)
{
    for (const auto& [path, bytes] : files) {
        std::filesystem::create_directories((root / path).parent_path());
        writeFile(root / path, bytes);
    }
}

} // namespace

// A folder that the target holds composed otherwise, once and not as it is,
// takes the copies under the name it has, at any depth, as a file's name
// does; where the source holds both forms, each copy keeps its own name (the
// comparison pairs the target's folder with the source's of its own form).
TEST(CopyTargets, FolderComposedOtherwiseTakesTheCopiesUnderTheNameItHas)
{
    const Path x = "x";
    struct Case {
        const char* what;
        std::vector<std::pair<Path, std::string>> source;
        std::vector<Path> run;
        std::vector<std::pair<Path, std::string>> held;
        // Every file the target holds afterwards, with its bytes.
        std::vector<std::pair<Path, std::string>> after;
    };
    const Case cases[] = {
        {"decomposed over composed",
         {{kFolderDecomposed / "f", "new"}},
         {kFolderDecomposed / "f"},
         {{kFolderComposed / "f", "old"}},
         {{kFolderComposed / "f", "new"}}},
        {"composed over decomposed, deeper",
         {{x / kFolderComposed / "f", "new"}, {x / kFolderComposed / "g", "g"}},
         {x / kFolderComposed / "f", x / kFolderComposed / "g"},
         {{x / kFolderDecomposed / "f", "old"}},
         {{x / kFolderDecomposed / "f", "new"}, {x / kFolderDecomposed / "g", "g"}}},
        {"the folder itself is there too",
         {{kFolderDecomposed / "f", "new"}},
         {kFolderDecomposed / "f"},
         {{kFolderComposed / "f", "old"}, {kFolderDecomposed / "f", "old"}},
         {{kFolderComposed / "f", "old"}, {kFolderDecomposed / "f", "new"}}},
        {"the source holds both forms",
         {{kFolderDecomposed / "f", "new"}, {kFolderComposed / "f", "old"}},
         {kFolderDecomposed / "f"},
         {{kFolderComposed / "f", "old"}},
         {{kFolderComposed / "f", "old"}, {kFolderDecomposed / "f", "new"}}},
        {"a file whose name the source holds in both forms",
         {{kDecomposed, "new"}, {kComposed, "old"}},
         {kDecomposed},
         {{kComposed, "old"}},
         {{kComposed, "old"}, {kDecomposed, "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Path a = dir.createDirectory("a");
        const Path out = dir.createDirectory("out");
        makeFiles(a, c.source);
        makeFiles(out, c.held);

        const CopyResult result = CopyDifferingFiles(a, c.run, out);

        EXPECT_FALSE(result.failure) << result.failure.path << ": " << result.failure.reason.message();
        EXPECT_EQ(result.copied, c.run.size());
        std::vector<Path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            if (entry.is_regular_file())
                files.push_back(entry.path().lexically_relative(out));
        }
        std::vector<Path> expected;
        for (const auto& [path, bytes] : c.after) {
            expected.push_back(path);
            EXPECT_EQ(readFile(out / path), bytes) << test::nameText(path);
        }
        EXPECT_THAT(files, UnorderedElementsAreArray(expected));
    }
}

#ifndef _WIN32
// FAT takes two names of the source for one, folders or files: a copy of one
// never replaces the other's, whether that one is copied by the run or
// compared equal and left. The run stops before writing it, naming both
// sources; a name that FAT folds with none goes on into the folded folder, and
// a target that tells case apart takes every copy.
TEST(CopyTargets, TargetThatTakesTwoSourcesForOneReplacesNeither)
{
    const test::FatMount fat;
    if (!fat.mounted())
        GTEST_SKIP() << fat.whyNot();
    struct Case {
        const char* what;
        std::vector<std::pair<Path, std::string>> source;
        std::vector<Path> run;
        std::vector<std::pair<Path, std::string>> held;
        // The two sources named, where the run fails, and what the target's
        // file holds afterwards.
        Path failsAt;
        Path other;
        std::pair<Path, std::string> after;
    };
    const Path sub = "sub", Sub = "Sub", SUB = "SUB";
    const Case cases[] = {
        {"two folders, the other left equal",
         {{Sub / "f", "1"}, {sub / "f", "22"}},
         {sub / "f"},
         {{SUB / "f", "1"}},
         sub / "f",
         Sub / "f",
         {SUB / "f", "1"}},
        {"two files, the other left equal",
         {{"F", "1"}, {"f", "22"}},
         {"f"},
         {{"F", "1"}},
         "f",
         "F",
         {"F", "1"}},
        {"two files a level down, the other not there yet",
         {{Sub / "F", "1"}, {Sub / "f", "22"}, {sub / "F", "333"}},
         {sub / "F"},
         {{SUB / "f", "1"}},
         sub / "F",
         Sub / "f",
         {SUB / "f", "1"}},
        {"a name of its own into the folded folder",
         {{Sub / "f", "1"}, {sub / "g", "g"}},
         {sub / "g"},
         {{SUB / "f", "1"}},
         {},
         {},
         {SUB / "g", "g"}},
    };
    for (const bool onFat : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (onFat ? ", on FAT" : ", telling case apart"));
            TempDir dir;
            const Path a = dir.createDirectory("a");
            const Path out = onFat ? fat.path() / "out" : dir / "out";
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            makeFiles(a, c.source);
            makeFiles(out, c.held);

            const CopyResult result = CopyDifferingFiles(a, c.run, out);

            if (!onFat || c.failsAt.empty()) {
                EXPECT_FALSE(result.failure) << result.failure.path;
                EXPECT_EQ(result.copied, 1u);
                for (const Path& name : c.run)
                    EXPECT_EQ(readFile(out / name), readFile(a / name));
                continue;
            }
            EXPECT_EQ(result.copied, 0u);
            EXPECT_EQ(result.failure.step, Failure::Step::WriteTarget);
            EXPECT_EQ(result.failure.reason, FileErrc::TargetTakesTwoSourcesForOne);
            EXPECT_EQ(result.failure.path, a / c.failsAt);
            EXPECT_EQ(result.failure.otherPath, a / c.other);
            EXPECT_EQ(readFile(out / c.after.first), c.after.second);
        }
    }
}
#endif
