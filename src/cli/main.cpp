// kestrim-compare: the comparison of the window for scripts. See --help.
#include "cli/command.h"
#include "compare/treecomparison.h"

#include <cstdio>
#include <cstdlib>

#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef _WIN32
// Wide arguments: a name outside the system's code page arrives whole.
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
#ifdef __GLIBC__
    // A block of a megabyte or more comes from the system and goes back to
    // it when freed. Left to itself, the C library raises that bound to the
    // largest block freed, and then keeps the folders' readings and the
    // lists' growth in its heap for good once they are freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // The heaps of a walk's threads grow a megabyte at a time, not by the
    // few pages each folder's lists need: every growth is a system call.
    mallopt(M_TOP_PAD, 1 << 20);
#endif
    std::vector<kestrim::Path> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const int status = kestrim::cli::RunCommand(arguments);
    // A cancel let a walk go while its threads still wait for a slow folder:
    // the program ends at once, without the destructors of its static objects
    // running under them.
    if (kestrim::WalksLetGo()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
