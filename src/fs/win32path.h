#pragma once

// Windows only: how the file services name a path to the system.

#include "fs/fileservices.h"

#include <string>

namespace kestrim {

/// The text that the Win32 file calls receive for `path`: absolute, with "\"
/// between components, "." and ".." resolved by the text alone, and the
/// "\\?\" prefix (UNC paths as "\\?\UNC\server\share"). The prefix lifts the
/// 260-character limit and stops the system from reading names such as
/// "CON", "aux.txt" or "name." as devices or trimming them; a path already in
/// the system's own form ("\\?\", "\\.\") is passed as it is.
std::wstring SystemPath(const Path& path);

} // namespace kestrim
