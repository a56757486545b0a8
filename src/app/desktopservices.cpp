#include "app/desktopservices.h"

#include "launch/module1.h"
#include "pathentry/choosefolder.h"

#include <QProcess>

namespace kestrim {

std::optional<Path> DesktopServices::chooseFolder(QWidget* owner, const QString& title)
{
    return ChooseFolder(owner, title);
}

bool DesktopServices::openDocument(QWidget* owner, const Path& document)
{
    return Module1::OpenDocument(owner, document);
}

bool DesktopServices::startProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace kestrim
