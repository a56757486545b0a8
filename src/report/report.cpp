/*
 * Writes a comparison's rows as a CSV or HTML table and builds the texts around it: the choice of
 * format, the options line and the default file name. WriteReport opens a ReplacingFile, starts a
 * buffer with the CSV header row or htmlHead(), lets appendRow() add one row at a time and hands
 * the buffer over in pieces, with commit() as the last step. Cell texts come from
 * ResultRows::text() and pass through CsvCell or HtmlText on their way into the buffer. The lists
 * behind the rows are read during the writing, so they must stay unchanged until WriteReport
 * returns.
 */
#include "report/report.h"

#include "compare/exclusions.h"
#include "failuretext/failuretext.h"
#include "fs/replacingfile.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <system_error>

namespace kestrim {

std::optional<ReportFormat> ReportFormatFor(const Path& file)
{
    std::string extension = file.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F would be where char is signed.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".csv")
        return ReportFormat::Csv;
    if (extension == ".html" || extension == ".htm")
        return ReportFormat::Html;
    return std::nullopt;
}

std::string OptionsText(bool times, bool contents, bool subfolders,
                        const std::vector<std::string>& exclusions)
{
    std::string text = "サイズ";
    if (times)
        text += "、更新日時";
    if (contents)
        text += "、内容";
    if (subfolders)
        text += "、サブフォルダー";
    if (exclusions.empty())
        return text;
    text += " / 除外: ";
    const std::vector<std::string>& common = CommonExclusions();
    std::size_t first = 0;
    // The common list is recognised only as an unbroken prefix in its own order; otherwise the
    // patterns are written out one by one. The size test comes first because std::equal reads as
    // many elements of exclusions as common has.
    if (exclusions.size() >= common.size()
        && std::equal(common.begin(), common.end(), exclusions.begin())) {
        text += "よくある不要なファイル";
        first = common.size();
    }
    for (std::size_t i = first; i < exclusions.size(); ++i) {
        // Tests i against 0 rather than against first, so a pattern that follows the common list's
        // name gets its separator too.
        if (i != 0)
            text += "、";
        text += exclusions[i];
    }
    return text;
}

std::string DefaultReportName(std::time_t now, bool whole)
{
    // Reuses the display form of the time and strips it: "2024-05-01 13:45:07" gives 20240501 at
    // the space, where the dash goes in, and ends as 20240501-134507. A change to LocalTimeText's
    // format changes the file name as well.
    const std::string stamp = LocalTimeText(FileTime(now));
    std::string digits;
    for (const char c : stamp) {
        if (c >= '0' && c <= '9')
            digits += c;
        if (digits.size() == 8 && c == ' ')
            digits += '-';
    }
    return "比較結果-" + digits + (whole ? "" : "-途中まで") + ".csv";
}

std::string CsvCell(std::string_view text)
{
    std::string cell;
    // The apostrophe goes in before the check for quoting, so it ends up inside the quotes: =A,"B"
    // becomes "'=A,""B""".
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        cell += '\'';
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string HtmlText(std::string_view text)
{
    std::string html;
    html.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The length of the character, for the controls and overrides that
        // show as "?"; the text is valid UTF-8 (see DisplayName).
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
        // E3 81 82 that is 3, then 0xC1 and 0x3042 as the loop adds six bits from each following
        // byte.
        char32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // The code point is used for this test alone; a character that passes is copied as its
        // original bytes. Tabs are exempt and stay in the text.
        if (ShowsAsQuestionMark(code) && code != '\t')
            html += '?';
        else if (c == '&')
            html += "&amp;";
        else if (c == '<')
            html += "&lt;";
        else if (c == '>')
            html += "&gt;";
        else if (c == '"')
            html += "&quot;";
        else if (c == '\'')
            html += "&#39;";
        else
            html.append(text.substr(i, length));
        i += length;
    }
    return html;
}

namespace {

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:1em}"
    "table{border-collapse:collapse}"
    "th,td{border:1px solid #999;padding:2px 6px;white-space:nowrap}"
    "th{background:#eee}"
    "td.n{text-align:right}"
    ".stopped{color:#a00}";

bool numeric(Column column)
{
    return column == Column::SizeA || column == Column::SizeB;
}

std::string htmlHead(const ReportHeading& heading, const ResultRows& rows)
{
    // The order of the counts is fixed by ResultRows::counts(): differing, same, only in A, only
    // in B. The text below relies on these positions.
    const auto counts = rows.counts();
    std::string html = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                       "<title>比較結果</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>比較結果</h1>\n<p>A: " + HtmlText(heading.folderA)
        + "<br/>\nB: " + HtmlText(heading.folderB) + "<br/>\n比較: " + HtmlText(heading.options)
        + "<br/>\n日時: " + HtmlText(heading.date) + "<br/>\n違う " + std::to_string(counts[0])
        + " 件、同じ " + std::to_string(counts[1]) + " 件、Aだけ " + std::to_string(counts[2])
        + " 件、Bだけ " + std::to_string(counts[3]) + " 件</p>\n";
    if (!heading.stopped.empty())
        html += "<p class=\"stopped\">" + HtmlText(heading.stopped) + "</p>\n";
    html += "<table>\n<thead><tr>";
    for (std::size_t k = 0; k < kColumns; ++k)
        html += "<th>" + std::string(ColumnName(Column(k))) + "</th>";
    html += "</tr></thead>\n<tbody>\n";
    return html;
}

void appendRow(std::string& out, ReportFormat format, const ResultRows& rows, std::size_t row)
{
    if (format == ReportFormat::Csv) {
        for (std::size_t k = 0; k < kColumns; ++k) {
            if (k)
                out += ',';
            // Digits stay ungrouped: a size such as 1,234 would contain the separator and need
            // quotes.
            out += CsvCell(rows.text(row, Column(k), false));
        }
        out += "\r\n";
        return;
    }
    out += "<tr>";
    for (std::size_t k = 0; k < kColumns; ++k) {
        out += numeric(Column(k)) ? "<td class=\"n\">" : "<td>";
        out += HtmlText(rows.text(row, Column(k), false));
        out += "</td>";
    }
    out += "</tr>\n";
}

} // namespace

Failure WriteReport(const Path& file, ReportFormat format, const ReportHeading& heading,
                    const ResultRows& rows, const std::atomic<bool>* cancelled,
                    std::atomic<std::size_t>* done)
{
    ReplacingFile target(file);
    // Opening comes before any text is built, so a target that cannot be written fails without
    // work on the rows.
    if (Failure failure = target.open())
        return failure;
    std::string out;
    if (format == ReportFormat::Csv) {
        // The byte order mark has to be the first bytes of the file, so it starts the buffer that
        // the header row is added to.
        out = "\xEF\xBB\xBF";
        for (std::size_t k = 0; k < kColumns; ++k)
            out += (k ? "," : "") + CsvCell(ColumnName(Column(k)));
        out += "\r\n";
    } else {
        out = htmlHead(heading, rows);
    }
    // Rows gather until the buffer holds at least 1 << 20 = 1048576 bytes, so a piece can exceed
    // that by part of its last row. The cancel flag and the counter are touched once per piece,
    // not per row.
    constexpr std::size_t kPiece = 1 << 20;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        appendRow(out, format, rows, row);
        if (out.size() >= kPiece) {
            // Relaxed order is enough, as the flag and the counter stand alone and no other data
            // is handed over through them.
            if (cancelled && cancelled->load(std::memory_order_relaxed))
                return {Failure::Step::WriteTarget, file,
                        std::make_error_code(std::errc::operation_canceled)};
            if (Failure failure = target.write(out))
                return failure;
            out.clear();
            // Stored after the write has succeeded, so rows still waiting in the buffer are not
            // counted; row is an index, hence the + 1.
            if (done)
                done->store(row + 1, std::memory_order_relaxed);
        }
    }
    if (format == ReportFormat::Html)
        out += "</tbody>\n</table>\n</body>\n</html>\n";
    // Writes what is left below a full piece. With no rows at all this is the whole report: the
    // heading and an empty table.
    if (Failure failure = target.write(out))
        return failure;
    if (done)
        done->store(rows.size(), std::memory_order_relaxed);
    // Reached only when the writes before it succeeded. The counter already shows the full number
    // here, so completion is told by the returned Failure and not by the counter.
    return target.commit();
}

} // namespace kestrim
