// How soon a copy from a slow source stops once it is cancelled. The source
// is a 32 MiB file on slowfs (bench/slowfs.c), which answers every read of
// file data after 120 ms, as a share on a slow network does; the copy
// (CopyFile, on a thread of its own, into a folder on the local disk) is
// cancelled after 0.5 s, 1.5 s and 3 s, and the time from the cancel to its
// return is measured (target: under 500 ms), with the entries it left in the
// target folder (target: none). Mounting needs root and /dev/fuse; without
// them every benchmark is skipped and says why. The data goes under $TMPDIR
// or /tmp and is removed at the end.
//
//   cmake --build build --target cancel_bench slowfs
//   build/bench/cancel_bench            (as root)
//
// The time column is the mean time from the cancel to the return; the
// counters are its worst, the data copied when the cancel came, and the
// entries left in the target folder, summed over the iterations.

#include "fs/fileservices.h"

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
constexpr const char* kReadDelayUs = "120000";

// The slow file system, mounted once on first use, over a folder holding
// the file to copy; unmounted and removed at the end.
class SlowMount {
public:
    static SlowMount& get()
    {
        static SlowMount mount;
        return mount;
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

    // Empty when mounted, else why not.
    const std::string& whyNot() const { return whyNot_; }
    Path source() const { return mountPoint_ / "big.bin"; }
    const Path& output() const { return output_; }

private:
    SlowMount()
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
        output_ = root_ / "out";
        for (const Path& folder : {data, mountPoint_, output_})
            std::filesystem::create_directory(folder);
        if (!writeFile(data / "big.bin"))
            return;

        std::string program = SLOWFS_PROGRAM;
        std::vector<std::string> arguments = {program, data.native(), mountPoint_.native(), "0",
                                              kReadDelayUs};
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

    bool writeFile(const Path& path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::mt19937_64 random(3);
        std::vector<std::uint64_t> chunk(std::size_t(1) << 17);
        for (std::size_t written = 0; fd >= 0 && written < kFileSize; written += chunk.size() * 8) {
            for (auto& word : chunk)
                word = random();
            if (::write(fd, chunk.data(), chunk.size() * 8) != ssize_t(chunk.size() * 8)) {
                whyNot_ = "write " + path.native() + ": " + std::strerror(errno);
                ::close(fd);
                return false;
            }
        }
        if (fd < 0 || ::close(fd) != 0) {
            whyNot_ = "create " + path.native() + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    Path root_;
    Path mountPoint_;
    Path output_;
    pid_t server_ = -1;
    bool mounted_ = false;
    std::string whyNot_;
};

std::size_t entriesIn(const Path& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

void CancelAfter(benchmark::State& state)
{
    SlowMount& mount = SlowMount::get();
    if (!mount.whyNot().empty()) {
        state.SkipWithError(mount.whyNot().c_str());
        return;
    }
    const auto cancelAfter = std::chrono::milliseconds(state.range(0));
    const Path target = mount.output() / "big.bin";
    double worstMs = 0;
    double copiedMiB = 0;
    std::size_t leftovers = 0;
    for (auto _ : state) {
        kestrim::CopyMonitor monitor;
        kestrim::Failure result;
        Clock::time_point returned;
        std::thread copy([&] {
            result = kestrim::CopyFile(mount.source(), target, &monitor);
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
        leftovers += entriesIn(mount.output());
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

} // namespace

BENCHMARK(CancelAfter)
    ->Arg(500)
    ->Arg(1500)
    ->Arg(3000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
