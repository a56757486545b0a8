#pragma once

#include "fs/fileservices.h"

#include <QString>

#include <optional>

class QWidget;

namespace kestrim {

/// The folder browser: a dialog modal to `owner`, titled `title`, that offers
/// folders of the file system only and starts at the user's desktop folder
/// (the home folder where there is none). Answers the chosen folder's full
/// path, or nothing when the user cancels.
std::optional<Path> ChooseFolder(QWidget* owner, const QString& title);

/// The folder the browser starts at: the desktop folder when it exists,
/// otherwise the home folder.
Path FolderBrowserStart();

} // namespace kestrim
