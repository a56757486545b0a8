#pragma once

// Internal to src/cli: the operands of a comparison that are saved listings
// rather than folders, and what the options ask of them.

#include "options.h"

#include "failuretext/failuretext.h"
#include "listing/listingcomparison.h"

#include <atomic>
#include <optional>
#include <string>

namespace kestrim::cli {

/// Whether the operand names a saved listing: a regular file (a link to one
/// too). A folder stays a folder, and anything else (nothing there, a FIFO)
/// is taken for a folder as before, and fails as it always did.
bool IsListingOperand(const Path& operand);

/// Why the operands cannot be compared as the options ask.
struct OperandsWrong {
    /// What the options ask of a listing that it cannot give (--copy-to
    /// from a listing as A, --content of one saved without hashes, -r of one
    /// saved without its subfolders): an option error.
    std::string option;
    /// A listing that cannot be read, or is refused (naming the file and the
    /// line).
    std::string listing;
    /// Reading was stopped (std::errc::operation_canceled).
    Failure failure;
};

/// The two sides of a comparison where either operand is a saved listing
/// (see `IsListingOperand`; each operand is asked once), the listings read
/// and checked against the options; nothing, with `wrong` said, where they
/// cannot be compared so, and nothing with `wrong` empty where both operands
/// are folders.
/// Once `cancelled` is set, no further listing is read.
std::optional<std::pair<ListingSide, ListingSide>>
ReadListingOperands(const Options& options, Language language, OperandsWrong& wrong,
                    const std::atomic<bool>* cancelled);

} // namespace kestrim::cli
