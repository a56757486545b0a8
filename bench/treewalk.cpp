// The least a comparison of two trees has to do: read every folder beneath
// the given ones and make one status call per entry (a folder's entries are
// told by those calls), folders handed out from a queue to THREADS threads
// (1 is the serial floor). Links are not followed. Prints the seconds it
// took.
//
//     treewalk THREADS FOLDER...
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class Walk {
public:
    explicit Walk(std::vector<std::string> tops)
        : queue_(tops.begin(), tops.end())
    {
    }

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!queue_.empty()) {
                std::string folder = std::move(queue_.front());
                queue_.pop_front();
                ++busy_;
                lock.unlock();
                std::vector<std::string> subfolders;
                const std::size_t entries = read(folder, subfolders);
                lock.lock();
                entries_ += entries;
                ++folders_;
                for (std::string& subfolder : subfolders)
                    queue_.push_back(std::move(subfolder));
                --busy_;
                if (!subfolders.empty() || busy_ == 0)
                    wake_.notify_all();
                continue;
            }
            if (busy_ == 0)
                return;
            wake_.wait(lock);
        }
    }

    std::size_t entries() const { return entries_; }
    std::size_t folders() const { return folders_; }
    bool failed() const { return failed_; }

private:
    // Reads `folder` and stats each entry; answers how many it holds.
    std::size_t read(const std::string& folder, std::vector<std::string>& subfolders)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            std::perror(folder.c_str());
            failed_ = true;
            if (fd >= 0)
                ::close(fd);
            return 0;
        }
        std::size_t entries = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            ++entries;
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                subfolders.push_back(folder + '/' + name);
        }
        ::closedir(dir);
        return entries;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::size_t busy_ = 0;
    std::size_t entries_ = 0;
    std::size_t folders_ = 0;
    std::atomic<bool> failed_{false};
};

} // namespace

int main(int argc, char** argv)
{
    const int threads = argc >= 3 ? std::atoi(argv[1]) : 0;
    if (threads < 1) {
        std::fprintf(stderr, "usage: %s THREADS FOLDER...\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Walk walk(std::vector<std::string>(argv + 2, argv + argc));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back([&] { walk.work(); });
    walk.work();
    for (auto& t : pool)
        t.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.4f\n", took.count());
    std::fprintf(stderr, "%zu entries in %zu folders\n", walk.entries(), walk.folders());
    return walk.failed() ? 1 : 0;
}
