#pragma once

#include "fs/fileservices.h"

namespace kestrim {

/// The file name of the help document.
inline constexpr const char* kHelpDocumentName = "Kestrimhelp.htm";

/// Where Help finds its document, given the folder that holds the running
/// executable: beside the executable first (a build tree, an install on
/// Windows), then in the program's data folder of the prefix the executable
/// was installed to (`<folder>/../share/kestrim` in the usual layout).
/// Answers an empty path when the document is in neither place.
Path helpDocumentPath(const Path& programFolder);

} // namespace kestrim
