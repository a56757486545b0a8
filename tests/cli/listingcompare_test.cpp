// kestrim-compare with a saved listing for either folder, as a user starts
// it: the same output as for the folder itself, and the option errors that
// a listing calls for.
#include "programrun.h"

#include "listing/listfolder.h"
#include "listing/listingfile.h"
#include "support/platform.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

namespace kestrim {
namespace {

using test::Finished;
using test::ScopedVariable;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

Finished compare(const std::vector<Path>& arguments)
{
    return test::runProgram(test::builtProgram(KESTRIM_COMPARE), arguments);
}

// `text` with the path `from` named `to` instead, as written or as JSON
// writes it (a backslash doubled).
std::string withName(std::string text, const Path& from, const Path& to)
{
    const auto escaped = [](std::string name) {
        for (std::size_t at = 0; (at = name.find('\\', at)) != std::string::npos; at += 2)
            name.insert(at, 1, '\\');
        return name;
    };
    for (const bool json : {false, true}) {
        const std::string name = json ? escaped(test::nameText(from)) : test::nameText(from);
        if (const std::size_t at = text.find(name); at != std::string::npos) {
            text.replace(at, name.size(), json ? escaped(test::nameText(to)) : test::nameText(to));
            break;
        }
    }
    return text;
}

class ListingCompare : public ::testing::Test {
protected:
    ListingCompare()
    {
        for (const char* side : {"A", "B"}) {
            const Path folder = side;
            dir.createDirectory(folder / "sub");
            dir.createFile(folder / "same.txt", "1", 1'700'000'000);
            dir.createFile(folder / "data.txt", side, 1'700'000'000);
            dir.createFile(folder / "sub" / "deep.txt", "d", 1'700'000'000);
        }
        dir.createFile("A/only-a.txt");
        dir.createFile("B/only-b.txt");
        dir.createFile("B/.hidden-b");
        dir.createFile("A/size.txt", "12");
        dir.createFile("B/size.txt", "1");
    }

    // B's listing, saved as --save-listing saves it.
    Path saved(const Path& folder, bool recursive, bool hashes, const char* name)
    {
        Failure failure;
        const SavedListing listing = ListFolder(
            {.folder = folder, .recursive = recursive, .hashes = hashes}, nullptr, failure);
        EXPECT_FALSE(failure);
        const Path file = dir / name;
        EXPECT_FALSE(WriteListingFile(file, listing));
        return file;
    }

    // English, whatever the machine's locale.
    ScopedVariable lcAll{"LC_ALL", "C"};
    ScopedVariable lcMessages{"LC_MESSAGES", ""};
    ScopedVariable lang{"LANG", ""};
    TempDir dir;
    Path a = dir.createDirectory("A");
    Path b = dir.createDirectory("B");
};

// Every output form and exit status is the one the folder itself gives.
TEST_F(ListingCompare, AListingAnswersAsItsFolderDoes)
{
    const Path flat = saved(b, false, true, "b-flat.kestrim-listing");
    const Path tree = saved(b, true, true, "b-tree.kestrim-listing");
    const Path treeOfA = saved(a, true, true, "a-tree.kestrim-listing");
    const std::vector<std::vector<Path>> forms = {
        {"--json"},
        {"--json", "--details", "--times"},
        {"--list", "differing"},
        {"--list", "only-b", "-0"},
        {"--content", "--list", "differing"},
        {},
    };
    for (const bool recursive : {false, true}) {
        for (const std::vector<Path>& form : forms) {
            std::vector<Path> options = form;
            if (recursive)
                options.insert(options.begin(), "-r");
            const auto run = [&](const Path& first, const Path& second) {
                std::vector<Path> arguments = options;
                arguments.push_back(first);
                arguments.push_back(second);
                return compare(arguments);
            };
            const Finished folders = run(a, b);
            const Path listingOfB = recursive ? tree : flat;
            const Finished listed = run(a, listingOfB);
            SCOPED_TRACE(testing::Message() << "recursive " << recursive << ": " << listed.err);
            EXPECT_EQ(listed.status, folders.status);
            EXPECT_EQ(listed.err, "");
            if (form.empty() || form[0] == "--json") {
                // The report and JSON name B as given: the listing's file.
                EXPECT_EQ(listed.out, withName(folders.out, b, listingOfB));
            } else {
                EXPECT_EQ(listed.out, folders.out);
            }
            if (recursive) {
                // Two listings, one of each tree.
                const Finished both = run(treeOfA, tree);
                EXPECT_EQ(both.status, folders.status);
            }
        }
    }
    // The report too, one-sided entries with their sizes and times from
    // the listing.
    const Path report = dir / "report.csv";
    EXPECT_EQ(compare({"-r", "--report", report, a, tree}).status, 1);
    const std::optional<std::string> csv = test::readFile(report);
    ASSERT_TRUE(csv);
    EXPECT_THAT(*csv, HasSubstr("size.txt"));
    const std::size_t onlyB = csv->find("only-b.txt,");
    ASSERT_NE(onlyB, std::string::npos);
    // No size of A, B's size, no time of A, B's time.
    EXPECT_THAT(csv->substr(onlyB, csv->find('\n', onlyB) - onlyB), HasSubstr(",,,0,,2"));

    EXPECT_EQ(compare({"-r", "--content", a, a}).status, 0);
    EXPECT_EQ(compare({"-r", "--content", a, treeOfA}).status, 0);
    EXPECT_EQ(compare({"-r", "--content", treeOfA, a}).status, 0);
}

TEST_F(ListingCompare, WhatAListingCannotGiveIsAnOptionError)
{
    const Path flat = saved(b, false, false, "b.kestrim-listing");
    const Path tree = saved(b, true, false, "tree.kestrim-listing");
    struct Case {
        std::vector<Path> arguments;
        const char* says;
    } const cases[] = {
        {{"--copy-to", dir / "out", flat, a}, "--copy-to copies from A, which must be a folder"},
        {{"--content", a, flat}, "--content needs a listing saved with --content"},
        {{"-r", a, flat}, "-r needs a listing saved with -r"},
        {{"-r", "--content", tree, a}, "--content needs a listing saved with --content"},
    };
    for (const Case& c : cases) {
        const Finished run = compare(c.arguments);
        SCOPED_TRACE(c.says);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_THAT(run.err, HasSubstr("Usage:"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));

    // A listing as B still lets the differing files of A be copied.
    const Finished copied = compare({"--copy-to", dir / "out", a, flat});
    EXPECT_EQ(copied.status, 1) << copied.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "data.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "size.txt"));
}

TEST_F(ListingCompare, AFileThatIsNoListingIsRefusedNamingIt)
{
    const Path junk = dir.createFile("junk.kestrim-listing", "not a listing\n");
    const Finished run = compare({a, junk});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(test::nameText(junk)));
    EXPECT_THAT(run.err, Not(HasSubstr("Usage:")));
    // In Japanese where the user's locale is.
    const ScopedVariable japanese{"LC_ALL", "ja_JP.UTF-8"};
    const Finished inJapanese = compare({a, junk});
    EXPECT_EQ(inJapanese.status, 2);
    EXPECT_THAT(inJapanese.err, HasSubstr(test::nameText(junk)));
}

} // namespace
} // namespace kestrim
