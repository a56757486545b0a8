#include "pathentry/choosefolder.h"

#include "qtpath/nativetext.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

namespace kestrim {

Path FolderBrowserStart()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty()) {
        Failure failure;
        const Path path = nativePath(desktop);
        if (QueryFile(path, failure).kind == FileInfo::Kind::Directory)
            return path;
    }
    return nativePath(QDir::homePath());
}

std::optional<Path> ChooseFolder(QWidget* owner, const QString& title)
{
    QFileDialog dialog(owner, title, displayText(FolderBrowserStart()));
    dialog.setObjectName(QStringLiteral("ChooseFolder"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The encoded URL keeps the bytes of a name that is not valid UTF-8 as
    // escapes, where the selected file's text would have replaced them.
    const QList<QUrl> urls = dialog.selectedUrls();
    if (!urls.isEmpty()) {
        if (auto path = LocalPathFromUri(urls.first().toEncoded()))
            return path;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return nativePath(files.first());
}

} // namespace kestrim
