#include "qtpath/nativetext.h"

#include <QFile>
#include <QSysInfo>

#include <string>

namespace kestrim {

namespace {

bool isLocalHost(QByteArrayView host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    // Some file managers name the machine itself.
    const QByteArray self = QSysInfo::machineHostName().toUtf8();
    return !self.isEmpty() && host.compare(self, Qt::CaseInsensitive) == 0;
}

// The path's text as bytes of the URL: the native bytes on POSIX, UTF-8 with
// "/" for "\" on Windows, where names are UTF-16 and always decode.
QByteArray urlBytes(const Path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native()).replace(QLatin1Char('\\'), QLatin1Char('/')).toUtf8();
#else
    return nativeBytes(path);
#endif
}

Path pathFromUrlBytes(const QByteArray& bytes)
{
#ifdef _WIN32
    QString text = QString::fromUtf8(bytes);
    // "/C:/x" names the drive path "C:\x".
    if (text.size() > 2 && text[0] == QLatin1Char('/') && text[2] == QLatin1Char(':'))
        text.remove(0, 1);
    return Path(text.replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString());
#else
    return Path(std::string(bytes.constData(), std::size_t(bytes.size())));
#endif
}

} // namespace

QString displayText(const Path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromRawData(path.native().data(),
                                                     qsizetype(path.native().size())));
#endif
}

Path nativePath(const QString& text)
{
#ifdef _WIN32
    return Path(text.toStdWString());
#else
    const QByteArray bytes = QFile::encodeName(text);
    return Path(std::string(bytes.constData(), std::size_t(bytes.size())));
#endif
}

QByteArray nativeBytes(const Path& path)
{
    const auto& native = path.native();
    return QByteArray(reinterpret_cast<const char*>(native.data()),
                      qsizetype(native.size() * sizeof(native[0])));
}

QUrl localFileUrl(const Path& absolute)
{
    QByteArray bytes = urlBytes(absolute);
    if (!bytes.startsWith('/'))
        bytes.prepend('/');
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

std::optional<Path> LocalPathFromUri(QByteArrayView uri)
{
    uri = uri.trimmed();
    constexpr QByteArrayView scheme("file:");
    if (uri.size() < scheme.size()
        || uri.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QByteArrayView rest = uri.sliced(scheme.size());
    QByteArrayView server;
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0)
            return std::nullopt;
        if (!isLocalHost(rest.first(slash))) {
#ifdef _WIN32
            // A folder that another machine shares: "\\server\share\...".
            server = rest.first(slash);
#else
            return std::nullopt;
#endif
        }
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
    QByteArray bytes = QByteArray::fromPercentEncoding(rest.toByteArray());
    if (bytes.contains('\0'))
        return std::nullopt;
    if (!server.isEmpty())
        bytes.prepend("//" + server.toByteArray());
    return pathFromUrlBytes(bytes);
}

} // namespace kestrim
