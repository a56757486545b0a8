// Copy speed: the differing-files copy against `cp --preserve=timestamps`
// followed by `sync`, doing the same work in the same run. Both are timed
// until the data is on the disk: the run flushes its file system before it
// ends, cp is followed by a sync. Three loads: 1,000 files of 64 KiB, one
// file of 1 GiB of real (not sparse) data, and 2,000 subfolders of one file
// of 4 KiB each (a tree, as a copy after a walk writes it; cp copies the
// tree with -r). Each copy goes into an emptied
// folder, and the disk is synced before it starts, so neither side pays for
// the other's write-back.
//
//   build/bench/copy_bench            (test data goes under $TMPDIR or /tmp)
//
// At the end it prints, per load, this program's time divided by that of
// cp and sync: wall time and CPU time, each from the medians and from the
// fastest repetitions.

#include "copy/filecopy.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using kestrim::Path;

constexpr std::size_t kManyCount = 1000;
constexpr std::size_t kManySize = 64 << 10;
constexpr std::size_t kBigSize = std::size_t(1) << 30;
constexpr std::size_t kFolderCount = 2000;
constexpr std::size_t kFolderFileSize = 4 << 10;

void writeFile(const Path& path, std::size_t size, std::mt19937_64& random)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("create " + path.native() + ": " + std::strerror(errno));
    std::vector<std::uint64_t> chunk(std::min<std::size_t>(size, 1 << 20) / 8);
    for (std::size_t written = 0; written < size;) {
        for (auto& word : chunk)
            word = random();
        const std::size_t n = std::min(size - written, chunk.size() * 8);
        if (::write(fd, chunk.data(), n) != ssize_t(n))
            throw std::runtime_error("write " + path.native() + ": " + std::strerror(errno));
        written += n;
    }
    ::close(fd);
}

// The test data, made once on first use and removed at the end.
class Workspace {
public:
    static Workspace& get()
    {
        static Workspace workspace;
        return workspace;
    }

    ~Workspace()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const Path& manyFolder()
    {
        if (manyNames_.empty()) {
            std::filesystem::create_directory(root_ / "many");
            std::mt19937_64 random(1);
            for (std::size_t i = 0; i < kManyCount; ++i) {
                manyNames_.push_back("file" + std::to_string(i) + ".bin");
                writeFile(root_ / "many" / manyNames_.back(), kManySize, random);
            }
        }
        return manyFolder_;
    }
    const std::vector<Path>& manyNames() { return manyNames_; }

    // 2,000 subfolders of one file each; the names are paths beneath it.
    const Path& foldersFolder()
    {
        if (folderNames_.empty()) {
            std::mt19937_64 random(3);
            for (std::size_t i = 0; i < kFolderCount; ++i) {
                const Path folder = "folder" + std::to_string(i);
                std::filesystem::create_directories(root_ / "folders" / folder);
                folderNames_.push_back(folder / "file.bin");
                writeFile(root_ / "folders" / folderNames_.back(), kFolderFileSize, random);
            }
        }
        return foldersFolder_;
    }
    const std::vector<Path>& folderNames() { return folderNames_; }

    const Path& bigFolder()
    {
        if (!bigMade_) {
            std::filesystem::create_directory(bigFolder_);
            std::mt19937_64 random(2);
            writeFile(bigFolder_ / "big.bin", kBigSize, random);
            bigMade_ = true;
        }
        return bigFolder_;
    }

    // An empty output folder, with the disk synced so that no earlier
    // write-back runs during the next copy.
    const Path& emptyOutput()
    {
        std::filesystem::remove_all(output_);
        std::filesystem::create_directory(output_);
        ::sync();
        return output_;
    }

private:
    Workspace()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrim-copy-bench-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        root_ = pattern;
        manyFolder_ = root_ / "many";
        foldersFolder_ = root_ / "folders";
        bigFolder_ = root_ / "big";
        output_ = root_ / "out";
    }

    Path root_;
    Path manyFolder_;
    Path foldersFolder_;
    Path bigFolder_;
    Path output_;
    std::vector<Path> manyNames_;
    std::vector<Path> folderNames_;
    bool bigMade_ = false;
};

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// User and system time of this process so far.
double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs cp with the arguments, no shell in between. Answers its exit status
// and adds its user and system time to `cpuSeconds`.
int runCp(const std::vector<std::string>& arguments, double& cpuSeconds)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("cp"));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wall time is what the user waits for, but on a shared machine it carries
// the other work's noise; the copy is bound by the processor (the data is
// cached, the disk synced outside the timing), so its CPU time, cp's child
// process included, is compared too.
void setCounters(benchmark::State& state, std::size_t bytes, double cpuSeconds)
{
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
    state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

void copyWithKestrim(benchmark::State& state, const Path& source, const std::vector<Path>& names,
                     std::size_t bytes)
{
    auto& workspace = Workspace::get();
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Path& output = workspace.emptyOutput();
        state.ResumeTiming();
        const double before = ownCpuSeconds();
        const kestrim::CopyResult result = kestrim::CopyDifferingFiles(source, names, output);
        cpuSeconds += ownCpuSeconds() - before;
        if (result.failure) {
            state.SkipWithError(("copy failed: " + result.failure.path.native() + ": "
                                 + result.failure.reason.message())
                                    .c_str());
            break;
        }
    }
    setCounters(state, bytes, cpuSeconds);
}

void copyWithCp(benchmark::State& state, const Path& source, const std::vector<Path>& names,
                std::size_t bytes)
{
    auto& workspace = Workspace::get();
    std::vector<std::string> arguments = {"--preserve=timestamps", "-t", ""};
    for (const Path& name : names)
        arguments.push_back((source / name).native());
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        arguments[2] = workspace.emptyOutput().native();
        state.ResumeTiming();
        if (runCp(arguments, cpuSeconds) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        // The copy is done for the user once it is on the disk.
        const double before = ownCpuSeconds();
        ::sync();
        cpuSeconds += ownCpuSeconds() - before;
    }
    setCounters(state, bytes, cpuSeconds);
}

void ManyFilesKestrim(benchmark::State& state)
{
    auto& w = Workspace::get();
    const Path& folder = w.manyFolder();
    copyWithKestrim(state, folder, w.manyNames(), kManyCount * kManySize);
}

void ManyFilesCp(benchmark::State& state)
{
    auto& w = Workspace::get();
    const Path& folder = w.manyFolder();
    copyWithCp(state, folder, w.manyNames(), kManyCount * kManySize);
}

void ManyFoldersKestrim(benchmark::State& state)
{
    auto& w = Workspace::get();
    const Path& folder = w.foldersFolder();
    copyWithKestrim(state, folder, w.folderNames(), kFolderCount * kFolderFileSize);
}

// The tree at once: cp makes the folders as it goes.
void ManyFoldersCp(benchmark::State& state)
{
    auto& workspace = Workspace::get();
    const Path& folder = workspace.foldersFolder();
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string output = workspace.emptyOutput().native();
        state.ResumeTiming();
        if (runCp({"--preserve=timestamps", "-r", (folder / ".").native(), output}, cpuSeconds)
            != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        const double before = ownCpuSeconds();
        ::sync();
        cpuSeconds += ownCpuSeconds() - before;
    }
    setCounters(state, kFolderCount * kFolderFileSize, cpuSeconds);
}

void BigFileKestrim(benchmark::State& state)
{
    copyWithKestrim(state, Workspace::get().bigFolder(), {"big.bin"}, kBigSize);
}

void BigFileCp(benchmark::State& state)
{
    copyWithCp(state, Workspace::get().bigFolder(), {"big.bin"}, kBigSize);
}

// Console output as usual, then this program's time over cp's for each
// load: from the medians, and from the fastest repetitions, which the other
// work on a shared machine disturbs least.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            const auto cpu = run.counters.find("cpu_ms");
            const double cpuMs = cpu == run.counters.end() ? 0 : double(cpu->second);
            if (run.run_type == Run::RT_Aggregate
                && (run.aggregate_name == "median" || run.aggregate_name == "min")) {
                times_["wall time, " + run.aggregate_name][name] = run.GetAdjustedRealTime();
                times_["CPU time, " + run.aggregate_name][name] = cpuMs;
            } else if (run.run_type == Run::RT_Iteration) {
                single_["wall time"][name] = run.GetAdjustedRealTime();
                single_["CPU time"][name] = cpuMs;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (times_.empty())
            times_ = single_;
        for (const auto& [statistic, times] : times_) {
            for (const char* load : {"ManyFiles", "ManyFolders", "BigFile"}) {
                const auto ours = times.find(std::string(load) + "/kestrim");
                const auto cp = times.find(std::string(load) + "/cp");
                if (ours != times.end() && cp != times.end())
                    std::printf("ratio %-11s kestrim / (cp && sync), %-16s = %.3f (target <= 1.2)\n",
                                load, statistic.c_str(), ours->second / cp->second);
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
    std::map<std::string, std::map<std::string, double>> single_;
};

} // namespace

int main(int argc, char** argv)
{
    auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (auto* b : {benchmark::RegisterBenchmark("ManyFiles/kestrim", ManyFilesKestrim),
                    benchmark::RegisterBenchmark("ManyFiles/cp", ManyFilesCp)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->ComputeStatistics("min", fastest);
    for (auto* b : {benchmark::RegisterBenchmark("ManyFolders/kestrim", ManyFoldersKestrim),
                    benchmark::RegisterBenchmark("ManyFolders/cp", ManyFoldersCp)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->ComputeStatistics("min", fastest);
    for (auto* b : {benchmark::RegisterBenchmark("BigFile/kestrim", BigFileKestrim),
                    benchmark::RegisterBenchmark("BigFile/cp", BigFileCp)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->ComputeStatistics("min", fastest);

    // Defaults that the command line may override: repetitions of both sides
    // take turns, so a change in the machine's load hits both alike.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=15";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data()});
    int count = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
