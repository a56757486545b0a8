// kestrim-compare with its run held at a known place, for the tests of
// Ctrl+C and the other signals that stop it; built with the tests only.
// KESTRIM_HOLD says where:
//
//   lookup:READY  the first lookup of the comparison waits until the run is
//                 cancelled;
//   copy:READY    the first copy, once it has written its first piece of
//                 data, waits until such a signal comes;
//   hash:READY    the first piece of a file hashed for a saved listing waits
//                 until the run is cancelled.
//
// The file READY is made once the run is held.
#include "platform.h"

#include "cli/command.h"
#include "seams/seams.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

void holdWhile(const std::filesystem::path& ready, const std::function<bool()>& held)
{
    std::ofstream{ready};
    while (held())
        std::this_thread::sleep_for(10ms);
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    namespace seams = kestrim::seams;
    const char* hold = std::getenv("KESTRIM_HOLD");
    const std::string where = hold ? hold : "";
    static std::atomic<bool> first{true};
    if (where.starts_with("lookup:")) {
        const std::filesystem::path ready = where.substr(7);
        seams::beforeLookup = [ready](const std::filesystem::path&,
                                      const std::atomic<bool>& cancelled) {
            if (first.exchange(false))
                holdWhile(ready, [&cancelled] { return !cancelled; });
        };
    } else if (where.starts_with("hash:")) {
        const std::filesystem::path ready = where.substr(5);
        seams::beforeHashingPiece = [ready](const std::filesystem::path&,
                                            const std::atomic<bool>& cancelled) {
            if (first.exchange(false))
                holdWhile(ready, [&cancelled] { return !cancelled; });
        };
    } else if (where.starts_with("copy:")) {
        const std::filesystem::path ready = where.substr(5);
        seams::afterCopiedPiece = [ready] {
            if (first.exchange(false))
                holdWhile(ready, [] { return !kestrim::cli::Interrupted(); });
        };
    }
    std::vector<kestrim::Path> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return kestrim::cli::RunCommand(arguments);
}
