#include "twofolders.h"

#include "compare/treecomparison.h"

#include "fs/directorylisting.h"
#include "fs/namekey.h"
#include "parallel/threadsource.h"
#include "seams/seams.h"
#include "support/platform.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/bindmounts.h"
#include "support/fatmount.h"
#include "support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

namespace fs = std::filesystem;
using kestrim::test::Names;
using kestrim::test::strings;

// A relative path as the lists show it, written with '/' in the tables.
std::string native(std::string path)
{
    std::replace(path.begin(), path.end(), '/', PathSeparator);
    return path;
}

Names natives(Names paths)
{
    for (std::string& path : paths)
        path = native(path);
    return paths;
}

Path utf8(const std::string& text)
{
    return Path(std::u8string(text.begin(), text.end()));
}

// Hides each name of `path` (under `root`, written with '/') that begins
// with a dot: on POSIX that name hides it already, and on Windows, which
// hides by attribute alone, the attribute does.
void hideDotted(const Path& root, const std::string& path)
{
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path[start] == '.')
            test::markHidden(root / utf8(path.substr(0, end)));
        start = end + 1;
    }
}

// Builds a tree from lines: "dir/" a folder, "name=bytes" a file, and
// "name@target" a link. A name beginning with a dot is hidden.
void build(const Path& root, const std::vector<std::string>& entries)
{
    fs::create_directories(root);
    for (const std::string& entry : entries) {
        if (entry.ends_with('/')) {
            fs::create_directories(root / utf8(entry));
        } else if (const auto at = entry.find('@'); at != std::string::npos) {
            const Path link = root / utf8(entry.substr(0, at));
            fs::create_directories(link.parent_path());
            fs::create_directory_symlink(utf8(entry.substr(at + 1)), link);
        } else {
            const auto eq = entry.find('=');
            const Path file = root / utf8(entry.substr(0, eq));
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                << (eq == std::string::npos ? std::string() : entry.substr(eq + 1));
        }
        hideDotted(root, entry.substr(0, entry.find_first_of("=@")));
    }
}

// The walk written plainly, serially and from the rules alone, on the
// standard library's view of the folders: what the walk has to agree with.
class ReferenceWalk {
public:
    ReferenceWalk(const Path& a, const Path& b) { pair(a, b, {}, {}); }

    ComparisonResult result;

private:
    // Hidden by name (POSIX) or by attribute (Windows).
    static bool hidden(const Path& path)
    {
        Failure failure;
        return IsHiddenName(path.filename()) || QueryFile(path, failure).hidden;
    }

    static std::vector<Path> sorted(std::vector<Path> names)
    {
        SortNames(names);
        return names;
    }

    static bool realFolder(const Path& path)
    {
        std::error_code error;
        return fs::is_directory(fs::symlink_status(path, error));
    }

    // A's files: every entry that is not a folder, links followed; B's:
    // those neither hidden nor special.
    static std::vector<Path> files(const Path& folder, bool sideA)
    {
        std::vector<Path> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const Path name = entry.path().filename();
            std::error_code error;
            const fs::file_status st = fs::status(entry.path(), error);
            if (fs::is_directory(st))
                continue;
            const bool plain = fs::is_regular_file(st) || !fs::exists(st);
            if (sideA || (!hidden(entry.path()) && plain))
                names.push_back(name);
        }
        return sorted(names);
    }

    static std::vector<Path> folders(const Path& folder, bool sideA)
    {
        std::vector<Path> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const Path name = entry.path().filename();
            if (realFolder(entry.path()) && (sideA || !hidden(entry.path())))
                names.push_back(name);
        }
        return sorted(names);
    }

    static Path under(const Path& folder, const Path& name)
    {
        return folder.empty() ? name : JoinPath(folder, name);
    }

    void oneSide(const Path& folder, const Path& relative, bool sideA)
    {
        for (const Path& name : files(folder, sideA))
            (sideA ? result.onlyInA : result.onlyInB).push_back(under(relative, name));
        for (const Path& name : folders(folder, sideA))
            oneSide(folder / name, under(relative, name), sideA);
    }

    void pair(const Path& a, const Path& b, const Path& relA, const Path& relB)
    {
        for (const Path& name : files(a, true)) {
            std::error_code error;
            const fs::file_status st = fs::status(b / name, error);
            const bool there = fs::exists(fs::symlink_status(b / name, error))
                               && !fs::is_directory(st);
            if (!there) {
                result.onlyInA.push_back(under(relA, name));
                continue;
            }
            result.inBoth.push_back(under(relA, name));
            if (fs::file_size(a / name, error) != fs::file_size(b / name, error))
                result.differing.push_back(under(relA, name));
        }
        for (const Path& name : files(b, false)) {
            std::error_code error;
            if (!fs::exists(fs::symlink_status(a / name, error))
                || fs::is_directory(fs::status(a / name, error)))
                result.onlyInB.push_back(under(relB, name));
        }
        // Subfolders: by name, else composed otherwise; in name order.
        const std::vector<Path> inA = folders(a, true);
        const std::vector<Path> inB = folders(b, false);
        std::map<Path, Path, decltype(&ListedBefore)> walks(&ListedBefore);
        std::vector<Path> takenB;
        for (const Path& name : inA) {
            Path partner;
            if (realFolder(b / name)) {
                partner = name;
            } else if (!fs::exists(fs::symlink_status(b / name))) {
                for (const Path& other : inB) {
                    if (NfcForm(other) == NfcForm(name))
                        partner = other;
                }
            }
            walks.emplace(name, partner);
            if (!partner.empty())
                takenB.push_back(partner);
        }
        std::vector<Path> onlyB;
        for (const Path& name : inB) {
            if (std::find(takenB.begin(), takenB.end(), name) == takenB.end())
                walks.emplace(name, Path());
        }
        for (const auto& [name, partner] : walks) {
            const bool ofA = std::find(inA.begin(), inA.end(), name) != inA.end();
            if (ofA && !partner.empty())
                pair(a / name, b / partner, under(relA, name), under(relB, partner));
            else if (ofA)
                oneSide(a / name, under(relA, name), true);
            else
                oneSide(b / name, under(relB, name), false);
        }
    }
};

void expectSame(const ComparisonResult& result, const ComparisonResult& expected)
{
    EXPECT_FALSE(result.failure) << result.failure.path;
    EXPECT_THAT(strings(result.differing), ElementsAreArray(strings(expected.differing)));
    EXPECT_THAT(strings(result.onlyInA), ElementsAreArray(strings(expected.onlyInA)));
    EXPECT_THAT(strings(result.inBoth), ElementsAreArray(strings(expected.inBoth)));
    EXPECT_THAT(strings(result.onlyInB), ElementsAreArray(strings(expected.onlyInB)));
}

struct TreeCase {
    const char* what;
    std::vector<std::string> a;
    std::vector<std::string> b;
    // What the walk must find, where the case pins it down beyond the
    // reference: only in A and only in B.
    Names onlyInA;
    Names onlyInB;
};

} // namespace

TEST(TwoTrees, EveryCaseAgreesWithAPlainSerialWalkOnAnyNumberOfThreads)
{
    const std::string ga = "\xE3\x82\xAC";         // ガ, composed
    const std::string gaApart = "\xE3\x82\xAB\xE3\x82\x99"; // カ and its mark
    const std::vector<TreeCase> cases = {
        {"both directions, at every depth",
         {"a.txt=1", "sub/x.txt=1", "sub/y.txt=1", "sub/deep/z.txt=1", "sub/deep/er/q=1"},
         {"a.txt=1", "sub/x.txt=22", "sub/w.txt=1", "sub/deep/z.txt=1", "b.txt=1"},
         {"sub/y.txt", "sub/deep/er/q"},
         {"b.txt", "sub/w.txt"}},
        {"subtrees on one side alone",
         {"onlyA/p/q.txt=1", "onlyA/r.txt=1", "onlyA/empty/"},
         {"onlyB/s.txt=1", "onlyB/t/u.txt=1", "onlyB/.hidden=1", "onlyB/.dot/v=1"},
         {"onlyA/r.txt", "onlyA/p/q.txt"},
         {"onlyB/s.txt", "onlyB/t/u.txt"}},
        {"a file against a folder of the same name, both ways",
         {"clash=1", "other/inner.txt=1"},
         {"clash/inner.txt=1", "other=1"},
         {"clash", "other/inner.txt"},
         {"other", "clash/inner.txt"}},
        {"a folder name composed otherwise",
         {ga + "/f.txt=1", ga + "/g.txt=1"},
         {gaApart + "/f.txt=22", gaApart + "/h.txt=1"},
         {ga + "/g.txt"},
         {gaApart + "/h.txt"}},
        {"hidden folders: A walks its own, B's listing hides B's",
         {".git/config=1", ".svn/y=1", "seen/.hidden/z=1"},
         {".git/config=22", ".git/extra=1", ".cache/x=1", "seen/.hidden/z=1"},
         {".svn/y"},
         {".git/extra"}},
#ifndef _WIN32
        // On Windows a link to a folder is a folder of its own kind (a
        // reparse point) that most users have no right to make, and Wine
        // makes none.
        {"links to folders are not walked into",
         {"target/t.txt=1", "linked@target", "dangling@nowhere"},
         {"target/t.txt=1", "linked/l.txt=1", "elsewhere/e.txt=1", "ln@elsewhere"},
         {"dangling"},
         {"elsewhere/e.txt", "linked/l.txt"}},
#endif
        {"folders in walk order, files before them",
         {"b/1=1", "B2/1=1", "a/1=1", "z=1", "C/x/1=1"},
         {"b/2=1", "a/2=1", "A3/1=1", "y=1", "C/x/2=1"},
         {"z", "a/1", "b/1", "B2/1", "C/x/1"},
         {"y", "a/2", "A3/1", "b/2", "C/x/2"}},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        build(dir / "A", c.a);
        build(dir / "B", c.b);
        const ReferenceWalk reference(dir / "A", dir / "B");
        EXPECT_THAT(strings(reference.result.onlyInA), ElementsAreArray(natives(c.onlyInA)));
        EXPECT_THAT(strings(reference.result.onlyInB), ElementsAreArray(natives(c.onlyInB)));
        for (const unsigned threads : {1u, 3u, 16u}) {
            SCOPED_TRACE(threads);
            for (const auto& [from, to] : {std::pair{dir / "A", dir / "B"},
                                           std::pair{dir / "B", dir / "A"}}) {
                const ReferenceWalk expected(from, to);
                expectSame(CompareTrees({.folderA = from, .folderB = to, .threads = threads}),
                           expected.result);
            }
        }
    }
}

// Within a pair of folders, names composed otherwise pair as in the
// comparison of two folders, which reads both folders for them; the walk
// pairs them from the readings it has just made. Among B's names are a
// hidden file that B's list leaves out and a link to a folder (POSIX), each
// of A's name in another form, which pair as a full reading pairs them.
TEST(TwoTrees, NamesComposedOtherwisePairAsInTheComparisonOfTwoFolders)
{
    const std::string ga = "\xE3\x82\xAC";                  // ガ, composed
    const std::string gaApart = "\xE3\x82\xAB\xE3\x82\x99"; // カ and its mark
    TempDir dir;
    std::vector<std::string> a = {gaApart + "1.txt=1", gaApart + "2.txt=1", ga + "3.txt=1",
                                  "plain.txt=1", "." + gaApart + "5=1", "sub/t=1"};
    std::vector<std::string> b = {ga + "1.txt=1", ga + "2.txt=22", gaApart + "3.txt=1",
                                  "plain.txt=1", "." + ga + "5=1", "sub/t=1"};
#ifndef _WIN32
    a.push_back(gaApart + "4=1");
    b.push_back(ga + "4@sub");
#endif
    build(dir / "A", a);
    build(dir / "B", b);
    ComparisonResult flat = test::Window(dir / "A", dir / "B").run();
    ASSERT_FALSE(flat.failure);
    ASSERT_THAT(strings(flat.inBoth), ::testing::Contains(utf8(gaApart + "1.txt").string()));
    // The walk goes on into the folder they share.
    flat.inBoth.push_back(Path("sub") / "t");
    for (const unsigned threads : {1u, 16u})
        expectSame(CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .threads = threads}),
                   flat);
}

TEST(TwoTrees, ManyFoldersComeOutInWalkOrderAndEqualTreesHaveEveryFileInBoth)
{
    TempDir dir;
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 5; ++j) {
            const std::string file = "d" + std::to_string(i) + "/e" + std::to_string(j % 2)
                                     + "/f" + std::to_string(j);
            a.push_back(file + "=" + std::string(std::size_t(i % 3), 'x'));
            b.push_back(file + "=" + std::string(std::size_t(i % 3 + (i == 7 && j == 3)), 'x'));
        }
    }
    build(dir / "A", a);
    build(dir / "B", b);
    const ReferenceWalk expected(dir / "A", dir / "B");
    ASSERT_EQ(expected.result.inBoth.size(), 200u);
    EXPECT_THAT(strings(expected.result.differing), ElementsAre(native("d7/e1/f3")));
    for (const unsigned threads : {0u, 1u, 16u}) {
        ComparisonMonitor monitor;
        expectSame(CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .threads = threads},
                                &monitor),
                   expected.result);
        EXPECT_EQ(monitor.foldersRead, 2u * (1 + 40 + 80));
        EXPECT_EQ(monitor.done, monitor.total);
        EXPECT_EQ(monitor.total, 400u);
    }
    // However few threads the process's source gives, the walk and the
    // lookups of its folders share them, and none beyond.
    ThreadSource& source = ThreadSource::shared();
    const unsigned limit = source.limit();
    for (const unsigned few : {0u, 2u}) {
        SCOPED_TRACE(few);
        source.setLimit(few);
        source.resetPeak();
        expectSame(CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .compareContents = true}),
                   expected.result);
        EXPECT_LE(source.peak(), few);
    }
    source.setLimit(limit);
    // One tree against itself: every file in both.
    const ComparisonResult same = CompareTrees({.folderA = dir / "A", .folderB = dir / "A"});
    EXPECT_EQ(same.inBoth.size(), 200u);
    EXPECT_THAT(same.differing, IsEmpty());
    EXPECT_THAT(same.onlyInA, IsEmpty());
    EXPECT_THAT(same.onlyInB, IsEmpty());
}

// On a network share each lookup is a round trip. Where a folder's reading
// gives each file's status with its name (Windows), neither the walk nor the
// command line's comparison of two folders looks up a file whose name meets
// its twin byte for byte. Sizes differ from name to name, so a status taken
// for the wrong name shows in the lists.
TEST(TwoTrees, FilesWhoseStatusesTheReadingsGaveAreNotLookedUp)
{
    TempDir dir;
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 100; ++j) {
            const std::string file = "d" + std::to_string(i) + "/f" + std::to_string(j);
            const std::size_t size = std::size_t(j % 7);
            a.push_back(file + "=" + std::string(size, 'x'));
            b.push_back(file + "=" + std::string(size + (i == 4 && j == 42), 'x'));
        }
    }
    build(dir / "A", a);
    build(dir / "B", b);
    const ReferenceWalk expected(dir / "A", dir / "B");
    ASSERT_EQ(expected.result.inBoth.size(), 1000u);
    ASSERT_THAT(strings(expected.result.differing), ElementsAre(native("d4/f42")));
#ifdef _WIN32
    const std::size_t lookupsPerFile = 0;
#else
    // A local disk gives each entry's type and no status: each file is
    // looked up in B, then in A for its size. A file system that gives no
    // types has the reading ask each file's status, which the run takes.
    DirectoryListing probe(DirectoryListing::Filter::AllFiles);
    ASSERT_FALSE(probe.setPath(dir / "A" / "d0"));
    const std::size_t lookupsPerFile = probe.statuses().empty() ? 2 : 0;
#endif

    std::atomic<std::size_t> lookups{0};
    const seams::Scoped seam(seams::beforeLookup,
                             seams::StepHook([&](const Path&, const std::atomic<bool>&) {
                                 ++lookups;
                             }));
    for (const unsigned threads : {1u, 16u}) {
        SCOPED_TRACE(threads);
        lookups = 0;
        expectSame(CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .threads = threads}),
                   expected.result);
        EXPECT_EQ(lookups, 1000 * lookupsPerFile);
    }

    // Each folder pair as kestrim-compare compares two folders.
    lookups = 0;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const Path folder = "d" + std::to_string(i);
        DirectoryListing file1(DirectoryListing::Filter::AllFiles);
        DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
        ASSERT_FALSE(file1.setPath(dir / "A" / folder));
        ASSERT_FALSE(file2.setPath(dir / "B" / folder));
        const ComparisonResult result = RunComparison({.namesA = file1.names(),
                                                       .listedFolderA = file1.path(),
                                                       .namesB = file2.names(),
                                                       .folderA = dir / "A" / folder,
                                                       .folderB = dir / "B" / folder},
                                                      {.leftOutOfB = file2.leftOut(),
                                                       .statusesOfA = file1.statuses(),
                                                       .statusesOfB = file2.statuses()});
        EXPECT_FALSE(result.failure);
        EXPECT_EQ(result.inBoth.size(), 100u);
        EXPECT_THAT(strings(result.differing), ElementsAreArray(i == 4 ? Names{"f42"} : Names{}));
        EXPECT_THAT(result.onlyInA, IsEmpty());
        EXPECT_THAT(result.onlyInB, IsEmpty());
    }
    EXPECT_EQ(lookups, 1000 * lookupsPerFile);
}

TEST(TwoTrees, TimesCountOnlyWhenAsked)
{
    TempDir dir;
    build(dir / "A", {"s/t.txt=1"});
    build(dir / "B", {"s/t.txt=1"});
    test::setModified(dir / "A" / "s" / "t.txt", 1'000'000'000);
    test::setModified(dir / "B" / "s" / "t.txt", 1'000'000'100);
    EXPECT_THAT(CompareTrees({.folderA = dir / "A", .folderB = dir / "B"}).differing, IsEmpty());
    EXPECT_THAT(strings(CompareTrees({.folderA = dir / "A",
                                      .folderB = dir / "B",
                                      .compareTimes = true})
                            .differing),
                ElementsAre(native("s/t.txt")));
}

TEST(TwoTrees, MissingTopFolderFailsAtOnce)
{
    TempDir dir;
    build(dir / "A", {"x=1"});
    for (const auto& [a, b, failed] : {std::tuple{dir / "A", dir / "none", dir / "none"},
                                       std::tuple{dir / "none", dir / "A", dir / "none"}}) {
        const ComparisonResult result = CompareTrees({.folderA = a, .folderB = b});
        EXPECT_EQ(result.failure.step, Failure::Step::ReadFolder);
        EXPECT_EQ(result.failure.path, failed);
        EXPECT_THAT(result.inBoth, IsEmpty());
        EXPECT_THAT(result.onlyInA, IsEmpty());
    }
}

// A cancel is seen before each folder a thread reads: once it is set, a
// thread reads at most the folder it had already set out to read, and the
// one that saw it while its reading was held reads nothing more (not B's
// folder of the pair). The lists end at the held folder.
TEST(TwoTrees, CancelEndsTheListsAtTheFirstFolderNotWalked)
{
    TempDir dir;
    build(dir / "A", {"top=1", "a/1=1", "b/1=1", "c/1=1", "d/1=1", "e/1=1"});
    build(dir / "B", {"top=1", "a/1=1", "b/1=1", "c/1=1", "d/1=1", "e/1=1"});
    const Path held = dir / "A" / "b";
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool open = false;
    std::atomic<const ComparisonMonitor*> running{nullptr};
    // The folders read once the cancel was set, by the thread reading them.
    std::vector<std::pair<std::thread::id, Path>> readAfter;
    const seams::Scoped seam(seams::beforeListing, std::function<void(const Path&)>([&](const Path& path) {
        std::unique_lock lock(mutex);
        if (running.load()->cancelled)
            readAfter.emplace_back(std::this_thread::get_id(), path);
        if (path != held)
            return;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }));
    for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        holding = open = false;
        readAfter.clear();
        ComparisonMonitor monitor;
        running = &monitor;
        auto run = std::async(std::launch::async, [&] {
            return CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .threads = threads},
                                &monitor);
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding; });
            monitor.cancelled = true;
            open = true;
        }
        changed.notify_all();
        const ComparisonResult result = run.get();
        // A thread slower than the walk waits for ends before the next round.
        WaitForWalksLetGo();
        EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
        // The top was walked before its subfolders were handed out; the held
        // folder saw the cancel, and so may a folder walked beside it. The
        // lists end there: nothing of a folder after it shows.
        const Names both = strings(result.inBoth);
        std::map<std::thread::id, int> readsOfThread;
        for (const auto& [thread, path] : readAfter)
            ++readsOfThread[thread];
        if (threads == 1) {
            EXPECT_THAT(both, ElementsAre("top", native("a/1")));
            EXPECT_EQ(result.failure.step, Failure::Step::ReadFolder);
            EXPECT_EQ(result.failure.path, held);
            EXPECT_THAT(readAfter, IsEmpty());
        } else {
            EXPECT_TRUE(both == Names{"top"} || both == (Names{"top", native("a/1")}))
                << ::testing::PrintToString(both);
            // One folder at most a thread besides the held one, which set
            // out before the cancel; never the held one's own B.
            EXPECT_LE(readAfter.size(), threads - 1);
            for (const auto& [thread, reads] : readsOfThread)
                EXPECT_LE(reads, 1);
            for (const auto& [thread, path] : readAfter)
                EXPECT_NE(path, dir / "B" / "b");
        }
    }
}

// A cancel does not wait for a request that does not come back soon (one
// queued behind others on a slow share): the walk returns the lists walked
// so far, and its thread ends on its own once its request comes back.
TEST(TwoTrees, ACancelDoesNotWaitForARequestThatDoesNotComeBack)
{
    TempDir dir;
    build(dir / "A", {"top=1", "a/1=1", "b/1=1"});
    build(dir / "B", {"top=1", "a/1=1", "b/1=1"});
    const Path held = dir / "A" / "b";
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool open = false;
    const seams::Scoped seam(seams::beforeListing, std::function<void(const Path&)>([&](const Path& path) {
        if (path != held)
            return;
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }));
    ComparisonMonitor monitor;
    auto run = std::async(std::launch::async, [&] {
        return CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .threads = 3}, &monitor);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    monitor.cancelled = true;
    // The held read has not come back, and the walk returns all the same.
    const ComparisonResult result = run.get();
    EXPECT_EQ(result.failure.reason, std::errc::operation_canceled);
    EXPECT_EQ(strings(result.inBoth).front(), "top");
    EXPECT_TRUE(WalksLetGo());
    {
        const std::lock_guard lock(mutex);
        open = true;
    }
    changed.notify_all();
    WaitForWalksLetGo();
    EXPECT_FALSE(WalksLetGo());
}

#ifndef _WIN32
// On FAT, which ignores case, a folder of A is found under B's name for it
// as its files are: A's "Sub" and "sub" both meet B's "SUB", and B's
// "Other" meets A's "OTHER", whichever side is on FAT.
TEST(TwoTrees, FoldersAreFoundAsALookupOnFatFindsThem)
{
    const test::FatMount fat;
    if (!fat.mounted())
        GTEST_SKIP() << fat.whyNot();
    TempDir dir;
    build(dir / "local", {"Sub/x=1", "sub/y=1", "OTHER/z=1"});
    build(fat.path() / "tree", {"SUB/X=1", "SUB/Y=22", "other/z=1", "other/w=1"});
    for (const unsigned threads : {1u, 3u}) {
        const ComparisonResult result =
            CompareTrees({.folderA = dir / "local", .folderB = fat.path() / "tree",
                          .threads = threads});
        EXPECT_FALSE(result.failure) << result.failure.path;
        EXPECT_THAT(strings(result.inBoth), ElementsAre("OTHER/z", "Sub/x", "sub/y"));
        EXPECT_THAT(strings(result.differing), ElementsAre("sub/y"));
        EXPECT_THAT(strings(result.onlyInA), IsEmpty());
        // B's files that a lookup in A does not find, by their own path.
        EXPECT_THAT(strings(result.onlyInB), ElementsAre("other/w", "SUB/X", "SUB/Y"));
    }
}

// A FAT file system mounted inside B keeps even seconds: the files there
// compare at two seconds, B's own at one, beneath the mount too.
TEST(TwoTrees, TimesCompareAtTheResolutionOfTheFileSystemsThatHoldEachFolder)
{
    TempDir dir;
    build(dir / "A", {"top=1", "usb/f=1", "usb/deep/g=1"});
    build(dir / "B", {"top=1", "usb/"});
    const test::FatMount fat(dir / "B" / "usb");
    if (!fat.mounted())
        GTEST_SKIP() << fat.whyNot();
    build(fat.path(), {"f=1", "deep/g=1"});
    struct Case {
        const char* path;
        std::int64_t inA;
        std::int64_t inB;
    };
    const Case times[] = {{"top", 1'600'000'001, 1'600'000'000},
                          {"usb/f", 1'600'000'001, 1'600'000'000},
                          {"usb/deep/g", 1'600'000'003, 1'600'000'000}};
    for (const Case& c : times) {
        test::setModified(dir / "A" / native(c.path), c.inA);
        test::setModified(dir / "B" / native(c.path), c.inB);
    }
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const ComparisonResult result = CompareTrees(
            {.folderA = dir / "A", .folderB = dir / "B", .compareTimes = true, .threads = threads});
        EXPECT_FALSE(result.failure) << result.failure.path;
        EXPECT_THAT(strings(result.differing), ElementsAre("top", native("usb/deep/g")));
        EXPECT_THAT(strings(result.inBoth), ElementsAre("top", native("usb/f"), native("usb/deep/g")));
    }
}

TEST(TwoTrees, AFolderThatCannotBeReadEndsTheListsThereWithItsPath)
{
    auto compare = [](const Path& folder) {
        for (const unsigned threads : {1u, 16u}) {
            const ComparisonResult result =
                CompareTrees({.folderA = folder / "A", .folderB = folder / "B",
                              .threads = threads});
            EXPECT_EQ(result.failure.step, Failure::Step::ReadFolder);
            EXPECT_EQ(result.failure.path, folder / "B" / "m");
            EXPECT_EQ(result.failure.reason, std::errc::permission_denied);
            EXPECT_THAT(strings(result.inBoth), ElementsAre("top", native("a/1")));
        }
    };
    if (const auto folder = test::unprivilegedFolder()) {
        compare(*folder);
        return;
    }
    TempDir dir;
    build(dir / "A", {"top=1", "a/1=1", "m/1=1", "z/1=1"});
    build(dir / "B", {"top=1", "a/1=1", "m/1=1", "z/1=1"});
    ASSERT_EQ(::chmod((dir / "B" / "m").c_str(), 0), 0);
    if (::geteuid() != 0)
        compare(dir.path());
    else
        EXPECT_EQ(test::rerunWithoutPrivilege(dir.path()), 0);
    ASSERT_EQ(::chmod((dir / "B" / "m").c_str(), 0755), 0);
}

// A bind mount that loops back to a folder above it: the walk reaches that
// folder a second time and does not walk it again, on the side that loops.
// What the other side holds at that place is walked as a folder on its
// side alone, by that side's listing rule, so nothing of it is dropped.
TEST(TwoTrees, ALoopEndsTheWalkOfItsOwnSideAndDropsNothingOfTheOther)
{
    struct LoopCase {
        const char* what;
        std::vector<std::string> a;
        std::vector<std::string> b;
        // Which tops are mounted again at "sub/loop" (or "loop").
        bool loopA;
        bool loopB;
        const char* at;
        Names inBoth;
        Names onlyInA;
        Names onlyInB;
    };
    const std::vector<LoopCase> cases = {
        {"A's top inside itself, B's folder there empty",
         {"f=1", "loop/", "s/g=1"}, {"f=1", "loop/", "s/g=1"}, true, false, "loop",
         {"f", "s/g"}, {}, {}},
        {"A loops where B holds files",
         {"f=1", "sub/g=1", "sub/loop/"},
         {"f=1", "sub/g=1", "sub/loop/onlyhere=1", "sub/loop/.hidden=1", "sub/loop/deeper/x=1"},
         true, false, "sub/loop", {"f", "sub/g"}, {}, {"sub/loop/onlyhere", "sub/loop/deeper/x"}},
        {"B loops where A holds files",
         {"f=1", "sub/g=1", "sub/loop/onlyhere=1", "sub/loop/.hidden=1", "sub/loop/deeper/x=1"},
         {"f=1", "sub/g=1", "sub/loop/"},
         false, true, "sub/loop", {"f", "sub/g"},
         {"sub/loop/.hidden", "sub/loop/onlyhere", "sub/loop/deeper/x"}, {}},
        {"both loop at one place",
         {"f=1", "sub/g=1", "sub/loop/"}, {"f=1", "sub/g=2", "sub/loop/"},
         true, true, "sub/loop", {"f", "sub/g"}, {}, {}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        build(dir / "A", c.a);
        build(dir / "B", c.b);
        std::vector<std::pair<Path, Path>> binds;
        if (c.loopA)
            binds.emplace_back(dir / "A", dir / "A" / c.at);
        if (c.loopB)
            binds.emplace_back(dir / "B", dir / "B" / c.at);
        const int status = test::withBindMounts(binds, [&] {
            int differs = 0;
            for (const unsigned threads : {1u, 3u, 16u}) {
                const ComparisonResult result =
                    CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .threads = threads});
                const auto expect = [&](const char* list, const PathList& got,
                                        const Names& expected) {
                    if (strings(got) == natives(expected))
                        return;
                    std::cerr << c.what << ", " << threads << " threads: " << list << " is";
                    for (const std::string& name : strings(got))
                        std::cerr << " \"" << name << '"';
                    std::cerr << '\n';
                    differs = 1;
                };
                if (result.failure) {
                    std::cerr << c.what << ": failed at " << result.failure.path << '\n';
                    differs = 1;
                }
                expect("in both", result.inBoth, c.inBoth);
                expect("only in A", result.onlyInA, c.onlyInA);
                expect("only in B", result.onlyInB, c.onlyInB);
            }
            return differs;
        });
        if (status == test::kNoBindMounts)
            GTEST_SKIP() << "no mount namespace here: bind mounts need root";
        EXPECT_EQ(status, 0) << "the lists differ (the child's lines above say how)";
    }
}
#endif

#ifndef _WIN32
// A folder of either tree swapped for a link to a folder outside, after the
// walk found it and before it reads it: nothing outside is listed, and the
// run fails there, naming the folder.
TEST(TwoTrees, AFolderSwappedForALinkWhileWalkedIsNotReadThrough)
{
    for (const char* side : {"A", "B"}) {
        SCOPED_TRACE(side);
        TempDir dir;
        build(dir / "A", {"f=1", "sub/g=1"});
        build(dir / "B", {"f=1", "sub/g=1"});
        build(dir / "outside", {"secret=1", "g=1"});
        const Path swapped = dir / side / "sub";
        const seams::Scoped seam(seams::beforeListing,
                                 std::function<void(const Path&)>([&](const Path& path) {
                                     if (path != swapped)
                                         return;
                                     fs::rename(swapped, dir / "moved");
                                     fs::create_directory_symlink(dir / "outside", swapped);
                                 }));
        const ComparisonResult result =
            CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .threads = 1});
        EXPECT_EQ(result.failure.reason, make_error_code(FileErrc::FolderBecameLink));
        EXPECT_EQ(result.failure.path, swapped);
        EXPECT_EQ(strings(result.inBoth), Names{"f"});
        EXPECT_THAT(strings(result.onlyInA), IsEmpty());
        EXPECT_THAT(strings(result.onlyInB), IsEmpty());
    }
}

// With the data compared, a folder of A swapped for a link once A's side of
// it is read: the reading of its data does not go through the link.
TEST(TwoTrees, DataUnderAFolderSwappedForALinkAfterItWasReadIsNotRead)
{
    TempDir dir;
    build(dir / "A", {"sub/g=same"});
    build(dir / "B", {"sub/g=same"});
    build(dir / "outside", {"g=same"});
    const Path swapped = dir / "A" / "sub";
    const seams::Scoped seam(seams::beforeListing,
                             std::function<void(const Path&)>([&](const Path& path) {
                                 if (path != dir / "B" / "sub")
                                     return;
                                 fs::rename(swapped, dir / "moved");
                                 fs::create_directory_symlink(dir / "outside", swapped);
                             }));
    const ComparisonResult result =
        CompareTrees({.folderA = dir / "A", .folderB = dir / "B", .compareContents = true});
    EXPECT_EQ(result.failure.reason, make_error_code(FileErrc::FolderBecameLink));
    EXPECT_EQ(result.failure.path, dir / "A" / native("sub/g"));
}
#endif

// The output folder of a copy, where it lies in A or in B, is left out of
// the walk on both sides; B itself as the output is compared as ever.
TEST(TwoTrees, TheOutputFolderInsideEitherTreeIsLeftOut)
{
    TempDir dir;
    build(dir / "A", {"f=1", "zout/s/f=1", "sub/zout/g=1"});
    build(dir / "B", {"f=1", "zout/s/f=22", "zout/b=1", "sub/zout/g=1"});
    struct Case {
        Path output;
        Names inBoth;
        Names onlyInB;
    };
    const Case cases[] = {
        {dir / "A" / "zout", {"f", native("sub/zout/g")}, {}},
        {dir / "B" / "zout", {"f", native("sub/zout/g")}, {}},
        {dir / "A" / native("sub/zout"), {"f", native("zout/s/f")}, {native("zout/b")}},
        {dir / "B", {"f", native("sub/zout/g"), native("zout/s/f")}, {native("zout/b")}},
        {dir / "elsewhere", {"f", native("sub/zout/g"), native("zout/s/f")}, {native("zout/b")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.string());
        const ComparisonResult result = CompareTrees(
            {.folderA = dir / "A", .folderB = dir / "B", .threads = 1, .outputFolder = c.output});
        ASSERT_FALSE(result.failure);
        EXPECT_EQ(strings(result.inBoth), c.inBoth);
        EXPECT_EQ(strings(result.onlyInB), c.onlyInB);
        EXPECT_THAT(strings(result.onlyInA), IsEmpty());
    }
}
