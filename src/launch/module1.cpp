#include "module1.h"

#include "window/nativetext.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <filesystem>

#ifndef KESTRIM_VERSION
#error "KESTRIM_VERSION must be set by the build"
#endif

namespace kestrim::Module1 {

namespace {

// QUrl::fromLocalFile takes a QString, which replaces the bytes of a name
// that is not valid UTF-8 and reads a leading "//" as a host. Percent-encoding
// the native bytes keeps every byte, and the result is the same URL for any
// other path.
QUrl localFileUrl(const Path& absolute)
{
    const std::string& native = absolute.native();
    const QByteArray bytes(native.data(), qsizetype(native.size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

} // namespace

void OpenDocument(QWidget*, const Path& document)
{
    // The owner has no part in the request on the desktops Qt serves; the
    // opened program's window stands on its own.
    if (document.empty())
        return;
    std::error_code ec;
    const Path absolute = std::filesystem::absolute(document, ec);
    if (ec)
        return;
    // A desktop may answer a missing document with a message of its own;
    // a document that is not there simply does not open.
    if (!QueryFile(absolute, ec).exists())
        return;
    QDesktopServices::openUrl(localFileUrl(absolute));
}

CommandLine AboutCommandLine()
{
    Path executable = ExecutablePath();
    if (executable.empty())
        executable = nativePath(QCoreApplication::applicationFilePath());
    const QString name = displayText(executable.filename().stem());
    return {QStringLiteral("about1.exe"),
            {name + QStringLiteral("/") + QStringLiteral(KESTRIM_VERSION)
             + QStringLiteral("/二つのディレクトリ内のファイルをひかくします。")}};
}

} // namespace kestrim::Module1
