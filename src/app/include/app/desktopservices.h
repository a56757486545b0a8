/*
 * Implements the PlatformServices interface with no state of its own, so callers holding the
 * interface can ask for paths and launch things.
 */
#pragma once

#include "window/platformservices.h"

namespace kestrim {

/// The real desktop services, on Qt's dialogs, desktop services and
/// processes.
class DesktopServices : public PlatformServices {
public:
    std::optional<Path> chooseFolder(QWidget* owner, const QString& title) override;
    // A name typed without an extension gains that of the filter selected in the dialog;
    // "notes.txt" stays as it is.
    std::optional<Path> chooseSaveFile(QWidget* owner, const QString& title,
                                       const Path& suggested,
                                       const QStringList& filters) override;
    std::optional<Path> chooseOpenFile(QWidget* owner, const QString& title, const Path& folder,
                                       const QStringList& filters) override;
    [[nodiscard]] bool openDocument(QWidget* owner, const Path& document) override;
    [[nodiscard]] bool startProgram(const QString& program,
                                    const QStringList& arguments) override;
};

} // namespace kestrim
