// Test main for window tests: one QApplication for the whole binary, on the
// offscreen platform, with a fixed locale and test-mode standard paths.
#include "compare/treecomparison.h"
#include "window/listingreads.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QThreadPool>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
#ifdef _WIN32
    // There the offscreen platform reads fonts from the files of one folder,
    // by default one that Qt no longer ships: take the system's own, or the
    // one that KESTRIM_FONT_FOLDER names (Wine hands a program no variable
    // whose name begins with QT_).
    if (qEnvironmentVariableIsSet("KESTRIM_FONT_FOLDER"))
        qputenv("QT_QPA_FONTDIR", qgetenv("KESTRIM_FONT_FOLDER"));
    else if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
#endif
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // A test that ends the program closes its last window: a quit that Qt
    // posted for that would end the first event loop of a later test, a
    // message box's among them. Every test that ends the program ends it
    // with END, which leaves the event loop itself.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // Every thread of the program's own ends before the program does. Under
    // Wine, a thread that the end of the process stops while it holds the
    // lock of Wine's window system leaves it taken, and the end of the
    // program waits for it for ever (a window test whose listings were
    // still being read, in about one run in six).
    kestrim::WaitForListingReads();
    kestrim::WaitForWalksLetGo();
    QThreadPool::globalInstance()->waitForDone();
    return failed;
}
