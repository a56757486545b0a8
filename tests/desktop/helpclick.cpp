// Opens the window, chooses Help once and prints the document that Help
// handed to the desktop, or nothing. The install test runs a copy of it from
// the installed program's folder, where Help looks as the program's does.
#include "window/form1.h"
#include "window/platformservices.h"

#include <QAction>
#include <QApplication>

#include <cstdio>

namespace {

class PrintingServices : public kestrim::PlatformServices {
public:
    std::optional<kestrim::Path> chooseFolder(QWidget*, const QString&) override { return {}; }
    void openDocument(QWidget*, const kestrim::Path& document) override
    {
        std::printf("%s\n", document.c_str());
    }
    bool startProgram(const QString&, const QStringList&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PrintingServices services;
    kestrim::Form1 form(&services);
    QAction* help = form.findChild<QAction*>(QStringLiteral("HLP"));
    if (!help)
        return 3;
    help->trigger();
    return 0;
}
