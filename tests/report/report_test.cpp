// The reports read back as a spreadsheet and a browser would read them, with
// names made to break them.

#include "report/report.h"

#include "compare/comparisonrun.h"
#include "compare/exclusions.h"
#include "fs/directorylisting.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrim {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// RFC 4180 as a spreadsheet reads it; every line must end in CRLF.
Rows readCsv(std::string_view text)
{
    // Three pieces of state carry the parse: the cell being read, the row it belongs to, and
    // whether the position is inside quotes, where commas, CR and LF are plain data. For example,
    // "a,b",c followed by CRLF gives one row with the cells a,b and c.
    Rows rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside a quoted cell stands for one quote. This must be tested
            // before the closing quote, or "say ""hi""" would close at the first inner quote
            // instead of reading as say "hi".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            EXPECT_TRUE(cell.empty()) << "a quote inside an unquoted cell";
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(cell));
            // A moved-from string holds an unspecified value, so the cell is emptied explicitly
            // before the next one starts; the row below gets the same treatment.
            cell.clear();
        } else if (c == '\r') {
            EXPECT_EQ(text.substr(i, 2), "\r\n") << "a bare CR at " << i;
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
            // Steps over the LF of the pair, so an LF that reaches the last branch is one without
            // its CR.
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "a bare LF at " << i;
            cell += c;
        }
    }
    EXPECT_FALSE(quoted);
    // A row is stored only at its line end, so text that stops short leaves its last cells here
    // and they would be missing from the answer.
    EXPECT_TRUE(row.empty() && cell.empty()) << "no line end at the end";
    return rows;
}

// The cells of the HTML table, entities decoded; a "<" in a cell's text, or
// a tag other than the table's, fails.
Rows readHtmlTable(std::string_view html)
{
    Rows rows;
    // Reading starts behind the opening tag, 7 characters long, so header rows placed before the
    // table body are not counted.
    const std::size_t body = html.find("<tbody>");
    EXPECT_NE(body, std::string_view::npos);
    std::size_t at = body + 7;
    while (true) {
        const std::size_t tr = html.find("<tr>", at);
        const std::size_t end = html.find("</tbody>", at);
        // A row that starts after the body's end belongs to something else in the page and stops
        // the reading too.
        if (tr == std::string_view::npos || tr > end)
            break;
        const std::size_t trEnd = html.find("</tr>", tr);
        std::string_view line = html.substr(tr + 4, trEnd - tr - 4);
        std::vector<std::string> row;
        while (!line.empty()) {
            // The tag is matched without its closing bracket, so a cell may carry attributes; the
            // text begins after the first ">" that follows.
            EXPECT_TRUE(line.starts_with("<td")) << line;
            const std::size_t open = line.find('>');
            const std::size_t close = line.find("</td>");
            std::string_view raw = line.substr(open + 1, close - open - 1);
            EXPECT_EQ(raw.find('<'), std::string_view::npos) << raw;
            std::string text;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // Decoding is a single pass, so text produced by an entity is not decoded again. A
                // file named &amp; is written as &amp;amp; and reads back as &amp;: the first five
                // characters give "&", and the rest is copied as it stands.
                if (raw[i] != '&') {
                    text += raw[i];
                    continue;
                }
                const std::size_t semi = raw.find(';', i);
                const std::string_view entity = raw.substr(i, semi - i + 1);
                static const std::map<std::string_view, char> entities = {
                    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
                EXPECT_TRUE(entities.contains(entity)) << entity;
                // An unknown entity fails the test but still yields a "?", so the remaining cells
                // are read and reported as well.
                text += entities.contains(entity) ? entities.at(entity) : '?';
                i = semi;
            }
            row.push_back(text);
            line.remove_prefix(close + 5);
        }
        rows.push_back(row);
        at = trEnd + 5;
    }
    return rows;
}

// Builds two folders whose shared names differ in size (1 byte against 2) but not in time, plus
// one file on each side alone, and compares them. Each test writes the one result in its own
// format and reads it back.
class Reports : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = dir.createDirectory("A");
        b = dir.createDirectory("B");
        for (const std::string& name : hostile) {
            dir.createFile(Path("A") / name, "1", 1'600'000'000);
            dir.createFile(Path("B") / name, "22", 1'600'000'000);
        }
        dir.createFile(Path("A") / "only-a", "333", 1'600'000'000);
        dir.createFile(Path("B") / "=only-b", "4444", 1'600'000'000);
        // The check inside is an EXPECT because a fatal ASSERT returns without a value, which a
        // lambda that answers a listing cannot do.
        const auto list = [](DirectoryListing::Filter filter, const Path& folder) {
            DirectoryListing listing(filter);
            EXPECT_FALSE(listing.setPath(folder));
            return listing;
        };
        const DirectoryListing listA = list(DirectoryListing::Filter::AllFiles, a);
        const DirectoryListing listB = list(DirectoryListing::Filter::PlainFiles, b);
        result = RunComparison({.namesA = listA.names(), .listedFolderA = a,
                                .namesB = listB.names(), .folderA = a, .folderB = b,
                                .compareTimes = true, .details = true});
        // A fatal failure here makes the test framework skip the test body, so no report is
        // written from a failed comparison.
        ASSERT_FALSE(result.failure);
        ReadOneSidedDetails(a, b, result);
    }

    // What each hostile name reads back as: whole, but for the ' before a
    // formula's start and U+FFFD for bytes that are not UTF-8.
    static std::string expectedCsvName(const std::string& name)
    {
        // Each of the two bytes is invalid by itself and becomes its own U+FFFD, three bytes in
        // UTF-8.
        if (name == "\xff\xfe.txt")
            return "\xEF\xBF\xBD\xEF\xBF\xBD.txt";
        // Only the first character decides: +1 becomes '+1, while comma,.txt and 'single stay as
        // they are. The name must not be empty, as front() needs a character. CSV quoting does not
        // show here, since readCsv has already removed it.
        return std::string("=+-@\t\r").find(name.front()) != std::string::npos ? "'" + name : name;
    }

    // Windows takes no quote, markup or control in a name.
    const std::vector<std::string> hostile = {
#ifndef _WIN32
        "=HYPERLINK(\"http x\").txt", "\tlead-tab", "\rlead-cr",
        "<img src=x onerror=alert(1)>.jpg", "quote\"comma,.txt", "line\nbreak", "\xff\xfe.txt",
#endif
        "+1", "-2", "@SUM(A1)", "&amp;", "'single", "comma,.txt"};
    test::TempDir dir;
    Path a;
    Path b;
    ComparisonResult result;
};

TEST_F(Reports, CsvReadsBackCellForCellWithFormulasDisarmed)
{
    const Path file = dir / "out.csv";
    ASSERT_EQ(ReportFormatFor(file), ReportFormat::Csv);
    ASSERT_FALSE(WriteReport(file, ReportFormat::Csv, {}, ResultRows(result)));
    const std::string text = *test::readFile(file);
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    // The three bytes of the byte order mark are cut off first; otherwise they would stick to the
    // first header cell.
    const Rows rows = readCsv(std::string_view(text).substr(3));
    // The three extra rows are the header and the two one-sided files, so 13 hostile names make 16
    // rows.
    ASSERT_EQ(rows.size(), hostile.size() + 3);
    EXPECT_THAT(rows[0], testing::ElementsAre("名前", "結果", "違い", "Aのサイズ", "Bのサイズ",
                                              "Aの更新日時", "Bの更新日時", "新しい方",
                                              "Bの名前"));
    // Looking rows up by their name cell keeps the checks independent of the order in which the
    // report lists them.
    std::map<std::string, std::vector<std::string>> byName;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 9u) << i;
        byName[rows[i][0]] = rows[i];
    }
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(byName.contains(expectedCsvName(name))) << expectedCsvName(name);
        const auto& row = byName.at(expectedCsvName(name));
        EXPECT_EQ(row[1], "違う");
        EXPECT_EQ(row[2], "サイズ");
        EXPECT_EQ(row[3], "1");
        EXPECT_EQ(row[4], "2");
        EXPECT_EQ(row[5], LocalTimeText(1'600'000'000));
        EXPECT_EQ(row[7], "同じ");
    }
    // A one-sided row leaves the other side's size and time blank, and so also the difference and
    // the newer side, which need both files. The time of the side that has the file is left open.
    EXPECT_THAT(byName.at("only-a"), testing::ElementsAre("only-a", "Aだけ", "", "3", "", testing::_, "", "", ""));
    EXPECT_THAT(byName.at("'=only-b"), testing::ElementsAre("'=only-b", "Bだけ", "", "", "4", "", testing::_, "", ""));
    // Nothing is left beside it.
    EXPECT_EQ(test::entryNames(dir.path()).size(), 3u);
}

TEST_F(Reports, HtmlShowsEveryNameAsText)
{
    // The short extension in capitals also checks that the format is recognised whatever the case.
    const Path file = dir / "out.HTM";
    ASSERT_EQ(ReportFormatFor(file), ReportFormat::Html);
    // The folder names carry markup of their own, so escaping is checked in the heading as well as
    // in the table.
    const ReportHeading heading{"/a/<b>", "/b&c", OptionsText(true, false, true),
                                "2024-05-01 13:45:07", ""};
    ASSERT_FALSE(WriteReport(file, ReportFormat::Html, heading, ResultRows(result)));
    const std::string html = *test::readFile(file);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"ja\">"));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("A: /a/&lt;b&gt;"), std::string::npos);
    EXPECT_NE(html.find("比較: サイズ、更新日時、サブフォルダー"), std::string::npos);
    EXPECT_NE(html.find("違う " + std::to_string(hostile.size())
                            + " 件、同じ 0 件、Aだけ 1 件、Bだけ 1 件"),
              std::string::npos);
    const Rows rows = readHtmlTable(html);
    // Only body rows are read, so the two extra rows are the one-sided files, with no header among
    // them.
    ASSERT_EQ(rows.size(), hostile.size() + 2);
    std::vector<std::string> names;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 9u);
        names.push_back(row[0]);
    }
    // The name =only-b appears without the leading ' that the CSV gives it: the formula guard
    // belongs to that format alone.
    for (const std::string expected : {"&amp;", "'single", "=only-b", "comma,.txt"})
        EXPECT_THAT(names, testing::Contains(expected));
#ifndef _WIN32
    // Markup shows as text, controls as "?", a tab stays.
    EXPECT_EQ(html.find("src="), html.find("&lt;img src=") + 8);
    for (const std::string expected :
         {"<img src=x onerror=alert(1)>.jpg", "line?break", "?lead-cr", "\tlead-tab",
          "quote\"comma,.txt", "\xEF\xBF\xBD\xEF\xBF\xBD.txt"})
        EXPECT_THAT(names, testing::Contains(expected));
#endif
}

TEST(ReportCells, FormulaStartsQuotingAndFormats)
{
    EXPECT_EQ(CsvCell("plain"), "plain");
    EXPECT_EQ(CsvCell("=1+1"), "'=1+1");
    EXPECT_EQ(CsvCell("-"), "'-");
    EXPECT_EQ(CsvCell("a,b"), "\"a,b\"");
    // The guard goes inside the quotes, so a reader that strips the quoting still finds the '
    // ahead of the CR.
    EXPECT_EQ(CsvCell("\rx"), "\"'\rx\"");
    EXPECT_EQ(CsvCell("say \"hi\""), "\"say \"\"hi\"\"\"");
    // An equals sign past the first character starts no formula and gets no guard.
    EXPECT_EQ(CsvCell("a=b"), "a=b");
    EXPECT_EQ(ReportFormatFor("x.txt"), std::nullopt);
    EXPECT_EQ(ReportFormatFor("x.Html"), ReportFormat::Html);
    // A bare name without a dot has no extension, even if it spells one.
    EXPECT_EQ(ReportFormatFor("csv"), std::nullopt);
    EXPECT_EQ(GroupedDigits(1234567), "1,234,567");
    EXPECT_EQ(GroupedDigits(999), "999");
    EXPECT_EQ(GroupedDigits(0), "0");
}

// A comparison that stopped early is named so; its rows are untouched, as a
// CSV reader reads every row as a file.
TEST(ReportCells, DefaultNameTellsAComparisonThatStoppedEarly)
{
    const std::string whole = DefaultReportName(1'600'000'000);
    // size() counts bytes, as substr does, so the Japanese prefix is skipped exactly. The 15
    // characters kept are eight digits, a dash and six digits.
    const std::string digits = whole.substr(std::string("比較結果-").size(), 15);
    EXPECT_EQ(whole, "比較結果-" + digits + ".csv");
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c == '-' || (c >= '0' && c <= '9'); }))
        << whole;
    EXPECT_EQ(digits[8], '-');
    EXPECT_EQ(DefaultReportName(1'600'000'000, false), "比較結果-" + digits + "-途中まで.csv");
}

// The heading names the patterns that left files out, the common list by
// its name.
TEST(ReportCells, OptionsNameThePatternsInForce)
{
    // The common patterns come first and the test's own follow; the last case expects the list's
    // name, then each added pattern.
    std::vector<std::string> commonAndOwn = CommonExclusions();
    commonAndOwn.insert(commonAndOwn.end(), {"*.tmp", "build/"});
    const struct {
        bool times, contents, subfolders;
        std::vector<std::string> exclusions;
        const char* text;
    } cases[] = {
        {false, false, false, {}, "サイズ"},
        {true, true, true, {}, "サイズ、更新日時、内容、サブフォルダー"},
        {false, false, true, {"*.tmp", ".git/"}, "サイズ、サブフォルダー / 除外: *.tmp、.git/"},
        {true, false, false, CommonExclusions(), "サイズ、更新日時 / 除外: よくある不要なファイル"},
        {false, false, false, commonAndOwn, "サイズ / 除外: よくある不要なファイル、*.tmp、build/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OptionsText(c.times, c.contents, c.subfolders, c.exclusions), c.text);
}

TEST(ReportFailures, AFolderThatIsNotThereNamesTheReportAndLeavesNothing)
{
    test::TempDir dir;
    ComparisonResult empty;
    const Path file = dir / "missing" / "out.csv";
    const Failure failure = WriteReport(file, ReportFormat::Csv, {}, ResultRows(empty));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.step, Failure::Step::WriteTarget);
    EXPECT_EQ(failure.path, file);
    EXPECT_EQ(failure.reason, std::errc::no_such_file_or_directory);
    // A cancel leaves nothing either, and an old report stays.
    const Path old = dir.createFile("old.csv", "old");
    // The flag is set before the write begins, so the outcome does not depend on timing between
    // threads.
    std::atomic<bool> cancelled{true};
    std::vector<Path> many(200'000, Path("x"));
    ComparisonResult big;
    big.onlyInA = PathList(many);
    EXPECT_EQ(WriteReport(old, ReportFormat::Csv, {}, ResultRows(big), &cancelled).reason,
              std::errc::operation_canceled);
    EXPECT_EQ(test::readFile(old), "old");
    // The single entry is old.csv, which also shows that the first, failed write did not create
    // the missing folder.
    EXPECT_EQ(test::entryNames(dir.path()).size(), 1u);
}

} // namespace
} // namespace kestrim
