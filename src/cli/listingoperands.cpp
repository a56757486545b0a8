/*
 * Turns the two operands of a comparison into sides, reading from disk those that are saved
 * listings. Each operand is classified once, then held against the options: first what can be
 * judged without reading, then what depends on the header of the listing just read. The first
 * problem ends the work and fills one field of `wrong`, so an empty result with `wrong` untouched
 * means two folders.
 */
#include "listingoperands.h"

#include "platform.h"
#include "text.h"

#include "fs/utf8text.h"
#include "listing/listingfile.h"

#include <memory>
#include <system_error>
#include <tuple>
#include <utility>

namespace kestrim::cli {

namespace {

const Words kCopyFromListing = {
    "--copy-to は A のファイルをコピーするので、A はフォルダーでなければなりません。A は保存した一覧です: ",
    "--copy-to copies from A, which must be a folder; A is a saved listing: "};
const Words kContentWithoutHashes = {
    "--content には、--content を付けて保存した一覧が必要です。この一覧にはファイルの内容のハッシュがありません: ",
    "--content needs a listing saved with --content; this one holds no hashes of the contents: "};
const Words kRecursiveWithFlat = {
    "-r には、-r を付けて保存した一覧が必要です。この一覧はフォルダーの直下のファイルだけです: ",
    "-r needs a listing saved with -r; this one holds only the files directly inside its folder: "};

} // namespace

bool IsListingOperand(const Path& operand)
{
    // QueryFile runs before `failure` is tested, as && goes left to right; with the halves swapped
    // the test would see a Failure not yet filled in.
    Failure failure;
    return QueryFile(operand, failure).kind == FileInfo::Kind::File && !failure;
}

std::optional<std::pair<ListingSide, ListingSide>>
ReadListingOperands(const Options& options, Language language, OperandsWrong& wrong,
                    const std::atomic<bool>* cancelled)
{
    const Path& a = options.folders[0];
    const Path& b = options.folders[1];
    const bool aListed = IsListingOperand(a);
    const bool bListed = IsListingOperand(b);
    if (!aListed && !bListed)
        return std::nullopt;
    const auto shown = [](const Path& path) { return ReadableText(NameBytes(path)); };
    // What the options ask is told before anything is read.
    if (aListed && options.copyTo) {
        wrong.option = Say(kCopyFromListing, language) + shown(a);
        return std::nullopt;
    }
    // Both sides start as live folders, and the loop replaces those that are listings through a
    // pointer into this pair. With A a folder and B a listing, just `second` is assigned.
    std::pair<ListingSide, ListingSide> sides{ListingSide::live(a), ListingSide::live(b)};
    for (const auto& [operand, listed, side] :
         {std::tuple{&a, aListed, &sides.first}, std::tuple{&b, bListed, &sides.second}}) {
        if (!listed)
            continue;
        if (cancelled && cancelled->load()) {
            wrong.failure = {Failure::Step::None, {},
                             std::make_error_code(std::errc::operation_canceled)};
            return std::nullopt;
        }
        ListingProblem problem;
        auto listing = std::make_shared<const SavedListing>(ReadListingFile(*operand, problem));
        if (problem) {
            wrong.listing = ListingProblemText(problem, language);
            return std::nullopt;
        }
        // The demand goes one way: a listing with hashes is accepted without --content too.
        if (options.content && !listing->header.hashed) {
            wrong.option = Say(kContentWithoutHashes, language) + shown(*operand);
            return std::nullopt;
        }
        if (options.recursive && !listing->header.recursive) {
            wrong.option = Say(kRecursiveWithFlat, language) + shown(*operand);
            return std::nullopt;
        }
        *side = ListingSide::saved(std::move(listing), *operand);
    }
    return sides;
}

} // namespace kestrim::cli
