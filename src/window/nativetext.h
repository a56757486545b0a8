#pragma once

#include "fs/fileservices.h"

#include <QFile>
#include <QString>

namespace kestrim {

/// The text that shows a native path or name. Bytes that do not decode show
/// as replacement characters; keep the native value beside the text.
inline QString displayText(const Path& path)
{
    return QFile::decodeName(QByteArray::fromRawData(path.native().data(),
                                                     qsizetype(path.native().size())));
}

/// The native path that a typed text stands for.
inline Path nativePath(const QString& text)
{
    const QByteArray bytes = QFile::encodeName(text);
    return Path(std::string(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace kestrim
