#include "copy/copyrun.h"
#include "fs/seams.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>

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

TEST_F(RunOfCopies, CancelledRunCopiesNothing)
{
    CopyWatch watch;
    watch.monitor.cancelled = true;

    const CopyResult result = RunCopies(CopyRunKind::DifferingFiles, a, names, dir / "out", watch);

    EXPECT_EQ(result.copied, 0u);
    EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
    EXPECT_TRUE(watch.sized);
}
