#pragma once

#include <QString>

class QTranslator;

namespace kestrim {

/// The folder that Qt's own translations were installed to; on Windows the
/// program's own folder, where the build and the install put the Japanese
/// one beside the program.
QString qtTranslationsFolder();

/// Installs Qt's Japanese translation of its own texts (the folder browser,
/// the buttons of message boxes) on the running application, whatever the
/// locale: the program speaks Japanese throughout. Answers the installed
/// translator, owned by the application, or nullptr when `folder` holds no
/// readable translation; Qt's texts then stay English and nothing is shown.
/// Call it before the first window is built.
QTranslator* installQtTranslation(const QString& folder = qtTranslationsFolder());

} // namespace kestrim
