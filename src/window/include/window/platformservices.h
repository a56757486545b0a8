#pragma once

#include "fs/fileservices.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace kestrim {

/// The services of the desktop that the window uses and that a test must be
/// able to replace: the folder browser, opening a document with the program
/// the desktop associates with it, and starting another program.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    /// A modal folder browser owned by `owner`; the chosen folder's full path,
    /// or nothing when the user cancels.
    virtual std::optional<Path> chooseFolder(QWidget* owner, const QString& title) = 0;

    /// A modal dialog owned by `owner` that asks where to save a file,
    /// starting at `suggested`, offering the types of `filters` (as Qt
    /// writes them: "CSV (Excel) (*.csv)"); the chosen path, with the
    /// extension of its type where the user left it out, or nothing when
    /// the user cancels.
    virtual std::optional<Path> chooseSaveFile(QWidget* owner, const QString& title,
                                               const Path& suggested,
                                               const QStringList& filters) = 0;

    /// A modal dialog owned by `owner` that asks for a file to open,
    /// starting in `folder`, offering the types of `filters` (as for
    /// chooseSaveFile); the chosen file's path, or nothing when the user
    /// cancels.
    virtual std::optional<Path> chooseOpenFile(QWidget* owner, const QString& title,
                                               const Path& folder,
                                               const QStringList& filters) = 0;

    /// Opens `document` with its associated program. Reports nothing;
    /// answers whether the desktop took it.
    [[nodiscard]] virtual bool openDocument(QWidget* owner, const Path& document) = 0;

    /// Starts `program`, found on the search path, with `arguments`, with no
    /// shell in between. Answers whether it started.
    [[nodiscard]] virtual bool startProgram(const QString& program,
                                            const QStringList& arguments) = 0;
};

} // namespace kestrim
