#include "window/form1.h"

#include "captionfont.h"
#include "countlabel.h"
#include "exclusionsdialog.h"
#include "runjobs.h"
#include "tabstrip.h"

#include "desktop/programicon.h"
#include "launch/helpdocument.h"
#include "launch/module1.h"
#include "listing/listingcomparison.h"
#include "qtpath/nativetext.h"
#include "seams/seams.h"
#include "window/backgroundrun.h"
#include "window/filelist.h"
#include "window/folderlisting.h"
#include "window/pathbox.h"
#include "window/platformservices.h"
#include "window/resultlist.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace kestrim {

namespace {

const QString kCaption = QStringLiteral("ファイル比較");

// Menu bar items as tall as for a line of the designed captions: a font
// whose lines are wide apart does not make the window taller.
class MenuBarStyle : public QProxyStyle {
public:
    explicit MenuBarStyle(QObject* parent)
        : QProxyStyle()
    {
        setParent(parent);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize contents = size;
        if (type == CT_MenuBarItem && widget)
            contents.setHeight(size.height() - widget->fontMetrics().height()
                               + kDesignedLineHeight);
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    }
};

} // namespace

Path ProgramFolder()
{
    const Path exe = ExecutablePath();
    return exe.empty() ? nativePath(QApplication::applicationDirPath()) : exe.parent_path();
}

Form1::Form1(PlatformServices& services, Path programFolder, QWidget* parent)
    : QMainWindow(parent)
    , services_(services)
    , programFolder_(std::move(programFolder))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setWindowIcon(programIcon());
    setFont(captionFont());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twips(0, 0, 9090, 7830).size());
    setCentralWidget(client);
    ui_ = createControls(client);
    // B's listing is never seen: it only holds the names the comparison walks.
    file2_ = new FolderListing(DirectoryListing::Filter::PlainFiles, this);
    file2_->setObjectName(QStringLiteral("File2"));
    for (std::size_t i = 1; i < ui_.focusOrder.size(); ++i)
        QWidget::setTabOrder(ui_.focusOrder[i - 1], ui_.focusOrder[i]);
    connectControls();
    createMenu();
    fitCaptions(*this, ui_.captioned);
    menuBar()->setStyle(new MenuBarStyle(this));
    run_ = new BackgroundRun(this);
    connect(run_, &BackgroundRun::runningChanged, this, &Form1::lockInputs);
    connect(run_, &BackgroundRun::runningChanged, this, [this](bool running) {
        // A wait for the listings that ends without its command: cancelled,
        // or the window is going.
        if (!running)
            afterListings_ = nullptr;
    });
    // A close waits for the run it stopped.
    connect(run_, &BackgroundRun::abandonedRunEnded, this, &Form1::close);

    load();

    adjustSize();
    setFixedSize(sizeHint());
    ui_.command1->setFocus(Qt::OtherFocusReason);
}

// The run reads the window's listings: it ends before they go.
Form1::~Form1()
{
    run_->cancelAndWait();
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (run_->running()) {
        event->ignore();
        if (!run_->abandoned()) {
            run_->abandon();
            return;
        }
        // Told again while the run has not yet stopped: a source that no
        // longer answers holds it in the system, where nothing can interrupt
        // it. The copy's temporary file stays, for the next run to remove.
        if (seams::leaveAtOnce)
            seams::leaveAtOnce();
        else
            std::_Exit(EXIT_SUCCESS);
        return;
    }
    QMainWindow::closeEvent(event);
    if (ending_)
        QApplication::exit(0);
}

// While a run goes on, nothing it reads can change: the inputs the control
// table marks, and every command of the menus but END, are off. END stays
// on: it cancels the run and ends the program. The lists stay readable.
void Form1::lockInputs(bool locked)
{
    // A control that is turned off hands its focus on; it comes back after.
    if (locked)
        focusBeforeRun_ = QApplication::focusWidget();
    for (QWidget* input : ui_.lockedWhileRunning)
        input->setEnabled(!locked);
    for (const QAction* menu : menuBar()->actions()) {
        for (QAction* command : menu->menu()->actions()) {
            if (command != ed_)
                command->setEnabled(!locked);
        }
    }
    // Until a comparison ran, there is nothing to show or save.
    dtl_->setEnabled(!locked && last_);
    sav_->setEnabled(!locked && last_);
    if (!locked && focusBeforeRun_ && isActiveWindow())
        focusBeforeRun_->setFocus(Qt::OtherFocusReason);
}

void Form1::connectControls()
{
    ui_.text1->setAcceptsFileDrops(true);
    ui_.text2->setAcceptsFileDrops(true);
    // A folder dragged here would arrive as the text of its address.
    ui_.text3->setAcceptDrops(false);
    ui_.fdatacheck->setChecked(false);

    bringToFront(0);

    connect(ui_.text1, &PathBox::pathChanged, this, &Form1::followFolderA);
    connect(ui_.text1, &PathBox::validate, this, &Form1::readFolderAAgain);
    connect(ui_.text2, &PathBox::pathChanged, this, &Form1::followFolderB);
    connect(ui_.text1, &PathBox::clicked, this, &Form1::chooseFolderA);
    connect(ui_.text2, &PathBox::clicked, this, &Form1::chooseFolderB);
    connect(ui_.text1, &PathBox::pathDropped, this, &Form1::takeDroppedFolderA);
    connect(ui_.text2, &PathBox::pathDropped, this, &Form1::takeDroppedFolderB);
    connect(ui_.tabStrip1, &TabStrip::tabSelected, this, &Form1::bringToFront);
    connect(ui_.command1, &QPushButton::clicked, this, &Form1::compareFolders);
    connect(ui_.command2, &QPushButton::clicked, this, &Form1::copyDifferingFiles);
    connect(ui_.command3, &QPushButton::clicked, this, &Form1::swapFolders);
    connect(ui_.command4, &QPushButton::clicked, this, &Form1::copyListToChosenFolder);
    connect(ui_.command5, &QPushButton::clicked, this, &Form1::chooseFolderA);
    connect(ui_.command6, &QPushButton::clicked, this, &Form1::chooseFolderB);
    connect(ui_.file1, &FileList::entryDoubleClicked, this, &Form1::openSelectedFileOfA);
    connect(&ui_.file1->folder(), &FolderListing::readingChanged, this, &Form1::file1Reading);
    connect(file2_, &FolderListing::readingChanged, this, [this](bool reading) {
        if (!reading)
            listingsRead();
    });
}

void Form1::createMenu()
{
    QMenu* fl = menuBar()->addMenu(QStringLiteral("File"));
    fl->setObjectName(QStringLiteral("FL"));
    dtl_ = fl->addAction(QStringLiteral("詳細を表示..."), QKeySequence(Qt::CTRL | Qt::Key_D), this,
                         &Form1::showDetails);
    dtl_->setObjectName(QStringLiteral("DTL"));
    sav_ = fl->addAction(QStringLiteral("結果を保存..."), QKeySequence(Qt::CTRL | Qt::Key_S), this,
                         &Form1::saveResult);
    sav_->setObjectName(QStringLiteral("SAV"));
    dtl_->setEnabled(false);
    sav_->setEnabled(false);
    sli_ = fl->addAction(QStringLiteral("一覧を保存..."), this, &Form1::saveListingOfA);
    sli_->setObjectName(QStringLiteral("SaveListingItem"));
    cwl_ = fl->addAction(QStringLiteral("保存した一覧と比較..."), this,
                         &Form1::compareWithSavedListing);
    cwl_->setObjectName(QStringLiteral("CompareWithListingItem"));
    ed_ = fl->addAction(QStringLiteral("END"), this, &Form1::endProgram);
    ed_->setObjectName(QStringLiteral("ED"));

    // Off whenever the window opens: a comparison of two whole trees, or of
    // every byte, can take long, and the user asks for it each time.
    QMenu* options = menuBar()->addMenu(QStringLiteral("オプション"));
    options->setObjectName(QStringLiteral("OPT"));
    sub_ = options->addAction(QStringLiteral("サブフォルダーも比較"));
    sub_->setObjectName(QStringLiteral("SUB"));
    sub_->setCheckable(true);
    sub_->setChecked(false);
    cnt_ = options->addAction(QStringLiteral("ファイルの内容も比較"));
    cnt_->setObjectName(QStringLiteral("CNT"));
    cnt_->setCheckable(true);
    cnt_->setChecked(false);
    exc_ = options->addAction(QStringLiteral("除外するファイル..."), this,
                              &Form1::chooseExclusions);
    exc_->setObjectName(QStringLiteral("EXC"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help"));
    help->addAction(QStringLiteral("Help"), this, &Form1::openHelp)
        ->setObjectName(QStringLiteral("HLP"));
    help->addAction(QStringLiteral("About"), this, &Form1::showAbout)
        ->setObjectName(QStringLiteral("ABT"));
}

// The documents folder, where the user has one; else the home folder,
// which a copy need not make first.
QString Form1::documentsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    return documents;
}

// The output folder starts in the program's folder; where the user may not
// write there (an installed program), copies into it would always fail, and
// it starts in the user's documents instead.
void Form1::load()
{
    ui_.text1->setPath(programFolder_);
    ui_.text2->setPath(programFolder_);
    ui_.file1->folder().setFileName(programFolder_);
    Path output = programFolder_;
    if (!MayWriteInto(programFolder_))
        output = nativePath(QDir::toNativeSeparators(documentsFolder()));
    ui_.text3->setPath(JoinPath(output, "Diffile"));
}

void Form1::bringToFront(int k)
{
    front_ = k;
    // A list hidden while it has the focus passes it on to the next control
    // in line, the copy button, where Enter would start a copy: the list
    // brought to the front takes it instead.
    const bool hadFocus = std::any_of(ui_.list2View.begin(), ui_.list2View.end(),
                                      [](const QListView* view) { return view->hasFocus(); });
    QListView* const brought = ui_.list2View[std::size_t(k)];
    brought->show();
    brought->raise();
    if (hadFocus)
        brought->setFocus(Qt::OtherFocusReason);
    for (QListView* const view : ui_.list2View) {
        if (view != brought)
            view->hide();
    }
}

void Form1::reportFailure(const Failure& failure, std::optional<CopyCount> count,
                          const QString& operation)
{
    const QString text = failureMessage(failure, count, operation);
    if (failure.reason == std::errc::operation_canceled)
        QMessageBox::information(this, kCaption, text);
    else
        QMessageBox::warning(this, kCaption, text);
}

// The change handling of the path boxes tries every step and reports
// nothing: a path that is not a folder leaves the listing as it was. The
// listing is read off the window's thread; A's count follows it once read.
void Form1::followFolderA()
{
    const Path path = ui_.text1->path();
    ui_.list2[0]->setTag(path);
    ui_.list2[1]->setTag(path);
    countFollowsA_ = true;
    ui_.file1->folder().setPath(path);
}

void Form1::readFolderAAgain()
{
    ui_.file1->folder().setPath(ui_.text1->path());
}

void Form1::followFolderB()
{
    const Path path = ui_.text2->path();
    ui_.list2[2]->setTag(path);
    // Text2 names the saved listing chosen as B: File2 holds its names, as
    // B's listing would show them. Any other path is a folder again.
    if (namesSavedListing(path)) {
        file2_->takeNames(path, TopFileNames(*listingB_, DirectoryListing::Filter::PlainFiles));
        return;
    }
    listingB_.reset();
    file2_->setPath(path);
}

// While A's listing is read, its count says so; then it shows the new count,
// or the one before for a listing read again on leaving Text1.
void Form1::file1Reading(bool reading)
{
    if (reading) {
        ui_.label6->setReading(true);
        return;
    }
    if (std::exchange(countFollowsA_, false))
        ui_.label6->setCount(ui_.file1->folder().listing().count());
    else
        ui_.label6->setReading(false);
    listingsRead();
}

// A listing has been read: a failure of B's that a drop asked for is
// reported, and a command waiting for the listings starts once both are.
// The failure ends the command's wait: it would read the folder that failed.
void Form1::listingsRead()
{
    if (failureOfB_) {
        afterListings_ = nullptr;
        if (run_->held())
            run_->cancelAndWait();
        // Shown once the read's own handling has returned.
        QTimer::singleShot(0, this, [this, failure = *std::exchange(failureOfB_, std::nullopt)] {
            reportFailure(failure, std::nullopt, QStringLiteral("ディレクトリーBの読み込み"));
        });
        return;
    }
    if (afterListings_ && !ui_.file1->folder().reading() && !file2_->reading())
        std::exchange(afterListings_, nullptr)();
}

// Runs `start` once both listings are read, so that a command takes the
// whole of each. Until then it is under way as a run is: the busy cursor,
// the inputs locked, after half a second the progress display, whose
// 「中止」 drops the command.
void Form1::afterListings(std::function<void()> start)
{
    if (!ui_.file1->folder().reading() && !file2_->reading())
        return start();
    afterListings_ = std::move(start);
    run_->hold({QStringLiteral("フォルダーを読み込んでいます。"), 0, 0});
}

void Form1::endProgram()
{
    ending_ = true;
    close();
}

// Compares A and B off the window's thread, with the listings as they stand
// once the paths set have been read.
void Form1::compareFolders()
{
    if (run_->running())
        return;
    afterListings([this] {
        const DirectoryListing& listingB = file2_->listing();
        const Path folderB = ui_.text2->path();
        ComparisonStart start{.namesA = ui_.file1->folder().listing().sharedNames(),
             .listedFolderA = ui_.file1->folder().listing().path(),
             .namesB = listingB.sharedNames(),
             .folderA = ui_.text1->path(),
             .folderB = folderB,
             .compareTimes = ui_.fdatacheck->isChecked(),
             .subfolders = sub_->isChecked(),
             .contents = cnt_->isChecked(),
             .leftOutOfB = listingB.path().native() == folderB.native()
                               ? std::optional(listingB.leftOut())
                               : std::nullopt,
             .outputFolder = ui_.text3->path(),
             .exclusions = exclusions_,
             .exclusionsShown = exclusions_ ? exclusionsSummary(*exclusions_, excludeCommon_)
                                            : QString(),
             .listingB = namesSavedListing(folderB) ? listingB_ : nullptr};
        run_->start(comparisonJob(
            start, {ui_.list1, ui_.list2, ui_.label7,
                    [this](const Failure& failure) { reportFailure(failure); },
                    [this](bool whole) { listsCutShort_ = !whole; },
                    [this, start](ComparisonDetails&& details, const Failure& failure) {
                        keepComparison(std::move(details), failure, start);
                    }}));
    });
}

// The patterns of what comparisons leave out: in force while the menu item
// shows how many there are.
void Form1::chooseExclusions()
{
    auto* dialog = new ExclusionsDialog(excludeText_, excludeCommon_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        excludeText_ = dialog->patternsText();
        excludeCommon_ = dialog->common();
        exclusions_ = dialog->exclusions();
        exc_->setText(exclusions_ ? QStringLiteral("除外するファイル... (%1)").arg(exclusions_->size())
                                  : QStringLiteral("除外するファイル..."));
    });
    dialog->open();
}

// Runs copies off the window's thread; a failure or a cancel is reported
// with how many files were copied before it.
void Form1::startCopies(CopyRunKind kind, Path sourceFolder, std::vector<Path> names,
                        Path targetFolder)
{
    run_->start(copyJob(kind, std::move(sourceFolder), std::move(names), std::move(targetFolder),
                        [this](const Failure& failure, CopyCount count) {
                            // Copies into their own sources: nothing was
                            // written for them, which the user should hear.
                            if (!failure)
                                QMessageBox::information(this, kCaption, copiesDoneMessage(count));
                            else
                                reportFailure(failure, count);
                        }));
}

// After a comparison that a cancel or a failure ended, the lists hold only
// part of what it would have found: the user says whether to copy that part.
bool Form1::copyOfTheListsMayGoOn()
{
    if (!listsCutShort_)
        return true;
    return QMessageBox::question(
               this, kCaption,
               QStringLiteral("前回の比較は途中で終わりました。一覧にあるファイルだけをコピーしますか？"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

// Copies the differing files from the folder that Text1 names now into the
// output folder, which is made when missing.
void Form1::copyDifferingFiles()
{
    if (run_->running() || !copyOfTheListsMayGoOn())
        return;
    afterListings([this] {
        startCopies(CopyRunKind::DifferingFiles, ui_.text1->path(), ui_.list1->names().paths(),
                    ui_.text3->path());
    });
}

// Swap A and B: the change handling of each box re-points its listing and
// tags; the result lists keep describing the old assignment.
void Form1::swapFolders()
{
    const Path kept = ui_.text1->path();
    ui_.text1->setPath(ui_.text2->path());
    ui_.text2->setPath(kept);
}

// Copies the list of the selected tab from its tag's folder into a folder
// the user chooses, asked after the question about partial lists.
// Cancelling, or a destination that is not a folder, ends it quietly.
void Form1::copyListToChosenFolder()
{
    if (run_->running())
        return;
    // B's files of a saved listing are not here to be copied.
    if (namesSavedListing(ui_.list2[std::size_t(ui_.tabStrip1->selectedTab())]->tag())) {
        QMessageBox::warning(
            this, kCaption,
            QStringLiteral("Bは保存した一覧です。一覧のファイルはここにないのでコピーできません。"));
        return;
    }
    if (!copyOfTheListsMayGoOn())
        return;
    const std::optional<Path> destination = services_.chooseFolder(this, QStringLiteral("保存先"));
    if (!destination || destination->empty())
        return;
    afterListings([this, destination = *destination] {
        const ResultList* list = ui_.list2[std::size_t(ui_.tabStrip1->selectedTab())];
        startCopies(CopyRunKind::ListedFiles, list->tag(), list->names().paths(), destination);
    });
}


// Every click into a path box opens the folder browser; to type a path the
// user cancels it.
void Form1::chooseFolderA()
{
    if (const auto folder = services_.chooseFolder(this, QStringLiteral("Select A Directory")))
        ui_.text1->setPath(*folder);
}

void Form1::chooseFolderB()
{
    if (const auto folder = services_.chooseFolder(this, QStringLiteral("Select B Directory")))
        ui_.text2->setPath(*folder);
}

// A dropped file is taken as it is: the listing keeps its old content, as
// for any typed path that is not a folder.
void Form1::takeDroppedFolderA(const Path& path)
{
    ui_.text1->setPath(path);
}

// B's listing is read once more after the change handling, and a path that
// is not a folder is reported once read, where the change handling stays
// silent. A path set while it is read supersedes it, failure and all.
void Form1::takeDroppedFolderB(const Path& path)
{
    ui_.text2->setPath(path);
    file2_->setPath(ui_.text2->path(), [this](const Failure& failure) {
        if (failure)
            failureOfB_ = failure;
    });
}

// The entry opens from A's folder, whatever the working directory is.
void Form1::openSelectedFileOfA()
{
    const std::optional<std::size_t> index = ui_.file1->selectedIndex();
    if (!index)
        return;
    const DirectoryListing& listing = ui_.file1->folder().listing();
    static_cast<void>(services_.openDocument(this, JoinPath(listing.path(), listing.name(*index))));
}

// The guide lies beside the executable or in the installed data folder;
// without it, Help does nothing. Where the desktop has no program to show
// it, the window shows it itself.
void Form1::openHelp()
{
    const Path help = helpDocumentPath(programFolder_);
    if (!help.empty() && !services_.openDocument(this, help))
        showHelp(help);
}

// The guide is plain HTML; its links to other places still open outside. A
// guide that cannot be read shows nothing, as a missing one does.
void Form1::showHelp(const Path& document)
{
    std::error_code ec;
    const Path absolute = std::filesystem::absolute(document, ec);
    if (ec)
        return;
    if (!helpWindow_) {
        helpWindow_ = new QTextBrowser(this);
        helpWindow_->setObjectName(QStringLiteral("HelpWindow"));
        helpWindow_->setWindowFlag(Qt::Window);
        // A page to read, in the desktop's own font, not the captions'.
        helpWindow_->setFont(QApplication::font());
        helpWindow_->setOpenExternalLinks(true);
        helpWindow_->resize(720, 640);
    }
    helpWindow_->setSource(localFileUrl(absolute));
    if (helpWindow_->document()->isEmpty())
        return;
    const QString title = helpWindow_->documentTitle();
    helpWindow_->setWindowTitle(title.isEmpty() ? kCaption : title);
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

// Every failure is ignored: without the about-box program nothing happens.
void Form1::showAbout()
{
    const Module1::CommandLine about = Module1::AboutCommandLine();
    static_cast<void>(services_.startProgram(about.program, about.arguments));
}

} // namespace kestrim
