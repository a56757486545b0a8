// Measures the longest gap between two ticks of a 10 ms timer on the
// window's thread, and prints it in milliseconds:
//
//     windowgap FOLDER_A FOLDER_B      while the window compares A and B
//     windowgap --subfolders A B       the same with 「サブフォルダーも比較」 on
//     windowgap --listing FOLDER       while A's path box is set to FOLDER,
//                                      until A's list shows its files
#include "app/desktopservices.h"
#include "window/backgroundrun.h"
#include "window/filelist.h"
#include "window/folderlisting.h"
#include "window/form1.h"
#include "window/pathbox.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace kestrim;

namespace {

// The ticks of a timer on the window's thread, from start() on.
class Gaps {
public:
    Gaps()
    {
        tick_.setInterval(10);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longestAt_ = now;
            }
            last_ = now;
            if (onTick)
                onTick();
        });
    }
    void start()
    {
        clock_.start();
        tick_.start();
    }
    // Prints the longest gap and ends the program.
    void report(const char* what)
    {
        tick_.stop();
        std::printf("%lld\n", static_cast<long long>(longest_));
        std::fprintf(stderr, "%s took %lld ms; the longest gap ended at %lld ms\n", what,
                     static_cast<long long>(clock_.elapsed()), static_cast<long long>(longestAt_));
        QApplication::quit();
    }
    std::function<void()> onTick;

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestAt_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool listing = argc == 3 && std::strcmp(argv[1], "--listing") == 0;
    const bool subfolders = argc == 4 && std::strcmp(argv[1], "--subfolders") == 0;
    if (argc != 3 && !subfolders) {
        std::fprintf(stderr,
                     "usage: %s [--subfolders] FOLDER_A FOLDER_B\n       %s --listing FOLDER\n",
                     argv[0], argv[0]);
        return 2;
    }
    DesktopServices services;
    Form1 form(services);
    form.show();
    auto* text1 = form.findChild<PathBox*>(QStringLiteral("Text1"));
    const FolderListing& file1 = form.findChild<FileList*>(QStringLiteral("File1"))->folder();
    Gaps gaps;

    if (listing) {
        const Path folder(argv[2]);
        // Done once A's list shows the folder: read on the window's thread
        // or off it, the same test holds.
        gaps.onTick = [&] {
            if (file1.listing().path() == folder)
                gaps.report("reading the listing");
        };
        // The window's own first listings are read before the clock starts.
        QTimer::singleShot(1000, [&] {
            gaps.start();
            QTimer::singleShot(0, [&] { text1->setPath(folder); });
        });
        return app.exec();
    }

    if (subfolders) {
        form.findChild<QAction*>(QStringLiteral("SUB"))->setChecked(true);
        ++argv;
    }
    text1->setPath(Path(argv[1]));
    form.findChild<PathBox*>(QStringLiteral("Text2"))->setPath(Path(argv[2]));
    // The listings are read before the clock starts: this measures the run.
    const auto* file2 = form.findChild<FolderListing*>(QStringLiteral("File2"));
    while (file1.reading() || file2->reading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::connect(&form.backgroundRun(), &BackgroundRun::runningChanged, [&](bool running) {
        if (!running)
            gaps.report("the run");
    });
    QTimer::singleShot(0, [&] {
        gaps.start();
        form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    return app.exec();
}
