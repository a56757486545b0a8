/*
 * Checks that the texts Qt itself supplies in dialogs are Japanese when its translation is loaded
 * and English when it is not. The first test runs the separate browse_click program under several
 * locales and sorts its printed lines by kind. The second installs the translator in this process
 * and reads the buttons of a real folder browser, which a timer must do because the browser holds
 * up its caller until it closes.
 */
#include "launch/qttranslation.h"
#include "support/platform.h"
#include "support/tempdir.h"
#include "app/desktopservices.h"
#include "qtpath/nativetext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <map>
#include <memory>

using namespace kestrim;
using kestrim::test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

namespace {

// The buttons of the folder browser opened through the real desktop
// services, read while it is open; the browser is then cancelled.
QStringList browserButtons()
{
    QStringList texts;
    QWidget owner;
    owner.show();
    // chooseFolder() returns only after the dialog closes, so the reading is done by this timer,
    // which the dialog's own event loop keeps firing. Ticks that come before the dialog is up do
    // nothing and the next one tries again.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer.stop();
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            texts << button->text();
        // Cancels the browser, which lets chooseFolder() below return.
        dialog->reject();
    });
    timer.start(10);
    DesktopServices services;
    services.chooseFolder(&owner, QStringLiteral("Select A Directory"));
    return texts;
}

// What browse_click printed, by kind of text.
std::map<std::string, std::vector<std::string>> runBrowseClick(const QString& lang)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG, so one inherited from the tester's machine would
    // hide the locale under test.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), lang);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    // Its pictures, when asked for, are named by the locale.
    program.start(displayText(test::builtProgram(BROWSE_CLICK)),
                  {QStringLiteral("browse-") + lang});
    std::map<std::string, std::vector<std::string>> seen;
    if (!program.waitForFinished(30000) || program.exitCode() != 0) {
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and an empty map goes back.
        ADD_FAILURE() << "browse_click: " << program.readAllStandardError().toStdString();
        return seen;
    }
    for (const std::string& line : test::outputLines(program.readAllStandardOutput().toStdString())) {
        // Splits at the first blank and leaves later ones in the text: "browser-title Select A
        // Directory" is filed under "browser-title" as "Select A Directory". A line without a
        // blank is skipped.
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos)
            seen[line.substr(0, blank)].push_back(line.substr(blank + 1));
    }
    return seen;
}

bool hasJapanese(const std::string& text)
{
    // Counts any byte outside ASCII as Japanese. The cast matters where char is signed: 選 starts
    // with byte 0xE9, which would compare as -23.
    return std::any_of(text.begin(), text.end(), [](char c) { return (unsigned char)c >= 0x80; });
}

} // namespace

TEST(QtTranslation, TheBrowserAndMessageBoxesSpeakJapaneseWhateverTheLocale)
{
    for (const char* lang : {"C.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(lang);
        // Not const, because operator[] adds a missing kind as an empty list, which then fails the
        // matchers below.
        auto seen = runBrowseClick(QString::fromLatin1(lang));
        // The title is the program's own, not Qt's.
        EXPECT_THAT(seen["browser-title"], ElementsAre("Select A Directory"));
        EXPECT_THAT(seen["browser-button"], IsSupersetOf({"選択(&C)", "キャンセル"}));
        EXPECT_THAT(seen["browser-label"], IsSupersetOf({"アドレス:", "ディレクトリ:", "ファイルの種類:"}));
        EXPECT_THAT(seen["browser-tip"], IsSupersetOf({"新しいフォルダの作成", "詳細表示", "一覧表示"}));
        // Any text Qt left in English would show here.
        for (const char* kind : {"browser-button", "browser-label", "browser-tip"}) {
            for (const std::string& text : seen[kind])
                EXPECT_TRUE(hasJapanese(text)) << kind << ": " << text;
        }
        // Japanese keeps the word "OK"; its catalog says so.
        EXPECT_THAT(seen["message-button"], ElementsAre("OK"));
    }
}

TEST(QtTranslation, WithoutTheFileQtsTextsStayEnglishAndNothingIsShown)
{
    TempDir empty;
    struct Case {
        QString folder;
        bool installed;
        QStringList buttons;
    };
    // The empty folder gives no translator and Qt's built-in English; the real folder gives the
    // Japanese buttons.
    const Case cases[] = {
        {displayText(empty.path()), false, {QStringLiteral("&Choose"), QStringLiteral("Cancel")}},
        {qtTranslationsFolder(), true, {QStringLiteral("選択(&C)"), QStringLiteral("キャンセル")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // The pointer owns the translator for one pass, so it must outlive browserButtons() below.
        std::unique_ptr<QTranslator> translator(installQtTranslation(c.folder));
        EXPECT_EQ(translator != nullptr, c.installed);
        // A missing translation must go by without a message box.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(browserButtons(), c.buttons);
        // Deleting the translator takes it off the application again.
    }
}
