#include "window/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrim"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRIM_VERSION));

    kestrim::Form1 form;
    form.show();
    return QApplication::exec();
}
