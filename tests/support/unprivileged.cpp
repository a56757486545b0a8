/*
 * An environment variable tells the two processes apart: it is set only in the forked child, which
 * becomes setpriv and then this same test binary, filtered to the running test.
 */
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrim::test {

namespace {

const char kFolderVariable[] = "KESTRIM_UNPRIVILEGED_FOLDER";

} // namespace

std::optional<Path> unprivilegedFolder()
{
    if (const char* folder = std::getenv(kFolderVariable))
        return Path(folder);
    return std::nullopt;
}

int rerunWithoutPrivilege(const Path& folder)
{
    // Null outside a running test, so call this only from a test body.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string self = ExecutablePath().native();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::setenv(kFolderVariable, folder.c_str(), 1);
        // Both sets must lose them: root regains on exec whatever either still holds.
        const char* caps = "-dac_override,-dac_read_search";
        ::execlp("setpriv", "setpriv", "--inh-caps", caps, "--bounding-set", caps, "--",
                 self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec failed; `_exit` skips the exit handlers inherited from the
        // parent.
        std::fprintf(stderr, "cannot run setpriv: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    // A child killed by a signal has no exit status and gives -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace kestrim::test
