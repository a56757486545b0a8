// Compares two folders as the window does and prints the four counts: a
// developer's tool for timing whole runs against other tools.
//
//     kestrim-compare [--times] [--threads N] FOLDER_A FOLDER_B
#include "compare/comparisonrun.h"
#include "fs/directorylisting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace kestrim;

int main(int argc, char** argv)
{
    bool times = false;
    unsigned threads = 0; // as many as the run picks
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--times") == 0)
            times = true;
        else if (std::strcmp(argv[first], "--threads") == 0 && first + 1 < argc)
            threads = unsigned(std::strtoul(argv[++first], nullptr, 10));
        else
            break;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: %s [--times] [--threads N] FOLDER_A FOLDER_B\n", argv[0]);
        return 2;
    }
    const Path a = argv[first];
    const Path b = argv[first + 1];

    // A lists every file; B only plain ones, as in the window, where each
    // is read when its path is set: here both at once, as the two folders
    // are often on different devices.
    DirectoryListing file1(DirectoryListing::Filter::AllFiles);
    DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
    Failure failureB;
    std::thread readB([&] { failureB = file2.setPath(b); });
    Failure failureA = file1.setPath(a);
    readB.join();
    for (const Failure* failure : {&failureA, &failureB}) {
        if (*failure) {
            std::fprintf(stderr, "%s: %s\n", failure->path.c_str(),
                         failure->reason.message().c_str());
            return 1;
        }
    }

    const ComparisonResult result =
        RunComparison({file1.names(), file1.path(), file2.names(), a, b, times, threads});
    std::printf("only in A: %zu\nin both: %zu\nonly in B: %zu\ndiffering: %zu\n",
                result.onlyInA.size(), result.inBoth.size(), result.onlyInB.size(),
                result.differing.size());
    if (result.failure) {
        std::fprintf(stderr, "stopped at %s: %s\n", result.failure.path.c_str(),
                     result.failure.reason.message().c_str());
        return 1;
    }
    return 0;
}
