// The comparison run and the window's lists, each against a floor measured
// in the same run: reading both folders and one status call per entry,
// which is the least any comparison of the two folders has to do.
//
//     build/bench/kestrim_bench --benchmark_repetitions=3
//         --benchmark_enable_random_interleaving=true (one line)
//
// prints Google Benchmark's table, then each figure as a ratio to the floor.
// The pairing of names composed differently, private to the comparison.
#include "namepairs.h"

#include "app/desktopservices.h"
#include "benchfolders.h"
#include "compare/comparisonrun.h"
#include "fs/directorylisting.h"
#include "fs/foldernames.h"
#include "window/filelist.h"
#include "window/folderlisting.h"
#include "window/form1.h"
#include "window/resultlist.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

using namespace kestrim;

namespace {

const std::vector<std::int64_t> kSizes = {1'000, 10'000, 100'000};

struct Listings {
    DirectoryListing file1{DirectoryListing::Filter::AllFiles};
    DirectoryListing file2{DirectoryListing::Filter::PlainFiles};
};

// Both folders read as the window reads them, once per size and naming.
const Listings& listings(std::size_t files, bench::BenchNames names = bench::BenchNames::Ascii)
{
    static std::map<std::pair<std::size_t, bench::BenchNames>, std::unique_ptr<Listings>> cache;
    auto& slot = cache[{files, names}];
    if (!slot) {
        const bench::BenchFolders folders = bench::benchFolders(files, names);
        slot = std::make_unique<Listings>();
        if (slot->file1.setPath(folders.a) || slot->file2.setPath(folders.b))
            throw std::runtime_error("cannot read the benchmark folders");
    }
    return *slot;
}

ComparisonResult compare(std::size_t files, bool times,
                         bench::BenchNames names = bench::BenchNames::Ascii)
{
    const Listings& l = listings(files, names);
    return RunComparison({.namesA = l.file1.names(),
                          .listedFolderA = l.file1.path(),
                          .namesB = l.file2.names(),
                          .folderA = l.file1.path(),
                          .folderB = l.file2.path(),
                          .compareTimes = times},
                         {.leftOutOfB = l.file2.leftOut()});
}

// The floor: read a folder and make one status call per entry, relative to
// the open folder.
std::size_t readAndStat(const Path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = ::fdopendir(fd);
    std::size_t entries = 0;
    struct stat st;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (::fstatat(fd, name, &st, 0) == 0)
            entries += std::size_t(st.st_size != -1);
    }
    ::closedir(dir);
    return entries;
}

// The folders' names by a benchmark's argument: 0 ASCII, 1 Japanese, 2
// Japanese with a tenth of A's decomposed.
bench::BenchNames namesOf(std::int64_t argument)
{
    return bench::BenchNames(argument);
}

void Floor(benchmark::State& state)
{
    const bench::BenchFolders folders =
        bench::benchFolders(std::size_t(state.range(0)), namesOf(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(readAndStat(folders.a));
        benchmark::DoNotOptimize(readAndStat(folders.b));
    }
}

void Listing(benchmark::State& state)
{
    const bench::BenchFolders folders = bench::benchFolders(std::size_t(state.range(0)));
    for (auto _ : state) {
        DirectoryListing listing(DirectoryListing::Filter::AllFiles);
        benchmark::DoNotOptimize(listing.setPath(folders.a));
    }
}

void Run(benchmark::State& state)
{
    const std::size_t files = std::size_t(state.range(0));
    const bool times = state.range(1) != 0;
    const bench::BenchNames names = namesOf(state.range(2));
    listings(files, names);
    for (auto _ : state) {
        ComparisonResult result = compare(files, times, names);
        if (result.failure)
            state.SkipWithError("the comparison failed");
        benchmark::DoNotOptimize(result);
    }
}

// The part of a run that pairs names composed differently, alone: both
// folders' full readings, read once, paired.
void Pairs(benchmark::State& state)
{
    const bench::BenchFolders folders =
        bench::benchFolders(std::size_t(state.range(0)), namesOf(state.range(1)));
    FolderNames a, b;
    if (!a.read(folders.a) || !b.read(folders.b))
        throw std::runtime_error("cannot read the benchmark folders");
    for (auto _ : state)
        benchmark::DoNotOptimize(ComposedAlikePairs(a, b));
}

// Four list views over result lists, shown, as in the window.
struct ListViews {
    QWidget window;
    ResultList list1;
    std::array<ResultList, 3> list2;

    ListViews()
    {
        auto* layout = new QVBoxLayout(&window);
        for (ResultList* model : {&list1, &list2[0], &list2[1], &list2[2]}) {
            auto* view = new QListView(&window);
            view->setUniformItemSizes(true);
            view->setModel(model);
            layout->addWidget(view);
        }
        window.resize(400, 800);
        window.show();
        QApplication::processEvents();
    }
};

// Handing a run's result to the four lists and letting the views lay out and
// paint.
void Fill(benchmark::State& state)
{
    const ComparisonResult result = compare(std::size_t(state.range(0)), false);
    ListViews views;
    for (auto _ : state) {
        state.PauseTiming();
        ComparisonResult copy = result;
        state.ResumeTiming();
        views.list1.setNames(std::move(copy.differing));
        views.list2[0].setNames(std::move(copy.onlyInA));
        views.list2[1].setNames(std::move(copy.inBoth));
        views.list2[2].setNames(std::move(copy.onlyInB));
        QApplication::processEvents();
    }
}

// Pointing File1 at A: reading the folder, off the window's thread, and
// showing it in the file list.
void PointFile1(benchmark::State& state)
{
    const bench::BenchFolders folders = bench::benchFolders(std::size_t(state.range(0)));
    FileList file1(DirectoryListing::Filter::AllFiles);
    file1.resize(200, 400);
    file1.show();
    for (auto _ : state) {
        file1.folder().setPath(folders.a);
        while (file1.folder().reading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    }
}

// The whole button: the run and the filling of the window's lists, in the
// real window.
void Command1(benchmark::State& state)
{
    const bench::BenchFolders folders = bench::benchFolders(std::size_t(state.range(0)));
    // Nothing here asks the desktop for anything.
    DesktopServices desktop;
    Form1 form(desktop);
    form.findChild<QLineEdit*>(QStringLiteral("Text1"))
        ->setText(QString::fromStdString(folders.a.native()));
    form.findChild<QLineEdit*>(QStringLiteral("Text2"))
        ->setText(QString::fromStdString(folders.b.native()));
    form.show();
    // The listings are read before the clock starts.
    const FolderListing& listingA =
        form.findChild<FileList*>(QStringLiteral("File1"))->folder();
    const auto* listingB = form.findChild<FolderListing*>(QStringLiteral("File2"));
    while (listingA.reading() || listingB->reading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    auto* command1 = form.findChild<QPushButton*>(QStringLiteral("Command1"));
    for (auto _ : state) {
        command1->click();
        // The run goes on away from the window's thread; the button is
        // given back when its lists are filled.
        while (!command1->isEnabled())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t n : kSizes)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Each size, with ASCII names, and with Japanese ones, all composed alike
// or a tenth of A's decomposed.
void sizesAndNames(benchmark::internal::Benchmark* b)
{
    for (std::int64_t n : kSizes)
        for (std::int64_t names : {0, 1, 2})
            b->Args({n, names});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Each size with dates off and on (ASCII names), and with Japanese names
// (dates off).
void sizesAndTimes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t n : kSizes) {
        for (std::int64_t times : {0, 1})
            b->Args({n, times, 0});
        for (std::int64_t names : {1, 2})
            b->Args({n, 0, names});
    }
    // A run looks names up on threads of its own: its CPU time is the
    // whole process's.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

// Keeps the real and CPU time of each figure (the median when runs are
// repeated) and prints the ratios once everything has run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const Times times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    median_[name] = times;
            } else {
                last_[name] = times;
            }
        }
    }

    void printRatios() const
    {
        std::printf("\nEach figure as a ratio to the floor: reading both folders with one "
                    "fstatat per entry.\n"
                    "  listing   reading one folder as a listing\n"
                    "  run       the comparison, dates off; run+dates with them on\n"
                    "  fill      handing the result to the four result lists, laid out and "
                    "painted\n"
                    "  File1     showing a read listing in the file list (pointing it, less "
                    "the listing)\n"
                    "  Command1  the whole button in the window: run and fill\n"
                    "  fill/run  (fill + File1) against the run\n");
        for (const bool cpu : {false, true}) {
            std::printf("\n%s time\n%9s %10s %8s %8s %9s %8s %8s %9s %9s\n",
                        cpu ? "CPU" : "Real", "files", "floor ms", "listing", "run",
                        "run+dates", "fill", "File1", "Command1", "fill/run");
            for (std::int64_t n : kSizes) {
                const std::string s = std::to_string(n);
                auto t = [&](const std::string& name) { return time(name + s, cpu); };
                const double floor = time("Floor/" + s + "/0", cpu);
                const double listing = t("Listing/");
                const double run = time("Run/" + s + "/0/0", cpu);
                const double dates = time("Run/" + s + "/1/0", cpu);
                const double fill = t("Fill/");
                const double file1 = t("PointFile1/") - listing;
                if (floor <= 0)
                    continue;
                std::printf("%9lld %10.2f %8.2f %8.2f %9.2f %8.2f %8.2f %9.2f %9.2f\n",
                            static_cast<long long>(n), floor, listing / floor, run / floor,
                            dates / floor, fill / floor, file1 / floor, t("Command1/") / floor,
                            run > 0 ? (fill + file1) / run : 0.0);
            }
        }
        std::printf("\nTargets at 100000 files: run <= 1.30; fill/run <= 0.50.\n");

        std::printf("\nBy names, dates off: each floor in ms and the run as a ratio to its "
                    "own floor.\n"
                    "  ascii     document-0000001.dat\n"
                    "  japanese  会議のデータ-0000001.dat, composed alike on both sides\n"
                    "  ja+nfd    the same with a tenth of A's decomposed\n"
                    "  pairs     of the run, the pairing of names composed differently, "
                    "alone\n");
        for (const bool cpu : {false, true}) {
            std::printf("\n%s time\n%9s", cpu ? "CPU" : "Real", "files");
            for (const char* names : {"ascii", "japanese", "ja+nfd"})
                std::printf(" %10s %9s %7s", "floor ms", names, "pairs");
            std::printf("\n");
            for (std::int64_t n : kSizes) {
                const std::string s = std::to_string(n);
                std::printf("%9lld", static_cast<long long>(n));
                for (const char* names : {"0", "1", "2"}) {
                    const double floor = time("Floor/" + s + "/" + names, cpu);
                    const double run = time("Run/" + s + "/0/" + names, cpu);
                    const double pairs = time("Pairs/" + s + "/" + names, cpu);
                    std::printf(" %10.2f %9.2f %7.3f", floor, floor > 0 ? run / floor : 0.0,
                                floor > 0 ? pairs / floor : 0.0);
                }
                std::printf("\n");
            }
        }
    }

private:
    struct Times {
        double real = 0;
        double cpu = 0;
    };

    double time(const std::string& name, bool cpu) const
    {
        auto it = median_.find(name);
        if (it == median_.end())
            it = last_.find(name);
        if (it == last_.end())
            return 0;
        return cpu ? it->second.cpu : it->second.real;
    }

    std::map<std::string, Times> median_;
    std::map<std::string, Times> last_;
};

} // namespace

BENCHMARK(Floor)->Apply(sizesAndNames);
BENCHMARK(Listing)->Apply(sizes);
BENCHMARK(Run)->Apply(sizesAndTimes);
BENCHMARK(Pairs)->Apply(sizesAndNames);
BENCHMARK(Fill)->Apply(sizes);
BENCHMARK(PointFile1)->Apply(sizes);
BENCHMARK(Command1)->Apply(sizes);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Make the folders before anything is timed.
    for (std::int64_t n : kSizes)
        for (const auto names : {bench::BenchNames::Ascii, bench::BenchNames::Japanese,
                                 bench::BenchNames::JapaneseTenthDecomposedInA})
            bench::benchFolders(std::size_t(n), names);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
