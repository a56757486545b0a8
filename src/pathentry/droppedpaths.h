#pragma once

#include "fs/fileservices.h"

#include <QByteArrayView>

#include <optional>

class QMimeData;

namespace kestrim {

/// The native path of a local `file:` URI in its encoded form, its
/// percent-escapes decoded byte for byte so that a name that is not valid
/// UTF-8 stays intact. Nothing for another scheme, a remote host, an empty
/// path or one holding a NUL byte.
std::optional<Path> LocalPathFromUri(QByteArrayView uri);

/// The path of the first item of a file list dragged from a file manager
/// (a `text/uri-list`), folder or file alike. Nothing when the drag carries
/// no file list or its first item is not a local file.
std::optional<Path> FirstDroppedPath(const QMimeData& data);

} // namespace kestrim
