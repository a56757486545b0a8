#pragma once

#include "fs/fileservices.h"

#include <vector>

namespace kestrim {

/// The arguments after the program's name, once the QApplication has taken
/// its own, in native form: the bytes of `argv` on POSIX, so a name that is
/// not UTF-8 stays whole; on Windows the UTF-16 command line, whatever the
/// code page.
std::vector<Path> ProgramArguments(int argc, char* argv[]);

} // namespace kestrim
