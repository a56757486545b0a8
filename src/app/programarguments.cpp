#include "app/programarguments.h"

#include "qtpath/nativetext.h"

#include <QCoreApplication>
#include <QStringList>

namespace kestrim {

std::vector<Path> ProgramArguments(int argc, char* argv[])
{
    std::vector<Path> arguments;
#ifdef _WIN32
    // argv is in the code page, which may not hold the names; Qt builds its
    // list from the command line's UTF-16.
    static_cast<void>(argc);
    static_cast<void>(argv);
    const QStringList list = QCoreApplication::arguments();
    for (qsizetype i = 1; i < list.size(); ++i)
        arguments.push_back(nativePath(list[i]));
#else
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
#endif
    return arguments;
}

} // namespace kestrim
