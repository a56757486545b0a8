#pragma once

#include "fs/fileservices.h"


#include <optional>

class QMimeData;

namespace kestrim {

/// The path of the first item of a file list dragged from a file manager
/// (a `text/uri-list`), folder or file alike. Nothing when the drag carries
/// no file list or its first item is not a local file.
std::optional<Path> FirstDroppedPath(const QMimeData& data);

} // namespace kestrim
