/*
 * Finds the path that a drag onto the window names, going by the first entry of its URI list
 * alone.
 */
#include "pathentry/droppedpaths.h"

#include "qtpath/nativetext.h"

#include <QByteArray>
#include <QMimeData>

namespace kestrim {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

} // namespace

std::optional<Path> FirstDroppedPath(const QMimeData& data)
{
    if (!data.hasFormat(kUriList))
        return std::nullopt;
    const QByteArray list = data.data(kUriList);
    for (const QByteArray& raw : list.split('\n')) {
        // A URI list ends its lines in CRLF, so splitting at LF leaves a CR to trim.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Only the first item counts.
        return LocalPathFromUri(line);
    }
    return std::nullopt;
}

} // namespace kestrim
