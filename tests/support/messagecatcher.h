#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace kestrim::test {

/// Closes every message box that opens while it lives, keeping its text
/// (UTF-8), its icon and owner, and whether the busy cursor still showed
/// over it. A box that has the button `answer` is answered with it instead;
/// closed, a question is answered with its No.
class MessageCatcher {
public:
    MessageCatcher()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts.push_back(box->text().toStdString());
            icons.push_back(box->icon());
            owners.push_back(box->parentWidget());
            busyWhileShown = busyWhileShown || QApplication::overrideCursor() != nullptr;
            if (shown)
                shown(*box);
            if (QAbstractButton* button = box->button(answer))
                button->click();
            else
                box->close();
        });
        timer_.start(10);
    }

    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    /// Called with each box before it is answered (to take its picture).
    std::function<void(QMessageBox&)> shown;

    std::vector<std::string> texts;
    std::vector<QMessageBox::Icon> icons;
    std::vector<QWidget*> owners;
    bool busyWhileShown = false;

private:
    QTimer timer_;
};

} // namespace kestrim::test
