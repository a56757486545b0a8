#include "app/desktopservices.h"
#include "compare/treecomparison.h"
#include "kestrimversion.h"
#include "launch/qttranslation.h"
#include "window/form1.h"

#include <QApplication>

#include <cstdlib>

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
    const int status = QApplication::exec();
    // A cancel let a walk go while its threads still wait for a slow folder:
    // the program ends at once, without the destructors running under them.
    if (kestrim::WalksLetGo())
        std::_Exit(status);
    return status;
}
