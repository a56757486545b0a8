#pragma once

#include "fs/fileservices.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrim {

/// The text that shows a native path or name. Bytes that do not decode show
/// as replacement characters; keep the native value beside the text.
QString displayText(const Path& path);

/// The native path that a typed text stands for.
Path nativePath(const QString& text);

/// The native form of `path` as bytes (UTF-16 code units on Windows), for
/// keeping a name beside its text in a model.
QByteArray nativeBytes(const Path& path);

/// The `file:` URL of an absolute path. Every byte of the native name is
/// percent-encoded as it is, so a name that is not valid UTF-8 is kept and a
/// leading "//" is never read as a host.
QUrl localFileUrl(const Path& absolute);

/// The native path of a local `file:` URI in its encoded form, its
/// percent-escapes decoded byte for byte so that a name that is not valid
/// UTF-8 stays intact. On Windows a remote host names a shared folder, read
/// as its UNC path ("file://server/share/A" is "\\server\share\A"); elsewhere
/// it answers nothing. Nothing for another scheme, an empty path or one
/// holding a NUL byte.
std::optional<Path> LocalPathFromUri(QByteArrayView uri);

} // namespace kestrim
