#include "app/desktopservices.h"
#include "app/programarguments.h"
#include "compare/treecomparison.h"
#include "kestrimversion.h"
#include "launch/qttranslation.h"
#include "window/form1.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <utility>
#include <vector>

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
    // Without arguments the window opens as it always does.
    if (std::vector<kestrim::Path> arguments = kestrim::ProgramArguments(argc, argv);
        !arguments.empty())
        QTimer::singleShot(0, &form, [&form, arguments = std::move(arguments)] {
            form.takeArguments(arguments);
        });
    const int status = QApplication::exec();
    // A cancel let a walk go while its threads still wait for a slow folder:
    // the program ends at once, without the destructors running under them.
    if (kestrim::WalksLetGo())
        std::_Exit(status);
    return status;
}
