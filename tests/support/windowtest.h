#pragma once

#include "fs/fileservices.h"
#include "window/platformservices.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace kestrim::test {

/// Desktop services that do nothing: a test that uses them may open no
/// dialog, document or program.
class NoDesktop : public PlatformServices {
public:
    std::optional<Path> chooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    void openDocument(QWidget*, const Path&) override {}
    bool startProgram(const QString&, const QStringList&) override { return false; }
};

/// The control of `window` with the object name `name`; a test expectation
/// fails when there is none.
template <typename T>
T* findControl(const QWidget& window, const char* name)
{
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

/// Replaces the text of `box` by typing `path` into it, as a user would.
inline void retype(QLineEdit* box, const Path& path)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, QString::fromStdString(path.native()));
}

} // namespace kestrim::test
