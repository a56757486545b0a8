#include "form1.h"

#include "backgroundrun.h"
#include "captionlabel.h"
#include "copy/copyrun.h"
#include "countlabel.h"
#include "filelist.h"
#include "namecopier.h"
#include "qtpath/nativetext.h"
#include "pathbox.h"
#include "platformservices.h"
#include "resultlist.h"
#include "tabstrip.h"

#include "compare/comparisonrun.h"
#include "copy/filecopy.h"
#include "desktop/programicon.h"
#include "launch/helpdocument.h"
#include "launch/module1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLocale>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrim {

namespace {

// The window is laid out in twips, 15 to the pixel at 96 dots per inch.
QRect twips(int left, int top, int width, int height)
{
    auto px = [](int t) { return int(std::lround(t / 15.0)); };
    return QRect(px(left), px(top), px(width), px(height));
}

const QString kCaption = QStringLiteral("ファイル比較");

// A proportional Japanese gothic at 12 pixels (9 points at 96 dots per
// inch): its kana are narrow enough for the captions to fit their controls,
// and its lines are close enough for two-line captions. Noto Sans CJK, with
// full-width kana and a wide line gap, is the fallback.
QFont uiFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("MS UI Gothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    return font;
}

// The kinds of control the window is built from.
enum class Kind {
    Label,
    CaptionLabel, // a label whose caption wraps within its place
    CountLabel,
    PathBox,
    Button,
    CheckBox,
    TabStrip,
    ResultView,
    AllFilesList,
    PlainFilesList,
};

// One control of the window: its place in twips, caption, tool tip, the name
// a screen reader gives it, and its place in the focus order (lowest first;
// none for labels).
struct Control {
    Kind kind;
    const char* name;
    int left, top, width, height;
    const char* caption = "";
    const char* toolTip = "";
    const char* accessibleName = "";
    std::optional<int> focus = std::nullopt;
};

// The whole window, in the order the controls are stacked: the labels first,
// beneath every other control.
const Control kControls[] = {
    {Kind::Label, "Label1", 240, 0, 1332, 252, "ディレクトリーA"},
    {Kind::Label, "Label2", 240, 480, 1332, 252, "ディレクトリーB"},
    // The two-line captions keep to the part that the controls below them
    // leave visible.
    {Kind::CaptionLabel, "label5", 3120, 840, 2412, 1200 - 840,
     "両方に在ってサイズ（更新日）の違うファイル"},
    // The count stands left of the tab strip so that no digit is covered.
    {Kind::CountLabel, "Label7", 5640 - 612, 960, 612, 252},
    {Kind::Label, "Label4", 6120, 960, 2292, 252, "AにあってBに無いファイル"},
    // Only the part left of List1 can be seen; the caption wraps within it.
    {Kind::CaptionLabel, "Label8", 1440, 1440, 3000 - 1440, 1800 - 1440,
     "サイズの違うファイルをコピーする"},
    {Kind::Label, "Label3", 120, 2160, 2292, 252, "ディレクトリーAファイルリスト"},
    {Kind::CountLabel, "Label6", 2400, 2160, 492, 252},
    // Starts at the strip's left edge, so its caption fits on one line.
    {Kind::Label, "Label9", 5640, 7500, 5760 + 2172 - 5640, 252, "リストのファイルをコピーする。"},

    {Kind::PathBox, "Text1", 1560, 0, 6855, 270, "Text1", "", "ディレクトリーA", 1},
    {Kind::Button, "Command5", 8400, 0, 615, 255, "参照", "", "", 24},
    {Kind::Button, "Command3", 240, 220, 1212, 252, "SWAP↑↓", "", "", 16},
    {Kind::PathBox, "Text2", 1560, 480, 6855, 270, "Text2", "", "ディレクトリーB", 2},
    {Kind::Button, "Command6", 8400, 480, 615, 255, "参照", "", "", 25},
    {Kind::Button, "Command1", 240, 840, 1215, 375, "比較実行", "", "", 0},
    {Kind::CheckBox, "Fdatacheck", 1560, 840, 1215, 420, "最終更新日  比較", "", "", 5},
    // The captions of its three tabs, one per line.
    {Kind::TabStrip, "TabStrip1", 5640, 840, 3375, 6615, "Aだけに在る\n両方に在る\nBだけに在る", "",
     "", 17},
    {Kind::ResultView, "List1", 3000, 1200, 2532, 6360, "", "両方に在りサイズの違うAのファイル",
     "両方に在ってサイズ（更新日）の違うファイル", 3},
    // The three presence lists lie on one another, in front of the strip.
    {Kind::ResultView, "List2(0)", 5760, 1200, 3012, 6000, "", "", "Aだけに在る", 18},
    {Kind::ResultView, "List2(1)", 5760, 1200, 3012, 6000, "", "", "両方に在る", 19},
    {Kind::ResultView, "List2(2)", 5760, 1200, 3012, 6000, "", "", "Bだけに在る", 20},
    {Kind::Button, "Command2", 240, 1440, 1095, 300, "コピー", "", "", 13},
    {Kind::PathBox, "Text3", 120, 1800, 2775, 270, "", "", "出力先フォルダー", 14},
    {Kind::AllFilesList, "File1", 120, 2440, 2775, 5130, "", "", "ディレクトリーAファイルリスト", 4},
    // B's listing is never seen: it only holds the names the comparison walks.
    {Kind::PlainFilesList, "File2", 10920, 3480, 1452, 1530, "", "", "", 21},
    {Kind::Button, "Command4", 8040, 7500, 732, 252, "コピー", "", "", 22},
};

QWidget* createControl(const Control& c, QWidget* client)
{
    const QString caption = QString::fromUtf8(c.caption);
    QWidget* widget = nullptr;
    switch (c.kind) {
    case Kind::Label: {
        auto* label = new QLabel(caption, client);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widget = label;
        break;
    }
    case Kind::CaptionLabel:
        widget = new CaptionLabel(caption, client);
        break;
    case Kind::CountLabel:
        widget = new CountLabel(client);
        break;
    case Kind::PathBox: {
        auto* box = new PathBox(client);
        box->setText(caption);
        widget = box;
        break;
    }
    case Kind::Button: {
        auto* button = new QPushButton(caption, client);
        // Enter presses the focused button, as Space does; outside a dialog
        // a button answers Enter only when it is an auto-default one.
        button->setAutoDefault(true);
        widget = button;
        break;
    }
    case Kind::CheckBox:
        widget = new CaptionCheckBox(caption, client);
        break;
    case Kind::TabStrip:
        widget = new TabStrip(caption.split(QLatin1Char('\n')), client);
        break;
    case Kind::ResultView: {
        auto* view = new QListView(client);
        view->setModel(new ResultList(view));
        // One height for every row lets the view skip measuring 100,000 names.
        view->setUniformItemSizes(true);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        NameCopier::install(view);
        widget = view;
        break;
    }
    case Kind::AllFilesList: {
        auto* list = new FileList(DirectoryListing::Filter::AllFiles, client);
        NameCopier::install(list);
        widget = list;
        break;
    }
    case Kind::PlainFilesList:
        widget = new FileList(DirectoryListing::Filter::PlainFiles, client);
        break;
    }
    widget->setObjectName(QString::fromLatin1(c.name));
    widget->setGeometry(twips(c.left, c.top, c.width, c.height));
    if (*c.toolTip)
        widget->setToolTip(QString::fromUtf8(c.toolTip));
    if (*c.accessibleName)
        widget->setAccessibleName(QString::fromUtf8(c.accessibleName));
    return widget;
}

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
    setFont(uiFont());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twips(0, 0, 9090, 7830).size());
    setCentralWidget(client);
    createControls(client);
    createMenu();
    run_ = new BackgroundRun(this);
    connect(run_, &BackgroundRun::runningChanged, this, &Form1::lockInputs);
    setFocusOrder();

    load();

    adjustSize();
    setFixedSize(sizeHint());
    command1_->setFocus(Qt::OtherFocusReason);
}

// The run reads the window's listings: it ends before they go.
Form1::~Form1()
{
    run_->cancelAndWait();
}

void Form1::closeEvent(QCloseEvent* event)
{
    run_->cancelAndWait();
    QMainWindow::closeEvent(event);
}

// While a run goes on, nothing it reads can change: the path boxes, the date
// box, the buttons, the tabs and the menu's commands are off. END stays on:
// it cancels the run and ends the program. The lists stay readable.
void Form1::lockInputs(bool locked)
{
    // A control that is turned off hands its focus on; it comes back after.
    if (locked)
        focusBeforeRun_ = QApplication::focusWidget();
    for (QWidget* input : std::initializer_list<QWidget*>{
             text1_, text2_, text3_, fdatacheck_, tabStrip1_, command1_, command2_, command3_,
             command4_, command5_, command6_})
        input->setEnabled(!locked);
    hlp_->setEnabled(!locked);
    abt_->setEnabled(!locked);
    if (!locked && focusBeforeRun_ && isActiveWindow())
        focusBeforeRun_->setFocus(Qt::OtherFocusReason);
}

template <typename T>
T* Form1::control(const char* name) const
{
    return findChild<T*>(QString::fromLatin1(name), Qt::FindChildrenRecursively);
}

void Form1::createControls(QWidget* client)
{
    for (const Control& c : kControls)
        createControl(c, client);

    // The members keep the names the behaviour is told in; the captions are
    // in the table above.
    text1_ = control<PathBox>("Text1");           // directory A
    text2_ = control<PathBox>("Text2");           // directory B
    text3_ = control<PathBox>("Text3");           // output folder
    file1_ = control<FileList>("File1");          // A's file list
    file2_ = control<FileList>("File2");          // B's listing, never seen
    list1View_ = control<QListView>("List1");     // differing files
    for (int k = 0; k < 3; ++k)                   // only in A, in both, only in B
        list2View_[k] = control<QListView>(qPrintable(QStringLiteral("List2(%1)").arg(k)));
    fdatacheck_ = control<QCheckBox>("Fdatacheck"); // 最終更新日  比較
    tabStrip1_ = control<TabStrip>("TabStrip1");
    label6_ = control<CountLabel>("Label6");      // A's file count
    label7_ = control<CountLabel>("Label7");      // differing count
    command1_ = control<QPushButton>("Command1"); // 比較実行
    command2_ = control<QPushButton>("Command2"); // コピー (differing files)
    command3_ = control<QPushButton>("Command3"); // SWAP↑↓
    command4_ = control<QPushButton>("Command4"); // コピー (the shown list)
    command5_ = control<QPushButton>("Command5"); // 参照 (A)
    command6_ = control<QPushButton>("Command6"); // 参照 (B)
    list1_ = qobject_cast<ResultList*>(list1View_->model());
    for (int k = 0; k < 3; ++k)
        list2_[k] = qobject_cast<ResultList*>(list2View_[k]->model());

    text1_->setAcceptsFileDrops(true);
    text2_->setAcceptsFileDrops(true);
    // A folder dragged here would arrive as the text of its address.
    text3_->setAcceptDrops(false);
    fdatacheck_->setChecked(false);
    file2_->hide();

    bringToFront(0);

    connect(text1_, &PathBox::pathChanged, this, &Form1::text1Change);
    connect(text1_, &PathBox::validate, this, &Form1::text1Validate);
    connect(text2_, &PathBox::pathChanged, this, &Form1::text2Change);
    connect(text1_, &PathBox::clicked, this, &Form1::text1Click);
    connect(text2_, &PathBox::clicked, this, &Form1::text2Click);
    connect(text1_, &PathBox::pathDropped, this, &Form1::text1Drop);
    connect(text2_, &PathBox::pathDropped, this, &Form1::text2Drop);
    connect(tabStrip1_, &TabStrip::tabSelected, this, &Form1::tabStrip1Click);
    connect(command1_, &QPushButton::clicked, this, &Form1::command1Click);
    connect(command2_, &QPushButton::clicked, this, &Form1::command2Click);
    connect(command3_, &QPushButton::clicked, this, &Form1::command3Click);
    connect(command4_, &QPushButton::clicked, this, &Form1::command4Click);
    connect(command5_, &QPushButton::clicked, this, &Form1::command5Click);
    connect(command6_, &QPushButton::clicked, this, &Form1::command6Click);
    connect(file1_, &FileList::entryDoubleClicked, this, &Form1::file1DblClick);
}

void Form1::createMenu()
{
    QMenu* fl = menuBar()->addMenu(QStringLiteral("File"));
    fl->setObjectName(QStringLiteral("FL"));
    ed_ = fl->addAction(QStringLiteral("END"), this, &Form1::edClick);
    ed_->setObjectName(QStringLiteral("ED"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help"));
    hlp_ = help->addAction(QStringLiteral("Help"), this, &Form1::hlpClick);
    hlp_->setObjectName(QStringLiteral("HLP"));
    abt_ = help->addAction(QStringLiteral("About"), this, &Form1::abtClick);
    abt_->setObjectName(QStringLiteral("ABT"));
}

void Form1::setFocusOrder()
{
    std::vector<std::pair<int, QWidget*>> order;
    for (const Control& c : kControls) {
        if (c.focus)
            order.emplace_back(*c.focus, control<QWidget>(c.name));
    }
    std::sort(order.begin(), order.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
}

void Form1::load()
{
    text1_->setPath(programFolder_);
    text2_->setPath(programFolder_);
    file1_->setFileName(programFolder_);
    text3_->setPath(JoinPath(programFolder_, "Diffile"));
}

void Form1::bringToFront(int k)
{
    front_ = k;
    // A list hidden while it has the focus passes it on to the next control
    // in line, the copy button, where Enter would start a copy: the list
    // brought to the front takes it instead.
    const bool hadFocus = std::any_of(list2View_.begin(), list2View_.end(),
                                      [](const QListView* view) { return view->hasFocus(); });
    list2View_[k]->show();
    list2View_[k]->raise();
    if (hadFocus)
        list2View_[k]->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 3; ++i) {
        if (i != k)
            list2View_[i]->hide();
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
// nothing: a path that is not a folder leaves the listing as it was.
void Form1::text1Change()
{
    const Path path = text1_->path();
    file1_->setPath(path);
    list2_[0]->setTag(path);
    list2_[1]->setTag(path);
    label6_->setCount(file1_->listing().count());
}

void Form1::text1Validate()
{
    file1_->setPath(text1_->path());
}

void Form1::text2Change()
{
    const Path path = text2_->path();
    file2_->setPath(path);
    list2_[2]->setTag(path);
}

void Form1::tabStrip1Click(int tab)
{
    bringToFront(tab - 1);
}

void Form1::edClick()
{
    close();
    QApplication::exit(0);
}

// The comparison, run off the window's thread: the lists show whatever the
// run found, also when a step failed or the user cancelled; the count is
// written only for a run that reached its end, and a cancel is not reported.
void Form1::command1Click()
{
    if (run_->running())
        return;
    // The run reads names of its own: a listing read again meanwhile (the
    // focus leaving a path box as the inputs lock validates it) must not
    // pull them from under it.
    struct Job {
        std::vector<Path> namesA;
        std::vector<Path> namesB;
        ComparisonMonitor monitor;
        ComparisonResult result;
    };
    auto job = std::make_shared<Job>();
    job->namesA = file1_->listing().names();
    job->namesB = file2_->listing().names();
    const ComparisonInput input{
        .namesA = job->namesA,
        .listingPathA = file1_->listing().path(),
        .namesB = job->namesB,
        .textA = text1_->path(),
        .textB = text2_->path(),
        .compareTimes = fdatacheck_->isChecked(),
    };
    run_->start(
        [job, input] { job->result = RunComparison(input, &job->monitor); },
        [job] {
            const QLocale locale;
            return RunProgress{
                QStringLiteral("ファイルを比較しています。\n%1 / %2 個のファイル")
                    .arg(locale.toString(qulonglong(job->monitor.done)),
                         locale.toString(qulonglong(job->monitor.total))),
                std::int64_t(job->monitor.done), std::int64_t(job->monitor.total)};
        },
        [job] { job->monitor.cancelled = true; },
        [this, job] {
            ComparisonResult& result = job->result;
            list1_->setNames(std::move(result.differing));
            list2_[0]->setNames(std::move(result.onlyInA));
            list2_[1]->setNames(std::move(result.inBoth));
            list2_[2]->setNames(std::move(result.onlyInB));
            const Failure& failure = result.failure;
            if (!failure)
                label7_->setCount(list1_->count());
            else if (failure.reason != std::errc::operation_canceled)
                reportFailure(failure);
        });
}

// Runs copies off the window's thread and reports how they ended: a failure
// or a cancel, with how many files were copied before it.
void Form1::startCopies(CopyRunKind kind, Path sourceFolder, std::vector<Path> names,
                        Path targetFolder)
{
    auto watch = std::make_shared<CopyWatch>();
    auto result = std::make_shared<CopyResult>();
    const std::size_t total = names.size();
    auto shared = std::make_shared<const std::vector<Path>>(std::move(names));
    run_->start(
        [=] { *result = RunCopies(kind, sourceFolder, *shared, targetFolder, *watch); },
        [=] {
            const QLocale locale;
            const std::size_t done = watch->monitor.filesCopied;
            if (!watch->sized)
                return RunProgress{QStringLiteral("コピーするファイルを確かめています。"), 0, 0};
            const std::int64_t bytes = watch->monitor.bytesCopied;
            const std::int64_t bytesTotal = watch->bytesTotal;
            QString text = QStringLiteral("ファイルをコピーしています。\n");
            if (done < total)
                text += displayText((*shared)[done]) + QLatin1Char('\n');
            text += QStringLiteral("%1 / %2 個のファイル、%3 / %4")
                        .arg(locale.toString(qulonglong(done)), locale.toString(qulonglong(total)),
                             locale.formattedDataSize(bytes), locale.formattedDataSize(bytesTotal));
            // The bar follows the bytes; with nothing but empty files, the files.
            return bytesTotal > 0 ? RunProgress{text, bytes, bytesTotal}
                                  : RunProgress{text, std::int64_t(done), std::int64_t(total)};
        },
        [watch] { watch->monitor.cancelled = true; },
        [this, result] {
            if (result->failure)
                reportFailure(result->failure, CopyCount{result->copied, result->total});
        });
}

// Copies the differing files from the folder that Text1 names now into the
// output folder, which is made when missing.
void Form1::command2Click()
{
    if (run_->running())
        return;
    startCopies(CopyRunKind::DifferingFiles, text1_->path(), list1_->names(), text3_->path());
}

// Swap A and B: the change handling of each box re-points its listing and
// tags; the result lists keep describing the old assignment.
void Form1::command3Click()
{
    const Path kept = text1_->path();
    text1_->setPath(text2_->path());
    text2_->setPath(kept);
}

// Copies the list of the selected tab from its tag's folder into a folder
// the user chooses. Cancelling, or a destination that is not a folder, ends
// it quietly.
void Form1::command4Click()
{
    if (run_->running())
        return;
    const std::optional<Path> destination = services_.chooseFolder(this, QStringLiteral("保存先"));
    if (!destination || destination->empty())
        return;
    const ResultList* list = list2_[std::size_t(tabStrip1_->selectedTab() - 1)];
    startCopies(CopyRunKind::ListedFiles, list->tag(), list->names(), *destination);
}

void Form1::command5Click()
{
    text1Click();
}

void Form1::command6Click()
{
    text2Click();
}

// Every click into a path box opens the folder browser; to type a path the
// user cancels it.
void Form1::text1Click()
{
    if (const auto folder = services_.chooseFolder(this, QStringLiteral("Select A Directory")))
        text1_->setPath(*folder);
}

void Form1::text2Click()
{
    if (const auto folder = services_.chooseFolder(this, QStringLiteral("Select B Directory")))
        text2_->setPath(*folder);
}

// A dropped file is taken as it is: the listing keeps its old content, as
// for any typed path that is not a folder.
void Form1::text1Drop(const Path& path)
{
    text1_->setPath(path);
}

// B's listing is read once more after the change handling, and a path that
// is not a folder is reported here, where the change handling stays silent.
void Form1::text2Drop(const Path& path)
{
    text2_->setPath(path);
    const Path b = text2_->path();
    if (Failure failure = file2_->setPath(b)) {
        // Shown once the drop has returned, so the file manager that sent it
        // is not held waiting while the message is open.
        QTimer::singleShot(0, this, [this, failure] {
            reportFailure(failure, std::nullopt, QStringLiteral("ディレクトリーBの読み込み"));
        });
    }
}

// The entry opens from A's folder, whatever the working directory is.
void Form1::file1DblClick()
{
    const std::optional<std::size_t> index = file1_->selectedIndex();
    if (!index)
        return;
    const DirectoryListing& listing = file1_->listing();
    services_.openDocument(this, JoinPath(listing.path(), listing.name(*index)));
}

// The guide lies beside the executable or in the installed data folder;
// without it, Help does nothing.
void Form1::hlpClick()
{
    const Path help = helpDocumentPath(programFolder_);
    if (!help.empty())
        services_.openDocument(this, help);
}

// Every failure is ignored: without the about-box program nothing happens.
void Form1::abtClick()
{
    const Module1::CommandLine about = Module1::AboutCommandLine();
    services_.startProgram(about.program, about.arguments);
}

} // namespace kestrim
