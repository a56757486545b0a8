#include "launch/module1.h"

#include "kestrimversion.h"
#include "qtpath/nativetext.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include <filesystem>

namespace kestrim::Module1 {

bool OpenDocument(QWidget*, const Path& document)
{
    // The owner has no part in the request on the desktops Qt serves; the
    // opened program's window stands on its own.
    if (document.empty())
        return false;
    std::error_code ec;
    const Path absolute = std::filesystem::absolute(document, ec);
    if (ec)
        return false;
    // A desktop may answer a missing document with a message of its own;
    // a document that is not there simply does not open.
    Failure failure;
    if (!QueryFile(absolute, failure).exists())
        return false;
    return QDesktopServices::openUrl(localFileUrl(absolute));
}

CommandLine AboutCommandLine()
{
    Path executable = ExecutablePath();
    if (executable.empty())
        executable = nativePath(QCoreApplication::applicationFilePath());
    const QString name = displayText(executable.filename().stem());
    return {QStringLiteral("about1.exe"),
            {name + QStringLiteral("/") + QString::fromLatin1(kVersion)
             + QStringLiteral("/二つのディレクトリ内のファイルをひかくします。")}};
}

} // namespace kestrim::Module1
