/*
 * Passes the window's requests to the desktop on to ChooseFolder and to Qt.
 */
#include "platformservices.h"

#include "nativetext.h"
#include "pathentry/choosefolder.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace kestrim {

std::optional<Path> QtPlatformServices::chooseFolder(QWidget* owner, const QString& title)
{
    return ChooseFolder(owner, title);
}

void QtPlatformServices::openDocument(QWidget*, const Path& document)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(displayText(document)));
}

bool QtPlatformServices::startProgram(const QString& program, const QStringList& arguments)
{
    // Detached, the program runs on after this one ends; true tells only that it started.
    return QProcess::startDetached(program, arguments);
}

} // namespace kestrim
