/*
 * Turns the program's arguments into options and at most two folders, and applies them to the
 * window. Parsing touches no widget and stops at the first error, so a bad command line changes
 * nothing in the window. Otherwise the options are set first, then the path boxes, and a
 * comparison starts only when two folders were given and both exist.
 */
#include "window/startarguments.h"

#include "qtpath/nativetext.h"
#include "window/failuremessage.h"
#include "window/form1.h"
#include "window/pathbox.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>

#include <filesystem>

namespace kestrim {

std::optional<StartArguments> ParseStartArguments(const std::vector<Path>& arguments,
                                                  QString& wrong)
{
    StartArguments start;
    bool options = true;
    for (const Path& argument : arguments) {
        const Path::string_type& text = argument.native();
        // This must come before the test for unknown options, which would refuse "--". After it
        // everything is a folder: `-- -r` yields a folder named "-r", and so does a second "--".
        if (options && text == Path("--").native()) {
            options = false;
        } else if (options && (text == Path("-r").native() || text == Path("--recursive").native())) {
            start.subfolders = true;
        } else if (options && text == Path("--content").native()) {
            start.contents = true;
        } else if (options && text == Path("--times").native()) {
            // The length test lets a lone "-" through as a folder name.
            start.times = true;
        } else if (options && text.size() > 1 && text[0] == '-') {
            wrong = QStringLiteral("「%1」というオプションはありません。").arg(readablePath(argument));
            return std::nullopt;
        } else if (start.folders.size() == 2) {
            // Refusing the third folder here keeps the list within the two path boxes that
            // `takeArguments` indexes with it.
            wrong = QStringLiteral("比べるフォルダーは二つまでです。");
            return std::nullopt;
        } else {
            start.folders.push_back(argument);
        }
    }
    return start;
}

QString StartUsage()
{
    return QStringLiteral(
        "使い方: Kestrim [-r] [--content] [--times] [A [B]]\n\n"
        "A と B がどちらもフォルダーなら、すぐに比較します。\n\n"
        "-r または --recursive: サブフォルダーも比較\n"
        "--content: ファイルの内容も比較\n"
        "--times: 最終更新日も比較");
}

// Each folder is typed into its box, so the box's change handling runs; a
// relative one is taken from the working directory, where the user gave it.
void Form1::takeArguments(const std::vector<Path>& arguments)
{
    QString wrong;
    const std::optional<StartArguments> start = ParseStartArguments(arguments, wrong);
    if (!start) {
        QMessageBox::warning(this, windowTitle(), wrong + QStringLiteral("\n\n") + StartUsage());
        return;
    }
    // An argument can only switch an option on; a box already checked stays so.
    sub_->setChecked(start->subfolders || sub_->isChecked());
    cnt_->setChecked(start->contents || cnt_->isChecked());
    if (start->times)
        ui_.fdatacheck->setChecked(true);
    PathBox* const boxes[] = {ui_.text1, ui_.text2};
    QStringList notFolders;
    for (std::size_t i = 0; i < start->folders.size(); ++i) {
        std::error_code ec;
        Path folder = std::filesystem::absolute(start->folders[i], ec);
        if (ec)
            folder = start->folders[i];
        boxes[i]->setPath(folder);
        Failure failure;
        // The box is filled before this check, so a wrong path stays there for the user to
        // correct. Wrong paths are collected and shown in one message.
        if (QueryFile(folder, failure).kind != FileInfo::Kind::Directory)
            notFolders.push_back(readablePath(folder));
    }
    if (!notFolders.isEmpty()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("次のパスはフォルダーではありません。\n\n")
                                 + notFolders.join(QLatin1Char('\n')));
        return;
    }
    // A single folder only fills the first box.
    if (start->folders.size() == 2)
        compareFolders();
}

} // namespace kestrim
