// Opens the window with the real desktop services, chooses About once and
// ends. Answers 0 when About showed nothing.
#include "app/desktopservices.h"
#include "window/form1.h"
#include "window/listingreads.h"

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
    const int shown = QApplication::activeModalWidget() ? 2 : 0;
    // The window's first listings are read before the program ends: under
    // Wine, one that ends with a read under way may never end (see the
    // window tests' main).
    kestrim::WaitForListingReads();
    return shown;
}
