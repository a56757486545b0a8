// The details window over a large result, and its report written beside the
// window's thread: prints the seconds the window takes to open on the rows,
// to sort by each column and to filter at each keystroke, then the longest
// gap of a 10 ms timer on the window's thread while the report is written.
//
//     QT_QPA_PLATFORM=offscreen taskset -c 0,1 detailsbench [ROWS] [REPORT]
//
// ROWS (1000000) files, nine in ten in both (one in ten of those differing),
// the rest on one side alone; REPORT (/tmp/kestrim-details.csv) is removed
// after.
#include "app/desktopservices.h"
#include "report/report.h"
#include "window/detailsmodel.h"
#include "window/detailswindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace kestrim;

namespace {

ComparisonResult makeResult(std::size_t rows)
{
    ComparisonResult result;
    const std::size_t both = rows / 10 * 9;
    const std::size_t alone = (rows - both) / 2;
    const auto name = [](std::size_t i) {
        char text[64];
        std::snprintf(text, sizeof text, "g%04zu/d%06zu/Photo-%07zu.jpg", i % 97, i % 10007, i);
        return Path(text);
    };
    PairDetailsList folder;
    for (std::size_t i = 0; i < both; ++i) {
        const Path n = name(i);
        result.inBoth.push_back(n);
        PairDetails d{.sizeA = std::int64_t(i * 37 % 100000),
                      .sizeB = std::int64_t(i * 37 % 100000),
                      .modifiedA = 1'600'000'000 + std::int64_t(i % 100000),
                      .modifiedB = 1'600'000'000 + std::int64_t(i % 100000)};
        if (i % 10 == 0) {
            d.sizeB += 1;
            d.modifiedB += 5;
            d.setReasons(SizeDiffers | TimeDiffers);
            result.differing.push_back(n);
        }
        // In pieces of a hundred, as a walk's folders hand theirs over.
        folder.push_back(d);
        if (folder.size() == 100 || i + 1 == both)
            result.details.ofBoth.append(std::move(folder));
    }
    for (std::size_t i = 0; i < alone; ++i) {
        result.onlyInA.push_back(name(both + i));
        result.onlyInB.push_back(name(both + alone + i));
        result.details.ofOnlyA.push_back({std::int64_t(i), 1'600'000'000, 0, true});
        result.details.ofOnlyB.push_back({std::int64_t(i), 1'600'000'000, 0, true});
    }
    result.details.oneSidedRead = true;
    return result;
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::string report = argc > 2 ? argv[2] : "/tmp/kestrim-details.csv";
    const ComparisonResult result = makeResult(rows);
    DesktopServices services;
    DetailsWindow window(services, nullptr);

    QElapsedTimer timer;
    timer.start();
    window.showComparison(ResultRows(result), "/a", "/b", QStringLiteral("bench"));
    window.show();
    QApplication::processEvents();
    window.repaint();
    std::printf("open %zu rows: %.3f s\n", rows, seconds(timer));

    for (int column = 0; column < int(kColumns); ++column) {
        timer.restart();
        window.model().sort(column, Qt::DescendingOrder);
        window.repaint();
        std::printf("sort by column %d: %.3f s\n", column, seconds(timer));
    }
    QString typed;
    for (const QChar c : QStringLiteral("photo-00012")) {
        typed += c;
        timer.restart();
        window.model().setSearch(typed);
        window.repaint();
        std::printf("filter \"%s\" (%zu rows): %.3f s\n", qPrintable(typed),
                    window.model().shownCount(), seconds(timer));
    }

    // The report on a thread of its own, as the window writes it, while a
    // timer ticks on the window's thread.
    std::atomic<bool> written{false};
    Failure failure;
    qint64 longest = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.restart());
        window.repaint();
    });
    tick.start(10);
    timer.restart();
    std::thread writer([&] {
        failure = WriteReport(report, ReportFormat::Csv, {}, ResultRows(result));
        written = true;
    });
    while (!written)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    writer.join();
    std::printf("report of %zu rows: %.3f s, longest gap of the window's thread %lld ms%s\n",
                rows, seconds(timer), static_cast<long long>(longest),
                failure ? " (failed)" : "");
    std::error_code ignored;
    std::filesystem::remove(report, ignored);
    return 0;
}
