#pragma once

#include "fs/fileservices.h"

#include <vector>

namespace kestrim::cli {

/// kestrim-compare with `arguments` (those after the program's name, as the
/// system gave them): compares two folders as the window does, writes what
/// it found and copies the differing files when told to. Answers the exit
/// status: 0 when the folders hold the same files, 1 when they differ, 2
/// after a failure or a wrong command line, 128 plus the number of the
/// signal that stopped it (130 for Ctrl+C, 143 for SIGTERM, 129 for SIGHUP).
int RunCommand(const std::vector<Path>& arguments);

} // namespace kestrim::cli
