#include "copy/copyrun.h"

#include "copyrules.h"

#include "copy/filecopy.h"
#include "seams/seams.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

using namespace kestrim;
using kestrim::test::readFile;
using kestrim::test::TempDir;

namespace {

// Forty files of 0 to 39 bytes, enough for the sizing to take several
// threads, and a name listed but gone since, last.
class RunOfCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 40; ++i) {
            names.push_back("f" + std::to_string(i));
            dir.createFile(Path("a") / names.back(), std::string(std::size_t(i), 'x'));
        }
        names.push_back("gone");
    }

    TempDir dir;
    const Path a = dir.createDirectory("a");
    std::vector<Path> names;
    const std::int64_t bytes = 39 * 40 / 2;
};

} // namespace

// Every file is sized before the first copy starts, a gone file counting as
// empty; then the run is the copy run of its kind.
TEST_F(RunOfCopies, SizesTheFilesThenCopiesThem)
{
    dir.createDirectory("listed");
    struct Case {
        CopyRunKind kind;
        const char* target;
    };
    for (const Case& c : {Case{CopyRunKind::DifferingFiles, "made"},
                          Case{CopyRunKind::ListedFiles, "listed"}}) {
        SCOPED_TRACE(c.target);
        CopyWatch watch;
        int copies = 0;
        const seams::Scoped seam(seams::beforeCopy,
                                 seams::StepHook([&](const Path&, const std::atomic<bool>&) {
                                     if (copies++ == 0) {
                                         EXPECT_TRUE(watch.sized);
                                         EXPECT_EQ(watch.bytesTotal, bytes);
                                     }
                                 }));

        const CopyResult result = RunCopies(c.kind, a, names, dir / c.target, watch);

        EXPECT_EQ(result.copied, 40u);
        EXPECT_EQ(result.total, 41u);
        EXPECT_EQ(result.failure.path, a / "gone");
        EXPECT_EQ(result.failure.reason, std::errc::no_such_file_or_directory);
        EXPECT_EQ(readFile(dir / c.target / "f39"), std::string(39, 'x'));
        EXPECT_EQ(watch.monitor.bytesCopied, bytes);
    }
}

// A cancel seen while sizing ends the run before it writes anything: no
// output folder made, no leftover removed, no flush.
TEST_F(RunOfCopies, CancelledRunCopiesNothing)
{
    const Path listed = dir.createDirectory("listed");
    const Path leftover = dir.createFile(Path("listed") / Path(NewTemporaryName()), "left over");
    int flushes = 0;
    const seams::Scoped flush(seams::flushFileSystem, std::function<int(int)>([&](int) {
                                  ++flushes;
                                  return 0;
                              }));
    for (const auto& [kind, target] : {std::pair{CopyRunKind::DifferingFiles, dir / "out"},
                                       std::pair{CopyRunKind::ListedFiles, listed}}) {
        SCOPED_TRACE(target);
        CopyWatch watch;
        watch.monitor.cancelled = true;

        const CopyResult result = RunCopies(kind, a, names, target, watch);

        EXPECT_EQ(result.copied, 0u);
        EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
        EXPECT_TRUE(watch.sized);
    }
    Failure failure;
    EXPECT_FALSE(QueryFile(dir / "out", failure).exists());
    EXPECT_TRUE(QueryFile(leftover, failure).exists());
    EXPECT_EQ(flushes, 0);
}

// Copies from two threads at once draw their temporary names apart, each
// with its own generator.
TEST_F(RunOfCopies, CopiesFromTwoThreadsAtOnce)
{
    const Path one = dir.createDirectory("one");
    const Path two = dir.createDirectory("two");
    CopyResult first;
    std::thread other([&] { first = CopyDifferingFiles(a, names, one); });
    const CopyResult second = CopyDifferingFiles(a, names, two);
    other.join();
    for (const CopyResult& result : {first, second}) {
        EXPECT_EQ(result.copied, 40u);
        EXPECT_EQ(result.failure.path, a / "gone");
    }
    EXPECT_EQ(readFile(one / "f39"), std::string(39, 'x'));
    EXPECT_EQ(readFile(two / "f39"), std::string(39, 'x'));
}
