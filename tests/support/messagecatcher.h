#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

namespace kestrim::test {

/// Closes every message box that opens while it lives, keeping its text
/// (UTF-8) and whether the busy cursor still showed over it.
class MessageCatcher {
public:
    MessageCatcher()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts.push_back(box->text().toStdString());
            busyWhileShown = busyWhileShown || QApplication::overrideCursor() != nullptr;
            box->close();
        });
        timer_.start(10);
    }

    std::vector<std::string> texts;
    bool busyWhileShown = false;

private:
    QTimer timer_;
};

} // namespace kestrim::test
