// A copy in a process of its own, for the tests of what killed copies leave
// behind (Windows, where no process can be forked):
//
//   copy_child die SOURCE TARGET
//       ends itself, as a killed process ends, once the first piece of data
//       is written to its temporary file;
//   copy_child hold SOURCE TARGET READY GO
//       once the first piece is written, makes the file READY and waits
//       until the file GO stands, then finishes the copy.
//
// Answers 0 when the copy succeeded.
#include "fs/fileservices.h"
#include "seams/seams.h"

#include <windows.h>
#undef CopyFile // the program's own, not the system's

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

int wmain(int argc, wchar_t** argv)
{
    using kestrim::Path;
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (!((mode == L"die" && argc == 4) || (mode == L"hold" && argc == 6)))
        return 2;
    if (mode == L"die") {
        kestrim::seams::afterCopiedPiece = [] { ::TerminateProcess(::GetCurrentProcess(), 9); };
    } else {
        const Path ready = argv[4];
        const Path go = argv[5];
        kestrim::seams::afterCopiedPiece = [ready, go, first = true]() mutable {
            if (!std::exchange(first, false))
                return;
            std::ofstream{ready};
            while (!std::filesystem::exists(go))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
    }
    return kestrim::CopyFile(Path(argv[2]), Path(argv[3])) ? 1 : 0;
}
