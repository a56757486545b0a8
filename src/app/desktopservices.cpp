/*
 * Hands folder choice to ChooseFolder, document opening to Module1, and the rest to Qt, keeping
 * nothing between calls. The two file choosers turn Qt's text into a native Path and answer
 * nullopt when the dialog is cancelled.
 */
#include "app/desktopservices.h"

#include "launch/module1.h"
#include "pathentry/choosefolder.h"
#include "qtpath/nativetext.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>

namespace kestrim {

std::optional<Path> DesktopServices::chooseFolder(QWidget* owner, const QString& title)
{
    return ChooseFolder(owner, title);
}

std::optional<Path> DesktopServices::chooseSaveFile(QWidget* owner, const QString& title,
                                                    const Path& suggested,
                                                    const QStringList& filters)
{
    // Goes in as the filter to preselect and comes back as the one the user left selected.
    QString selected = filters.value(0);
    QString chosen = QFileDialog::getSaveFileName(owner, title, displayText(suggested),
                                                  filters.join(QStringLiteral(";;")), &selected);
    if (chosen.isEmpty())
        return std::nullopt;
    // "HTML (*.html)": the type's extension where the name has none.
    const qsizetype star = selected.indexOf(u'*');
    // Here the star is at index 6, mid(7) gives ".html)" and chopped(1) drops the bracket, so a
    // filter has to end in a single pattern and its bracket.
    const QString extension = selected.mid(star + 1).chopped(1);
    if (star >= 0 && QFileInfo(chosen).suffix().isEmpty())
        chosen += extension;
    // Qt's dialogs answer with forward slashes, also on Windows.
    return nativePath(QDir::toNativeSeparators(chosen));
}

std::optional<Path> DesktopServices::chooseOpenFile(QWidget* owner, const QString& title,
                                                    const Path& folder,
                                                    const QStringList& filters)
{
    const QString chosen = QFileDialog::getOpenFileName(owner, title, displayText(folder),
                                                        filters.join(QStringLiteral(";;")));
    if (chosen.isEmpty())
        return std::nullopt;
    return nativePath(QDir::toNativeSeparators(chosen));
}

bool DesktopServices::openDocument(QWidget* owner, const Path& document)
{
    return Module1::OpenDocument(owner, document);
}

bool DesktopServices::startProgram(const QString& program, const QStringList& arguments)
{
    // Detached, the program lives on after this process ends; true tells only that it started.
    return QProcess::startDetached(program, arguments);
}

} // namespace kestrim
