#pragma once

#include "fs/fileservices.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrim {

/// What the program was started with: `[-r] [--content] [--times] [A [B]]`.
struct StartArguments {
    bool subfolders = false;  // -r, --recursive
    bool contents = false;    // --content
    bool times = false;       // --times
    std::vector<Path> folders;
};

/// Reads the arguments after the program's name, in native form. "--" ends
/// the options. Nothing for an unknown option or more than two folders;
/// `wrong` then names what was wrong.
std::optional<StartArguments> ParseStartArguments(const std::vector<Path>& arguments,
                                                  QString& wrong);

/// How to start the program, in Japanese, for a message box.
QString StartUsage();

} // namespace kestrim
