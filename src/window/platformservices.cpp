#include "platformservices.h"

#include "nativetext.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kestrim {

std::optional<Path> QtPlatformServices::chooseFolder(QWidget* owner, const QString& title)
{
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString folder = QFileDialog::getExistingDirectory(owner, title, start,
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return nativePath(folder);
}

void QtPlatformServices::openDocument(QWidget*, const Path& document)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(displayText(document)));
}

bool QtPlatformServices::startProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace kestrim
