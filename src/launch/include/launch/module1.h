#pragma once

#include "fs/fileservices.h"

#include <QString>
#include <QStringList>

class QWidget;

/// Handing work to other programs: documents to the program the desktop
/// associates with them, and the About line to the about-box program.
namespace kestrim::Module1 {

/// Opens `document` with the program that the desktop associates with its
/// type. The path goes to the desktop as a local-file URL built from its
/// native bytes, never parsed as a web address; a relative path is taken
/// from the working directory. A document where nothing stands is not handed
/// on. Reports nothing; answers whether the desktop took the document, which
/// it does not where it has no program to open it with. `owner` is the
/// window the request comes from.
bool OpenDocument(QWidget* owner, const Path& document);

/// A program to start and its arguments, with no shell in between.
struct CommandLine {
    QString program;
    QStringList arguments;
};

/// The about-box program's command line: "about1.exe" and one argument, the
/// running executable's file name without its extension, "/", the version
/// as major.minor.revision, "/" and the program's description. The name is
/// read at run time.
CommandLine AboutCommandLine();

} // namespace kestrim::Module1
