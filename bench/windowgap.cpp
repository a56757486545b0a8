// Runs a comparison in the window and measures the longest gap between two
// ticks of a 10 ms timer on the window's thread while it runs. Prints the
// gap in milliseconds.
//
//     windowgap FOLDER_A FOLDER_B
#include "app/desktopservices.h"
#include "window/backgroundrun.h"
#include "window/form1.h"
#include "window/pathbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace kestrim;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER_A FOLDER_B\n", argv[0]);
        return 2;
    }
    DesktopServices services;
    Form1 form(services);
    form.show();
    for (auto [box, text] : {std::pair{"Text1", argv[1]}, std::pair{"Text2", argv[2]}})
        form.findChild<PathBox*>(QString::fromLatin1(box))->setPath(Path(text));
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 longestAt = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > longest) {
            longest = now - last;
            longestAt = now;
        }
        last = now;
    });
    QObject::connect(&form.backgroundRun(), &BackgroundRun::runningChanged, [&](bool running) {
        if (!running) {
            tick.stop();
            std::printf("%lld\n", static_cast<long long>(longest));
            std::fprintf(stderr, "run took %lld ms; the longest gap ended at %lld ms\n",
                         static_cast<long long>(clock.elapsed()),
                         static_cast<long long>(longestAt));
            app.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        tick.start();
        form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    return app.exec();
}
