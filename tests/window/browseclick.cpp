// Starts as the program does, with Qt's own translation, opens the folder
// browser through Command5 with the real desktop services and then a failure
// report, and prints what each of them shows, one text a line:
//   browser-title <title>, browser-button <text>, browser-label <text>,
//   browser-tip <tool tip>, message-button <text>.
// When pictures are asked for (support/pictures.h) it also saves pictures of
// both, <prefix>-browser.png and <prefix>-message.png, the prefix its argument
// or "browse". Answers 0 when both opened.
#include "app/desktopservices.h"
#include "launch/qttranslation.h"
#include "support/pictures.h"
#include "window/form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <QTimer>

namespace {

QTextStream out(stdout);

void printTexts(QWidget* dialog, const char* kind)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisible())
            continue;
        if (!button->text().isEmpty())
            out << kind << "-button " << button->text() << '\n';
        if (!button->toolTip().isEmpty())
            out << kind << "-tip " << button->toolTip() << '\n';
    }
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            out << kind << "-label " << label->text() << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kestrim::installQtTranslation();
    const QString prefix = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("browse");

    kestrim::DesktopServices desktop;
    kestrim::Form1 form(desktop);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 3;

    bool browsed = false;
    bool reported = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* browser = qobject_cast<QFileDialog*>(modal); browser && !browsed) {
            browsed = true;
            out << "browser-title " << browser->windowTitle() << '\n';
            printTexts(browser, "browser");
            kestrim::test::savePicture(*browser, prefix + QStringLiteral("-browser"));
            browser->reject();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && !reported) {
            reported = true;
            for (QAbstractButton* button : box->buttons())
                out << "message-button " << button->text() << '\n';
            kestrim::test::savePicture(*box, prefix + QStringLiteral("-message"));
            box->close();
        }
    });
    timer.start(20);

    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Command5")), Qt::LeftButton);
    form.reportFailure({kestrim::Failure::Step::ReadFolder, "/nowhere",
                        std::make_error_code(std::errc::no_such_file_or_directory)});
    out.flush();
    return browsed && reported ? 0 : 2;
}
