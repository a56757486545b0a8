#include "comparisonrun.h"

#include "compare/timecomparison.h"
#include "fs/folderlookup.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace kestrim {

namespace {

using NameView = std::basic_string_view<Path::value_type>;

// What the first pass learnt about the path that the second pass joins for
// one of A's names.
enum class Known : unsigned char { Unknown, NoFile, File };

Known known(const FileInfo& info)
{
    return info.isFile() ? Known::File : Known::NoFile;
}

} // namespace

ComparisonResult RunComparison(const ComparisonInput& input)
{
    // Each folder's file system is asked once: FAT keeps coarser times.
    if (!input.compareTimes)
        return RunComparison(input, TimeResolution::Second, TimeResolution::Second);
    return RunComparison(input, FolderTimeResolution(input.listingPathA),
                         FolderTimeResolution(input.textB));
}

ComparisonResult RunComparison(const ComparisonInput& input, TimeResolution resolutionA,
                               TimeResolution resolutionB)
{
    ComparisonResult result;
    auto& onlyA = result.onlyInA;
    auto& both = result.inBoth;
    auto& onlyB = result.onlyInB;
    Failure failure;
    const auto fail = [&](Failure::Step step) {
        failure.step = step;
        result.failure = std::move(failure);
        return std::move(result);
    };

    // Joined paths are equal exactly when their folder texts are, so the
    // second pass can reuse what the first learnt when A's text is the text
    // that the first pass joined for B, or the folder A was listed from.
    const bool secondReusesB = input.textA.native() == input.textB.native();
    const bool secondReusesA = input.textA.native() == input.listingPathA.native();
    const bool sameAAndB = input.listingPathA.native() == input.textB.native();
    std::vector<Known> knownInA;
    if (secondReusesA || secondReusesB)
        knownInA.assign(input.namesA.size(), Known::Unknown);

    // Each folder text is resolved once; the names are looked up in it.
    const FolderLookup inB(input.textB);
    const FolderLookup listedA(input.listingPathA);
    const TimeResolution timeResolution = Coarser(resolutionA, resolutionB);

    for (std::size_t i = 0; i < input.namesA.size(); ++i) {
        const Path& name = input.namesA[i];
        const FileInfo b = inB.query(name, failure);
        if (failure)
            return fail(Failure::Step::FindInOther);
        if (secondReusesB)
            knownInA[i] = known(b);
        if (!b.isFile()) {
            onlyA.push_back(name);
            continue;
        }

        FileInfo a = b;
        if (!sameAAndB) {
            a = listedA.query(name, failure);
            // Listed earlier but gone now: its size cannot be read.
            if (!failure && !a.exists())
                failure = {Failure::Step::ReadSize, listedA.path(name),
                           std::make_error_code(std::errc::no_such_file_or_directory)};
            if (failure)
                return fail(Failure::Step::ReadSize);
        }
        if (secondReusesA)
            knownInA[i] = known(a);

        const bool sizeDiffers = a.size != b.size;
        const bool timeDiffers =
            input.compareTimes && TimesDiffer(a, b, timeResolution);
        if (sizeDiffers || timeDiffers)
            result.differing.push_back(name);
        both.push_back(name);
    }

    std::unordered_map<NameView, std::uint32_t> indexInA;
    if (!knownInA.empty() && !input.namesB.empty()) {
        indexInA.reserve(input.namesA.size());
        for (std::size_t i = 0; i < input.namesA.size(); ++i)
            indexInA.emplace(input.namesA[i].native(), std::uint32_t(i));
    }

    const FolderLookup inA(input.textA);
    for (const Path& name : input.namesB) {
        Known found = Known::Unknown;
        if (!indexInA.empty()) {
            const auto it = indexInA.find(NameView(name.native()));
            if (it != indexInA.end())
                found = knownInA[it->second];
        }
        if (found == Known::Unknown) {
            const FileInfo a = inA.query(name, failure);
            if (failure)
                return fail(Failure::Step::FindInOther);
            found = known(a);
        }
        if (found == Known::NoFile)
            onlyB.push_back(name);
    }
    return result;
}

} // namespace kestrim
