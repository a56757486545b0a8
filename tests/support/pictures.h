#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace kestrim::test {

/// The folder where tests save pictures of what their windows show: the one
/// that KESTRIM_PICTURES names, or nothing, and then no test saves any.
inline QString picturesFolder()
{
    return qEnvironmentVariable("KESTRIM_PICTURES");
}

/// Saves what `widget` shows as `<name>.png` in the pictures folder; without
/// one, does nothing, not even grab the widget.
inline void savePicture(QWidget& widget, const QString& name)
{
    const QString folder = picturesFolder();
    if (folder.isEmpty())
        return;
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(file))
        qWarning("could not save the picture %s", qUtf8Printable(QDir::toNativeSeparators(file)));
}

} // namespace kestrim::test
