// The least a comparison of folders has to do: list each folder and make one
// status call per entry, from THREADS threads (1 is the serial floor).
// Prints the seconds it took.
//
//     statloop THREADS FOLDER...
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s THREADS FOLDER...\n", argv[0]);
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    std::size_t entries = 0;
    for (int f = 2; f < argc; ++f) {
        const int fd = ::open(argv[f], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            std::perror(argv[f]);
            return 1;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            struct stat st;
            for (std::size_t i; (i = next.fetch_add(1)) < names.size();)
                ::fstatat(fd, names[i].c_str(), &st, 0);
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (auto& t : pool)
            t.join();
        entries += names.size();
        ::closedir(dir);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.4f\n", took.count());
    std::fprintf(stderr, "%zu entries\n", entries);
    return 0;
}
