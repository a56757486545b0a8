// The least a comparison of contents has to do: read every byte of the given
// files once, in large pieces, files handed out from a queue to THREADS
// threads. A folder stands for the regular files directly in it; the files
// of several folders are taken in turns (the first of each, then the second
// of each), as a comparison meets its pairs. Prints the seconds it took,
// listing the folders included.
//
//     readfloor [--piece KIB] THREADS PATH...
//     readfloor --warm PATH...
//
// --piece sets the size of each read (1024 KiB). --warm reads only the files
// that are not wholly in the page cache, from two threads, and prints how
// many MiB it had to read: a warm measurement starts from that.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The regular files of PATH: itself, or those directly in the folder, sorted.
bool collect(const std::string& path, std::vector<std::string>& files)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::perror(path.c_str());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return true;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        std::perror(path.c_str());
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        files.push_back(path + "/" + name);
    return true;
}

// Whether every page of the file is in the page cache.
bool resident(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool all = ::fstat(fd, &st) == 0;
    if (all && st.st_size > 0) {
        const auto size = std::size_t(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        all = map != MAP_FAILED;
        if (all) {
            const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
            std::vector<unsigned char> pages((size + page - 1) / page);
            all = ::mincore(map, size, pages.data()) == 0
                && std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
            ::munmap(map, size);
        }
    }
    ::close(fd);
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    bool warm = false;
    std::size_t piece = 1024 * 1024;
    if (argc > 1 && std::strcmp(argv[1], "--warm") == 0) {
        warm = true;
        first = 2;
    } else if (argc > 2 && std::strcmp(argv[1], "--piece") == 0) {
        piece = std::strtoul(argv[2], nullptr, 10) * 1024;
        first = 3;
    }
    const int threads = warm ? 2 : (first < argc ? std::atoi(argv[first++]) : 0);
    if (threads < 1 || piece == 0 || first >= argc) {
        std::fprintf(stderr, "usage: %s [--piece KIB] THREADS PATH...\n"
                             "       %s --warm PATH...\n", argv[0], argv[0]);
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<std::string>> lists(std::size_t(argc - first));
    for (int i = first; i < argc; ++i)
        if (!collect(argv[i], lists[std::size_t(i - first)]))
            return 1;
    std::vector<std::string> files;
    for (std::size_t k = 0;; ++k) {
        bool any = false;
        for (const auto& list : lists)
            if (k < list.size()) {
                files.push_back(list[k]);
                any = true;
            }
        if (!any)
            break;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<unsigned long long> total{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        std::unique_ptr<char[]> buffer(new char[piece]);
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            if (warm && resident(files[i]))
                continue;
            const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                std::perror(files[i].c_str());
                failed = true;
                continue;
            }
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            unsigned long long got = 0;
            for (ssize_t n; (n = ::read(fd, buffer.get(), piece)) != 0;) {
                if (n < 0) {
                    std::perror(files[i].c_str());
                    failed = true;
                    break;
                }
                got += std::uint64_t(n);
            }
            total += got;
            ::close(fd);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (warm)
        std::printf("%.0f\n", double(total.load()) / 1048576.0);
    else
        std::printf("%.4f\n", took.count());
    std::fprintf(stderr, "%zu files, %llu bytes\n", files.size(), total.load());
    return failed ? 1 : 0;
}
