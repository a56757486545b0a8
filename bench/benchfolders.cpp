/*
 * Builds a pair of folders on disk whose contents depend only on the file count and the naming, so
 * that separate runs measure the same data. The root folder's name carries both choices, which
 * keeps the variants apart. A marker file in the root decides between reuse and a full rebuild,
 * and it is written after everything else. Any system call that fails on the way throws, leaving
 * no marker behind.
 */
#include "benchfolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrim::bench {

namespace {

// Bumped whenever the layout below changes, so that old folders are remade.
constexpr const char* kLayout = "layout 1\n";
constexpr std::int64_t kTime = 1'600'000'000;

void check(bool ok, const std::string& what)
{
    // Reads errno, so it has to come straight after the call it judges.
    if (!ok)
        throw std::system_error(errno, std::generic_category(), what);
}

void writeFile(const Path& path, const std::string& bytes, std::int64_t seconds)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + path.native());
    check(::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()),
          "write " + path.native());
    // Access and modification time alike, in whole seconds. They are set after the write, which
    // would otherwise move the modification time to now.
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    check(::futimens(fd, times) == 0, "futimens " + path.native());
    check(::close(fd) == 0, "close " + path.native());
}

// True only if the marker holds exactly the current layout text; a missing marker or one from
// another layout makes the caller rebuild.
bool complete(const Path& marker)
{
    std::FILE* file = std::fopen(marker.c_str(), "r");
    if (!file)
        return false;
    char buffer[32] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    return std::string(buffer, n) == kLayout;
}

} // namespace

BenchFolders benchFolders(std::size_t filesPerSide, BenchNames naming)
{
    const char* env = std::getenv("KESTRIM_BENCH_DIR");
    const char* suffix = naming == BenchNames::Ascii      ? ""
                         : naming == BenchNames::Japanese ? "-ja"
                                                          : "-ja-nfd";
    // An empty variable counts as unset. 1000 files with composed Japanese names go under
    // "1000-ja".
    const Path root = JoinPath(env && *env ? Path(env) : Path("/tmp/kestrim-bench"),
                               std::to_string(filesPerSide) + suffix);
    BenchFolders folders{JoinPath(root, "A"), JoinPath(root, "B")};
    const Path marker = JoinPath(root, "complete");
    if (complete(marker))
        return folders;

    std::fprintf(stderr, "Making %zu files on each side under %s ...\n", filesPerSide,
                 root.c_str());
    // Clears what an interrupted run or an older layout left, so no stray files change the counts.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(folders.a);
    std::filesystem::create_directories(folders.b);
    // Names of a realistic length, longer than the strings' inline buffer.
    // 会議のデータ: デ composed (U+30C7), or as テ (U+30C6) and the combining
    // voiced mark (U+3099).
    const char* format = naming == BenchNames::Ascii
                             ? "document-%07zu.dat"
                             : "\u4f1a\u8b70\u306e\u30c7\u30fc\u30bf-%07zu.dat";
    const char* decomposed = "\u4f1a\u8b70\u306e\u30c6\u3099\u30fc\u30bf-%07zu.dat";
    char name[96];
    char nameInA[96];
    // Each side gets four of every five names: 1000 files per side take 1250 names, of which A
    // lacks 250 and B another 250. The division rounds down, so 10 would give 8 per side.
    const std::size_t names = filesPerSide / 4 * 5;
    for (std::size_t k = 0; k < names; ++k) {
        std::snprintf(name, sizeof name, format, k);
        // A tenth of A's names, of every kind below.
        const bool decompose = naming == BenchNames::JapaneseTenthDecomposedInA && k / 5 % 10 == 0;
        // k / 5 numbers the groups of five, so whole groups are decomposed: k = 0 to 4, then 50 to
        // 54. B keeps the composed name, so the two spellings differ in bytes.
        std::snprintf(nameInA, sizeof nameInA, decompose ? decomposed : format, k);
        const Path pathA = JoinPath(folders.a, nameInA);
        const Path pathB = JoinPath(folders.b, name);
        switch (k % 5) {
        case 0: // only in A
            writeFile(pathA, "a", kTime);
            break;
        case 1: // only in B
            writeFile(pathB, "b", kTime);
            break;
        case 2: // equal
            writeFile(pathA, "same", kTime);
            writeFile(pathB, "same", kTime);
            break;
        case 3: // sizes differ
            writeFile(pathA, "1", kTime);
            writeFile(pathB, "22", kTime);
            break;
        case 4: // only the times differ
            writeFile(pathA, "t", kTime);
            writeFile(pathB, "t", kTime + 60);
            break;
        }
    }
    writeFile(marker, kLayout, kTime);
    return folders;
}

} // namespace kestrim::bench
