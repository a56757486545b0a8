// kestrim-compare: the comparison of the window for scripts. See --help.
#include "cli/command.h"

#include <vector>

#ifdef _WIN32
// Wide arguments: a name outside the system's code page arrives whole.
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    std::vector<kestrim::Path> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return kestrim::cli::RunCommand(arguments);
}
