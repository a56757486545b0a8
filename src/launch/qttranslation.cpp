#include "launch/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace kestrim {

QString qtTranslationsFolder()
{
#ifdef _WIN32
    // Qt is shipped with the program there, its translation in the folder
    // where Qt's own deployment puts it.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

QTranslator* installQtTranslation(const QString& folder)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    // A fixed file rather than one picked by the system's locale: under
    // LANG=C the program's own captions are Japanese all the same.
    auto translator = std::make_unique<QTranslator>(app);
    if (!translator->load(QStringLiteral("qtbase_ja"), folder)
        || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator.release();
}

} // namespace kestrim
