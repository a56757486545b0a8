#pragma once

// Internal to src/cli: the options of the command line, and the usage that
// tells them.

#include "compare/exclusions.h"
#include "failuretext/failuretext.h"
#include "fs/failure.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrim::cli {

/// A list of a comparison, as --list names it.
enum class Which { Differing, OnlyA, Both, OnlyB };

/// What a command line asks for.
struct Options {
    bool help = false;
    bool recursive = false;
    bool times = false;
    bool content = false;
    unsigned threads = 0;
    bool json = false;
    std::optional<Which> list;
    bool nulEnded = false;
    std::optional<Path> copyTo;
    bool details = false;
    std::optional<Path> report;
    /// --save-listing's file: the one folder given is listed into it
    /// instead of two being compared.
    std::optional<Path> saveListing;
    std::vector<Path> folders;
    /// --exclude's patterns (as bytes; UTF-8 on Windows), --exclude-from's
    /// files and --exclude-common, in the order given, and all of them
    /// compiled; null where none was given.
    std::vector<std::string> exclude;
    std::vector<Path> excludeFrom;
    bool excludeCommon = false;
    std::shared_ptr<const Exclusions> exclusions;
};

/// The usage, then which program and version this is: the manual page made
/// from this text takes its version from that last line.
std::string Usage(Language language);

/// The options of `arguments`, or why they are wrong (in `wrong`), in
/// `language`.
std::optional<Options> ParseOptions(const std::vector<Path>& arguments, Language language,
                                    std::string& wrong);

} // namespace kestrim::cli
