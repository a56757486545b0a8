#include "desktop/programicon.h"

#include <QDir>

// Q_INIT_RESOURCE declares a function of its own: it must stand outside
// any namespace.
static void initIcons() { Q_INIT_RESOURCE(kestrim_icons); }

namespace kestrim {

QIcon programIcon()
{
    // The resource lives in a static library: naming it here makes the
    // linker keep it.
    initIcons();
    // Every size drawn at build time, so no size is scaled from another.
    QIcon icon;
    const QDir folder(QStringLiteral(":/kestrim/icons"));
    for (const QString& file : folder.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(folder.filePath(file));
    return icon;
}

} // namespace kestrim
