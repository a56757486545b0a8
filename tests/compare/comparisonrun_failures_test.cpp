// Runs that end early: at a failure, with the lists found before it, and at
// a cancel.
#include "twofolders.h"

#include "seams/seams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace kestrim;
using kestrim::test::TempDir;
using kestrim::test::Names;
using kestrim::test::TwoFolders;
using kestrim::test::Window;
using kestrim::test::strings;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Holds every lookup the test does not let through until `open()`.
class Gate {
public:
    explicit Gate(std::function<bool(const Path&)> passes) : passes_(std::move(passes)) {}

    void operator()(const Path& path, const std::atomic<bool>&)
    {
        if (passes_(path))
            return;
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void waitForHeld(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ >= count; });
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::function<bool(const Path&)> passes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};

} // namespace

TEST_F(TwoFolders, FailureEndsTheRunWithTheListsFoundSoFar)
{
    for (const char* name : {"1-same", "2-longer", "3-gone", "4-same"}) {
        fileA(name, "1");
        fileB(name, std::string(name) == "2-longer" ? "22" : "1");
    }
    fileA("0-a-only");
    fileB("5-b-only");
    // No name of 300 bytes can stand in a folder: the lookup fails outright.
    const Path unreachable = dir / std::string(300, 'n');
    using Operation = Failure::Step;

    struct Case {
        const char* what;
        Path text1, text2;
        bool removeGone;
        Operation operation;
        Path path;
        std::errc error;
        Names differing, onlyA, both, onlyB;
    };
    const Case cases[] = {
        {"first lookup in B fails", a, unreachable, false, Operation::FindInOther,
         unreachable / "0-a-only", std::errc::filename_too_long, {}, {}, {}, {}},
        {"first lookup in A fails", unreachable, b, false, Operation::FindInOther,
         unreachable / "1-same", std::errc::filename_too_long, {"2-longer"}, {"0-a-only"},
         {"1-same", "2-longer", "3-gone", "4-same"}, {}},
        // Last: it removes the file for good.
        {"A's file removed after it was listed", a, b, true, Operation::ReadSize, a / "3-gone",
         std::errc::no_such_file_or_directory, {"2-longer"}, {"0-a-only"},
         {"1-same", "2-longer"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window window(a, b);
        window.text1 = c.text1;
        window.text2 = c.text2;
        if (c.removeGone) {
            ASSERT_TRUE(std::filesystem::remove(a / "3-gone"));
        }

        const ComparisonResult result = window.run();

        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure.step, c.operation);
        EXPECT_EQ(result.failure.path, c.path);
        EXPECT_EQ(result.failure.reason, c.error);
        EXPECT_THAT(strings(result.differing), ElementsAreArray(c.differing));
        EXPECT_THAT(strings(result.onlyInA), ElementsAreArray(c.onlyA));
        EXPECT_THAT(strings(result.inBoth), ElementsAreArray(c.both));
        EXPECT_THAT(strings(result.onlyInB), ElementsAreArray(c.onlyB));
    }
}

// Names that all stand in both folders, with A's copies of two of them
// removed after A was listed: wherever the threads are, the run reports the
// earlier one and lists exactly the names before it.
TEST_F(TwoFolders, ParallelFailureReportsTheEarliestNameInWalkOrder)
{
    constexpr int kNames = 400;
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "f%04d", i);
        return std::string(text);
    };
    for (int i = 0; i < kNames; ++i) {
        fileA(name(i), "1");
        fileB(name(i), i % 7 == 0 ? "22" : "1");
    }
    Window window(a, b);
    for (int i : {137, 301})
        ASSERT_TRUE(std::filesystem::remove(a / name(i)));

    // The earlier name waits until the later failing lookup is under way, so
    // the later failure is usually seen first.
    std::atomic<bool> laterStarted{false};
    ComparisonMonitor monitor;
    const seams::Scoped seam(seams::beforeLookup, seams::StepHook([&](const Path& path,
                                                                       const std::atomic<bool>&) {
        if (path == a / name(301))
            laterStarted = true;
        if (path == b / name(137)) {
            while (!laterStarted)
                std::this_thread::yield();
        }
    }));
    const ComparisonResult result =
        RunComparison(window.input(false, 16), window.known(), &monitor);

    EXPECT_EQ(result.failure.step, Failure::Step::ReadSize);
    EXPECT_EQ(result.failure.path, a / name(137));
    EXPECT_EQ(result.failure.reason, std::errc::no_such_file_or_directory);
    Names before, differing;
    for (int i = 0; i < 137; ++i) {
        before.push_back(name(i));
        if (i % 7 == 0)
            differing.push_back(name(i));
    }
    EXPECT_THAT(strings(result.inBoth), ElementsAreArray(before));
    EXPECT_THAT(strings(result.differing), ElementsAreArray(differing));
    EXPECT_THAT(result.onlyInA, IsEmpty());
    EXPECT_THAT(result.onlyInB, IsEmpty());
}

// A run cancelled while a lookup is held: nothing more is looked up, and
// the run returns what it found before the held name, as a failed run does.
TEST_F(TwoFolders, CancelStopsTheRunAtTheHeldLookup)
{
    for (const char* name : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
        fileA(name, "x");
        fileB(name, std::string(name) == "2" ? "yy" : "x");
    }
    fileB("9-b-only");
    // A folder in A by that name: B's name is looked up there, and held.
    dir.createDirectory("A/9-b-only");
    Window window(a, b);

    struct Case {
        const char* what;
        Path held;           // the first lookup that is held
        Names onlyB;
        std::size_t done;    // names handled before the stop; A's are all in both
        Path stoppedAt;
    };
    const Case cases[] = {
        {"in the first pass", b / "3", {}, 2, b / "3"},
        {"in the second pass", a / "9-b-only", {}, 16, a / "9-b-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Names before the held one pass; it and every later name wait.
        Gate gate([&](const Path& path) { return path.filename() < c.held.filename(); });
        ComparisonMonitor monitor;
        const seams::Scoped seam(seams::beforeLookup, seams::StepHook(std::ref(gate)));
        auto run = std::async(std::launch::async, [&] {
            return RunComparison(window.input(false, 4), window.known(), &monitor);
        });

        gate.waitForHeld(1);
        while (monitor.done < c.done)
            std::this_thread::yield();
        monitor.cancelled = true;
        gate.open();
        const ComparisonResult result = run.get();

        EXPECT_EQ(monitor.done, c.done) << "a name was looked up after the cancel";
        EXPECT_EQ(monitor.total, 17u);
        EXPECT_EQ(result.failure.path, c.stoppedAt);
        EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
        Names both;
        for (std::size_t i = 1; i <= std::min<std::size_t>(c.done, 8); ++i)
            both.push_back(std::to_string(i));
        EXPECT_THAT(strings(result.inBoth), ElementsAreArray(both));
        EXPECT_THAT(strings(result.differing), ElementsAre("2"));
        EXPECT_THAT(strings(result.onlyInB), ElementsAreArray(c.onlyB));
    }
}

#ifndef _WIN32
// Root searches every folder whatever its permission bits, so this case runs
// once more under setpriv, without the capabilities that let it. A folder
// that can be read but not searched gives its names but not their status.
TEST(ComparisonWithoutPrivilege, EntryWhoseStatusCannotBeReadStaysListedAndStopsTheRun)
{
    auto compare = [](const Path& folder) {
        const Path a = folder / "A";
        struct stat st;
        ASSERT_NE(::lstat((a / "2-link").c_str(), &st), 0) << "the folder can still be searched";
        ASSERT_EQ(errno, EACCES) << std::strerror(errno);

        const Window window(a, folder / "B");
        EXPECT_THAT(strings(window.file1.names()), ElementsAre("1-only-in-a", "2-link"));
        const ComparisonResult result = window.run();
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure.step, Failure::Step::ReadSize);
        EXPECT_EQ(result.failure.path, a / "2-link");
        EXPECT_EQ(result.failure.reason, std::errc::permission_denied);
        EXPECT_THAT(strings(result.onlyInA), ElementsAre("1-only-in-a"));
        EXPECT_THAT(result.inBoth, IsEmpty());
    };
    if (const auto folder = test::unprivilegedFolder()) {
        compare(*folder);
        return;
    }

    TempDir dir;
    const Path a = dir.createDirectory("A");
    dir.createFile("A/1-only-in-a", "1");
    dir.createSymlink("A/2-link", "1-only-in-a");
    dir.createDirectory("B");
    dir.createFile("B/2-link", "1");
    ASSERT_EQ(::chmod(a.c_str(), 0444), 0);

    if (::geteuid() != 0) {
        compare(dir.path());
    } else {
        EXPECT_EQ(test::rerunWithoutPrivilege(dir.path()), 0)
            << "the comparison without privilege went wrong";
    }
    ASSERT_EQ(::chmod(a.c_str(), 0755), 0);
}
#endif
