// Opens the window, chooses Help once and prints the document that Help
// handed to the desktop, or nothing. The install test runs a copy of it from
// the installed program's folder, where Help looks as the program's does.
#include "support/windowtest.h"
#include "window/listingreads.h"

#include <QAction>
#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kestrim::test::RecordingDesktop desktop;
    kestrim::Form1 form(desktop);
    QAction* help = form.findChild<QAction*>(QStringLiteral("HLP"));
    if (!help)
        return 3;
    help->trigger();
    // Its native bytes on POSIX, UTF-8 on Windows.
    for (const kestrim::Path& document : desktop.opened)
        std::printf("%s\n", kestrim::test::nameText(document).c_str());
    // The window's first listings are read before the program ends: under
    // Wine, one that ends with a read under way may never end (see the
    // window tests' main).
    kestrim::WaitForListingReads();
    return 0;
}
