#include "droppedpaths.h"

#include <QByteArray>
#include <QMimeData>
#include <QSysInfo>

#include <string>

namespace kestrim {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

bool isLocalHost(QByteArrayView host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    // Some file managers name the machine itself.
    const QByteArray self = QSysInfo::machineHostName().toUtf8();
    return !self.isEmpty() && host.compare(self, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<Path> LocalPathFromUri(QByteArrayView uri)
{
    uri = uri.trimmed();
    constexpr QByteArrayView scheme("file:");
    if (uri.size() < scheme.size() || uri.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QByteArrayView rest = uri.sliced(scheme.size());
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0 || !isLocalHost(rest.first(slash)))
            return std::nullopt;
        rest = rest.sliced(slash);
    }
    // A query or fragment is no part of the file's path; the characters
    // themselves arrive percent-encoded when a name holds them.
    for (const char stop : {'?', '#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0)
            rest = rest.first(at);
    }
    if (!rest.startsWith('/'))
        return std::nullopt;
    // Decode the escapes byte for byte: going through QUrl or QString would
    // replace bytes that are not valid UTF-8.
    const QByteArray bytes = QByteArray::fromPercentEncoding(rest.toByteArray());
    if (bytes.contains('\0'))
        return std::nullopt;
    return Path(std::string(bytes.constData(), std::size_t(bytes.size())));
}

std::optional<Path> FirstDroppedPath(const QMimeData& data)
{
    if (!data.hasFormat(kUriList))
        return std::nullopt;
    const QByteArray list = data.data(kUriList);
    for (const QByteArray& raw : list.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Only the first item counts.
        return LocalPathFromUri(line);
    }
    return std::nullopt;
}

} // namespace kestrim
