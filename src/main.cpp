#include "app/desktopservices.h"
#include "kestrimversion.h"
#include "launch/qttranslation.h"
#include "window/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrim"));
    QApplication::setApplicationVersion(QString::fromLatin1(kestrim::kVersion));
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrim"));
    // Qt's dialogs speak Japanese like the window; without the translation
    // they stay English.
    kestrim::installQtTranslation();

    kestrim::DesktopServices desktop;
    kestrim::Form1 form(desktop);
    form.show();
    return QApplication::exec();
}
