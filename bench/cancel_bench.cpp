// How soon a run on a slow source stops once it is cancelled, on slowfs
// (bench/slowfs.c). Mounting needs root and /dev/fuse; without them every
// benchmark is skipped and says why. The data goes under $TMPDIR or /tmp,
// is made on first use and is removed at the end.
//
// CancelCopyAfter: the source is a 32 MiB file on slowfs that answers every
// read of file data after 120 ms, as a share on a slow network does; the
// copy (CopyFile, on a thread of its own, into a folder on the local disk) is
// cancelled after 0.5 s, 1.5 s and 3 s (target: back within 500 ms, no entry
// left in the target folder).
//
// The comparisons: A on slowfs answering every request (lookups, folder
// reads, reads of file data) after 100 ms, B on the local disk holding the
// same files. Each is cancelled after 0.3 s, 1 s and 2 s; target: back
// within 0.5 s plus one request's time, 600 ms.
//   CancelTreeAfter/S/T     CompareTrees over tree S: 0 is 20 folders of 50
//                           files, 1 is 10 folders of 400 (whose lookups run
//                           on threads of each folder's own)
//   CancelTreeReadingAfter  CompareTrees with compareContents over 4 folders
//                           of 8 files of 2 MiB, cancelled T after the
//                           reading of the data started
//   CancelFlatAfter         RunComparison over 1,000 files in one folder
//   CancelFlatReadingAfter  RunComparison comparing contents over 8 files of
//                           2 MiB, cancelled T after the reading started
//   CancelCommandAfter/S/T  kestrim-compare -r over tree S, sent SIGTERM
//
// ThreadsOfATree/L: not a cancel, the threads of whole CompareTrees runs
// on a mount that answers every request after 5 ms, beside the local copy:
// 10 folders of 400 files (whose lookups draw threads of their own), then
// 20 folders of 50 with compareContents; the process's source limited to L
// threads (63 unless told: 64 in all with the caller's), the smaller limit
// first, as threads above a limit lowered later stay idle. Counters:
// peak_threads, the most threads the process had at once (sampled every
// 0.2 ms from /proc/self/status, the benchmark's own two among them);
// source_peak, the most the source had busy at once; limit.
//
//   cmake --build build --target cancel_bench
//   build/bench/cancel_bench            (as root)
//   build/bench/cancel_bench --benchmark_filter=Tree   (one group)
//
// The time column is the mean time from the cancel to the return; the
// counters are its worst (worst_ms), and for the copy the data copied when
// the cancel came and the entries left in the target folder, summed over the
// iterations.

#include "compare/comparisonrun.h"
#include "compare/treecomparison.h"
#include "fs/directorylisting.h"
#include "fs/fileservices.h"
#include "parallel/threadsource.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using kestrim::Path;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = std::size_t(32) << 20;

// Writes `size` bytes of random data drawn from `seed`; empty when written,
// else why not.
std::string writeFile(const Path& path, std::size_t size, std::uint64_t seed)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "create " + path.native() + ": " + std::strerror(errno);
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> chunk(std::min<std::size_t>(std::size_t(1) << 17, (size + 7) / 8));
    for (std::size_t written = 0; written < size;) {
        for (auto& word : chunk)
            word = random();
        const std::size_t n = std::min(size - written, chunk.size() * 8);
        if (::write(fd, chunk.data(), n) != ssize_t(n)) {
            const std::string why = "write " + path.native() + ": " + std::strerror(errno);
            ::close(fd);
            return why;
        }
        written += n;
    }
    if (::close(fd) != 0)
        return "close " + path.native() + ": " + std::strerror(errno);
    return {};
}

// slowfs mounted once on first use, over a folder that `fill` makes; beside
// it a folder on the local disk that `fill` may use too. Unmounted and
// removed at the end.
class SlowMount {
public:
    using Fill = std::function<std::string(const Path& data, const Path& local)>;

    SlowMount(const char* requestDelayUs, const char* readDelayUs, const Fill& fill)
    {
        if (::geteuid() != 0) {
            whyNot_ = "mounting slowfs needs root";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            whyNot_ = "no /dev/fuse";
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrim-cancel-bench-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            whyNot_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        root_ = pattern;
        const Path data = root_ / "data";
        mountPoint_ = root_ / "mnt";
        local_ = root_ / "local";
        for (const Path& folder : {data, mountPoint_, local_})
            std::filesystem::create_directory(folder);
        whyNot_ = fill(data, local_);
        if (!whyNot_.empty())
            return;

        std::string program = SLOWFS_PROGRAM;
        std::vector<std::string> arguments = {program, data.native(), mountPoint_.native(),
                                              requestDelayUs, readDelayUs};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (const int error = ::posix_spawn(&server_, program.c_str(), nullptr, nullptr,
                                            argv.data(), environ)) {
            server_ = -1;
            whyNot_ = program + ": " + std::strerror(error);
            return;
        }
        struct stat parent, mount;
        for (int i = 0; i < 100 && !mounted_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            mounted_ = ::stat(root_.c_str(), &parent) == 0 && ::stat(mountPoint_.c_str(), &mount) == 0
                && parent.st_dev != mount.st_dev;
        }
        if (!mounted_)
            whyNot_ = "slowfs did not mount";
    }

    ~SlowMount()
    {
        if (mounted_ && ::umount2(mountPoint_.c_str(), 0) != 0)
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        std::error_code ec;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ec);
    }

    SlowMount(const SlowMount&) = delete;
    SlowMount& operator=(const SlowMount&) = delete;

    // Empty when mounted, else why not.
    const std::string& whyNot() const { return whyNot_; }
    // The data folder as slowfs serves it.
    const Path& mounted() const { return mountPoint_; }
    const Path& local() const { return local_; }

private:
    Path root_;
    Path mountPoint_;
    Path local_;
    pid_t server_ = -1;
    bool mounted_ = false;
    std::string whyNot_;
};

// The copy's source: one large file, every read of its data after 120 ms.
SlowMount& copyMount()
{
    static SlowMount mount("0", "120000", [](const Path& data, const Path&) {
        return writeFile(data / "big.bin", kFileSize, 3);
    });
    return mount;
}

// The comparisons' A, every request after 100 ms; B, the same files on the
// local disk, under the same names in `local`.
struct Shape {
    const char* name;
    int folders; // 0: the files directly in the folder
    int files;
    std::size_t size;
};
constexpr Shape kTree{"tree", 20, 50, 16 << 10};
constexpr Shape kWideTree{"wide", 10, 400, 16};
constexpr Shape kContents{"contents", 4, 8, 2 << 20};
constexpr Shape kFlat{"flat", 0, 1000, 16};
constexpr Shape kFlatContents{"flatcontents", 0, 8, 2 << 20};
constexpr Shape kShapes[] = {kTree, kWideTree, kContents, kFlat, kFlatContents};

std::string makeShape(const Shape& shape, const Path& data, const Path& local)
{
    std::uint64_t seed = 0;
    for (int d = 0; d < std::max(shape.folders, 1); ++d) {
        Path folder = shape.name;
        if (shape.folders > 0)
            folder /= "folder-" + std::to_string(d);
        std::filesystem::create_directories(data / folder);
        std::filesystem::create_directories(local / folder);
        for (int f = 0; f < shape.files; ++f) {
            const Path name = folder / ("file-" + std::to_string(f) + ".dat");
            for (const Path& top : {data, local}) {
                if (std::string why = writeFile(top / name, shape.size, seed); !why.empty())
                    return why;
            }
            ++seed;
        }
    }
    return {};
}

SlowMount& compareMount()
{
    static SlowMount mount("100000", "100000", [](const Path& data, const Path& local) {
        for (const Shape& shape : kShapes) {
            if (std::string why = makeShape(shape, data, local); !why.empty())
                return why;
        }
        return std::string();
    });
    return mount;
}

std::size_t entriesIn(const Path& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

void CancelCopyAfter(benchmark::State& state)
{
    SlowMount& mount = copyMount();
    if (!mount.whyNot().empty()) {
        state.SkipWithError(mount.whyNot().c_str());
        return;
    }
    const auto cancelAfter = std::chrono::milliseconds(state.range(0));
    const Path source = mount.mounted() / "big.bin";
    const Path target = mount.local() / "big.bin";
    double worstMs = 0;
    double copiedMiB = 0;
    std::size_t leftovers = 0;
    for (auto _ : state) {
        kestrim::CopyMonitor monitor;
        kestrim::Failure result;
        Clock::time_point returned;
        std::thread copy([&] {
            result = kestrim::CopyFile(source, target, &monitor);
            returned = Clock::now();
        });
        std::this_thread::sleep_for(cancelAfter);
        copiedMiB += double(monitor.bytesCopied) / double(1 << 20);
        const Clock::time_point cancelled = Clock::now();
        monitor.cancelled = true;
        copy.join();
        const double seconds = std::chrono::duration<double>(returned - cancelled).count();
        state.SetIterationTime(seconds);
        worstMs = std::max(worstMs, seconds * 1e3);
        leftovers += entriesIn(mount.local());
        if (result.reason != std::errc::operation_canceled) {
            state.SkipWithError(result ? ("the copy failed: " + result.reason.message()).c_str()
                                       : "the copy ended before the cancel");
            break;
        }
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["MiB_at_cancel"] = benchmark::Counter(copiedMiB, benchmark::Counter::kAvgIterations);
    state.counters["leftovers"] = double(leftovers);
}

// Runs `compare` (given the monitor) on a thread of its own, cancels it
// `cancelAfter` after it started, or after the reading of file data started
// where `afterReadingStarts`, and sets the iteration's time to the time from
// the cancel to the return.
void measureCancel(benchmark::State& state, std::chrono::milliseconds cancelAfter,
                   const std::function<kestrim::ComparisonResult(kestrim::ComparisonMonitor&)>& compare,
                   bool afterReadingStarts)
{
    double worstMs = 0;
    for (auto _ : state) {
        kestrim::ComparisonMonitor monitor;
        kestrim::ComparisonResult result;
        Clock::time_point returned;
        std::atomic<bool> over{false};
        std::thread run([&] {
            result = compare(monitor);
            returned = Clock::now();
            over = true;
        });
        if (afterReadingStarts) {
            while (monitor.bytesToCompare.load() == 0 && !over)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(cancelAfter);
        const Clock::time_point cancelled = Clock::now();
        monitor.cancelled = true;
        run.join();
        // A walk the cancel let go still has requests in the mount's queue:
        // the next run does not start behind them.
        kestrim::WaitForWalksLetGo();
        const double seconds = std::chrono::duration<double>(returned - cancelled).count();
        state.SetIterationTime(std::max(seconds, 0.0));
        worstMs = std::max(worstMs, seconds * 1e3);
        if (result.failure.reason != std::errc::operation_canceled) {
            state.SkipWithError(result.failure ? ("the run failed: " + result.failure.reason.message()).c_str()
                                               : "the run ended before the cancel");
            break;
        }
    }
    state.counters["worst_ms"] = worstMs;
}

bool mounted(benchmark::State& state)
{
    if (!compareMount().whyNot().empty()) {
        state.SkipWithError(compareMount().whyNot().c_str());
        return false;
    }
    return true;
}

const Shape& treeShape(benchmark::State& state)
{
    return state.range(0) == 0 ? kTree : kWideTree;
}

void CancelTreeAfter(benchmark::State& state)
{
    if (!mounted(state))
        return;
    const Shape& shape = treeShape(state);
    state.SetLabel(std::to_string(shape.folders) + "x" + std::to_string(shape.files));
    const SlowMount& mount = compareMount();
    measureCancel(
        state, std::chrono::milliseconds(state.range(1)),
        [&](kestrim::ComparisonMonitor& monitor) {
            return kestrim::CompareTrees(
                {.folderA = mount.mounted() / shape.name, .folderB = mount.local() / shape.name},
                &monitor);
        },
        false);
}

void CancelTreeReadingAfter(benchmark::State& state)
{
    if (!mounted(state))
        return;
    const SlowMount& mount = compareMount();
    measureCancel(
        state, std::chrono::milliseconds(state.range(0)),
        [&](kestrim::ComparisonMonitor& monitor) {
            return kestrim::CompareTrees({.folderA = mount.mounted() / kContents.name,
                                          .folderB = mount.local() / kContents.name,
                                          .compareContents = true},
                                         &monitor);
        },
        true);
}

// RunComparison as kestrim-compare runs it, over the listings read once
// before the runs (a listing is read before a comparison starts, not by
// it), each run cancelled.
void cancelFlat(benchmark::State& state, const Shape& shape, bool afterReadingStarts)
{
    if (!mounted(state))
        return;
    const SlowMount& mount = compareMount();
    const Path a = mount.mounted() / shape.name;
    const Path b = mount.local() / shape.name;
    kestrim::DirectoryListing file1(kestrim::DirectoryListing::Filter::AllFiles);
    kestrim::DirectoryListing file2(kestrim::DirectoryListing::Filter::PlainFiles);
    for (auto [listing, path] : {std::pair{&file1, &a}, std::pair{&file2, &b}}) {
        if (kestrim::Failure failure = listing->setPath(*path)) {
            state.SkipWithError(("reading " + path->native() + ": " + failure.reason.message()).c_str());
            return;
        }
    }
    measureCancel(
        state, std::chrono::milliseconds(state.range(0)),
        [&](kestrim::ComparisonMonitor& monitor) {
            return kestrim::RunComparison(
                {.namesA = file1.names(),
                 .listedFolderA = file1.path(),
                 .namesB = file2.names(),
                 .folderA = a,
                 .folderB = b,
                 .contents = afterReadingStarts ? kestrim::ComparisonInput::Contents::Compare
                                                : kestrim::ComparisonInput::Contents::Skip},
                {.leftOutOfB = file2.leftOut(),
                 .statusesOfA = file1.statuses(),
                 .statusesOfB = file2.statuses()},
                &monitor);
        },
        afterReadingStarts);
}

void CancelFlatAfter(benchmark::State& state)
{
    cancelFlat(state, kFlat, false);
}

void CancelFlatReadingAfter(benchmark::State& state)
{
    cancelFlat(state, kFlatContents, true);
}

// kestrim-compare -r over a tree, sent SIGTERM: the time from the signal to
// its end, which must be 143.
void CancelCommandAfter(benchmark::State& state)
{
    if (!mounted(state))
        return;
    const Shape& shape = treeShape(state);
    state.SetLabel(std::to_string(shape.folders) + "x" + std::to_string(shape.files));
    const SlowMount& mount = compareMount();
    std::string program = KESTRIM_COMPARE_PROGRAM;
    std::vector<std::string> arguments = {program, "-r", (mount.mounted() / shape.name).native(),
                                          (mount.local() / shape.name).native()};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const auto cancelAfter = std::chrono::milliseconds(state.range(1));
    double worstMs = 0;
    for (auto _ : state) {
        pid_t pid = -1;
        if (const int error = ::posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(),
                                            environ)) {
            state.SkipWithError((program + ": " + std::strerror(error)).c_str());
            break;
        }
        std::this_thread::sleep_for(cancelAfter);
        const Clock::time_point cancelled = Clock::now();
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const double seconds = std::chrono::duration<double>(Clock::now() - cancelled).count();
        state.SetIterationTime(seconds);
        worstMs = std::max(worstMs, seconds * 1e3);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 143) {
            state.SkipWithError(("kestrim-compare ended with " + std::to_string(status)).c_str());
            break;
        }
    }
    ::posix_spawn_file_actions_destroy(&quiet);
    state.counters["worst_ms"] = worstMs;
}

} // namespace

// Three runs of each, timed from the cancel to the return.
static void timedCancel(benchmark::internal::Benchmark* cases)
{
    cases->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// After T ms: the copy at 0.5, 1.5 and 3 s; each comparison at 0.3, 1 and 2 s.
// The threads the process has now, as /proc/self/status counts them.
int processThreads()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    }
    return 0;
}

SlowMount& threadsMount()
{
    static SlowMount mount("5000", "5000", [](const Path& data, const Path& local) {
        for (const Shape& shape : {kTree, kWideTree}) {
            if (std::string why = makeShape(shape, data, local); !why.empty())
                return why;
        }
        return std::string();
    });
    return mount;
}

void ThreadsOfATree(benchmark::State& state)
{
    SlowMount& mount = threadsMount();
    if (!mount.whyNot().empty()) {
        state.SkipWithError(mount.whyNot().c_str());
        return;
    }
    kestrim::ThreadSource& source = kestrim::ThreadSource::shared();
    const unsigned limitBefore = source.limit();
    const unsigned limit = unsigned(state.range(0));
    source.setLimit(limit);
    int peak = 0;
    unsigned sourcePeak = 0;
    for (auto _ : state) {
        source.resetPeak();
        std::atomic<bool> over{false};
        std::thread sampler([&] {
            while (!over) {
                peak = std::max(peak, processThreads());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const Clock::time_point start = Clock::now();
        for (const Shape& shape : {kWideTree, kTree}) {
            const kestrim::ComparisonResult result =
                kestrim::CompareTrees({.folderA = mount.mounted() / shape.name,
                                       .folderB = mount.local() / shape.name,
                                       .compareContents = shape.files == kTree.files});
            if (result.failure || result.inBoth.size() != std::size_t(shape.folders * shape.files))
                state.SkipWithError("the comparison did not find every file in both");
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        over = true;
        sampler.join();
        sourcePeak = std::max(sourcePeak, source.peak());
    }
    source.setLimit(limitBefore);
    state.counters["peak_threads"] = peak;
    state.counters["source_peak"] = sourcePeak;
    state.counters["limit"] = limit;
}

BENCHMARK(CancelCopyAfter)->Arg(500)->Arg(1500)->Arg(3000)->Apply(timedCancel);
BENCHMARK(CancelTreeAfter)->ArgsProduct({{0, 1}, {300, 1000, 2000}})->Apply(timedCancel);
BENCHMARK(CancelTreeReadingAfter)->Arg(300)->Arg(1000)->Arg(2000)->Apply(timedCancel);
BENCHMARK(CancelFlatAfter)->Arg(300)->Arg(1000)->Arg(2000)->Apply(timedCancel);
BENCHMARK(CancelFlatReadingAfter)->Arg(300)->Arg(1000)->Arg(2000)->Apply(timedCancel);
BENCHMARK(CancelCommandAfter)->ArgsProduct({{0, 1}, {300, 1000, 2000}})->Apply(timedCancel);
BENCHMARK(ThreadsOfATree)
    ->Arg(7)
    ->Arg(kestrim::ThreadSource::kDefaultLimit)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
