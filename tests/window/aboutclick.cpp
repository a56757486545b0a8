// Opens the window with the real desktop services, chooses About once and
// ends. Answers 0 when About showed nothing.
#include "app/desktopservices.h"
#include "window/form1.h"

#include <QAction>
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kestrim::DesktopServices desktop;
    kestrim::Form1 form(desktop);
    form.show();
    QAction* about = form.findChild<QAction*>(QStringLiteral("ABT"));
    if (!about)
        return 3;
    about->trigger();
    return QApplication::activeModalWidget() ? 2 : 0;
}
