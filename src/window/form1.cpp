#include "form1.h"

#include "busycursor.h"
#include "captionlabel.h"
#include "comparisonreport.h"
#include "copyfailure.h"
#include "countlabel.h"
#include "filelist.h"
#include "namecopier.h"
#include "nativetext.h"
#include "pathbox.h"
#include "platformservices.h"
#include "resultlist.h"
#include "tabstrip.h"

#include "desktop/programicon.h"
#include "launch/helpdocument.h"
#include "launch/module1.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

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

template <typename Widget>
Widget* place(Widget* widget, const char* name, const QRect& geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* plainLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = place(new QLabel(text, parent), name, geometry);
    label->setAlignment(alignment);
    return label;
}

QListView* resultView(QWidget* parent, const QString& name, const QRect& geometry,
                      ResultList* model, const QString& accessibleName)
{
    auto* view = new QListView(parent);
    view->setObjectName(name);
    view->setGeometry(geometry);
    view->setModel(model);
    // One height for every row lets the view skip measuring 100,000 names.
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAccessibleName(accessibleName);
    NameCopier::install(view);
    return view;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* b = place(new QPushButton(text, parent), name, geometry);
    // Enter presses the focused button, as Space does; outside a dialog a
    // button answers Enter only when it is an auto-default one.
    b->setAutoDefault(true);
    return b;
}

} // namespace

Form1::Form1(PlatformServices* services, QWidget* parent)
    : QMainWindow(parent)
    , services_(services)
{
    if (!services_) {
        ownServices_ = std::make_unique<QtPlatformServices>();
        services_ = ownServices_.get();
    }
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
    setFocusOrder();

    load();

    adjustSize();
    setFixedSize(sizeHint());
    command1_->setFocus(Qt::OtherFocusReason);
}

Form1::~Form1() = default;

void Form1::createControls(QWidget* client)
{
    // Labels first: they lie beneath every other control.
    plainLabel(client, "Label1", QStringLiteral("ディレクトリーA"), twips(240, 0, 1332, 252));
    plainLabel(client, "Label2", QStringLiteral("ディレクトリーB"), twips(240, 480, 1332, 252));
    // The two-line captions keep to the part that the controls below them
    // leave visible.
    auto* label5 = place(new CaptionLabel(QStringLiteral("両方に在ってサイズ（更新日）の違うファイル"),
                                          client),
                         "label5", twips(3120, 840, 2412, 1200 - 840));
    // The count stands left of the tab strip so that no digit is covered.
    label7_ = place(new CountLabel(client), "Label7", twips(5640 - 612, 960, 612, 252));
    plainLabel(client, "Label4", QStringLiteral("AにあってBに無いファイル"),
               twips(6120, 960, 2292, 252));
    // Only the part left of List1 can be seen; wrap the caption within it.
    place(new CaptionLabel(QStringLiteral("サイズの違うファイルをコピーする"), client), "Label8",
          twips(1440, 1440, 3000 - 1440, 1800 - 1440));
    auto* label3 = plainLabel(client, "Label3", QStringLiteral("ディレクトリーAファイルリスト"),
                              twips(120, 2160, 2292, 252));
    label6_ = place(new CountLabel(client), "Label6", twips(2400, 2160, 492, 252));
    // Starts at the strip's left edge, so its caption fits on one line.
    plainLabel(client, "Label9", QStringLiteral("リストのファイルをコピーする。"),
               twips(5640, 7500, 5760 + 2172 - 5640, 252));

    text1_ = place(new PathBox(client), "Text1", twips(1560, 0, 6855, 270));
    text1_->setText(QStringLiteral("Text1"));
    text1_->setAccessibleName(QStringLiteral("ディレクトリーA"));
    command5_ = button(client, "Command5", QStringLiteral("参照"), twips(8400, 0, 615, 255));
    command3_ = button(client, "Command3", QStringLiteral("SWAP↑↓"), twips(240, 220, 1212, 252));
    text2_ = place(new PathBox(client), "Text2", twips(1560, 480, 6855, 270));
    text2_->setText(QStringLiteral("Text2"));
    text2_->setAccessibleName(QStringLiteral("ディレクトリーB"));
    command6_ = button(client, "Command6", QStringLiteral("参照"), twips(8400, 480, 615, 255));
    command1_ = button(client, "Command1", QStringLiteral("比較実行"), twips(240, 840, 1215, 375));
    fdatacheck_ = place(new CaptionCheckBox(QStringLiteral("最終更新日  比較"), client),
                        "Fdatacheck", twips(1560, 840, 1215, 420));
    fdatacheck_->setChecked(false);

    const QStringList tabCaptions = {QStringLiteral("Aだけに在る"), QStringLiteral("両方に在る"),
                                     QStringLiteral("Bだけに在る")};
    tabStrip1_ = place(new TabStrip(tabCaptions, client), "TabStrip1",
                       twips(5640, 840, 3375, 6615));

    list1_ = new ResultList(this);
    list1View_ = resultView(client, QStringLiteral("List1"), twips(3000, 1200, 2532, 6360), list1_,
                            label5->text());
    list1View_->setToolTip(QStringLiteral("両方に在りサイズの違うAのファイル"));

    for (int k = 0; k < 3; ++k) {
        list2_[k] = new ResultList(this);
        list2View_[k] = resultView(client, QStringLiteral("List2(%1)").arg(k),
                                   twips(5760, 1200, 3012, 6000), list2_[k], tabCaptions[k]);
    }

    command2_ = button(client, "Command2", QStringLiteral("コピー"), twips(240, 1440, 1095, 300));
    text3_ = place(new PathBox(client), "Text3", twips(120, 1800, 2775, 270));
    text3_->setAccessibleName(QStringLiteral("出力先フォルダー"));
    // A folder dragged here would arrive as the text of its address.
    text3_->setAcceptDrops(false);

    file1_ = place(new FileList(DirectoryListing::Filter::AllFiles, client), "File1",
                   twips(120, 2440, 2775, 5130));
    file1_->setAccessibleName(label3->text());
    NameCopier::install(file1_);
    // B's listing is never seen: it only holds the names the comparison walks.
    file2_ = place(new FileList(DirectoryListing::Filter::PlainFiles, client), "File2",
                   twips(10920, 3480, 1452, 1530));
    file2_->hide();

    command4_ = button(client, "Command4", QStringLiteral("コピー"), twips(8040, 7500, 732, 252));

    bringToFront(0);

    connect(text1_, &PathBox::pathChanged, this, &Form1::text1Change);
    connect(text1_, &PathBox::validate, this, &Form1::text1Validate);
    connect(text2_, &PathBox::pathChanged, this, &Form1::text2Change);
    connect(text1_, &PathBox::clicked, this, &Form1::text1Click);
    connect(text2_, &PathBox::clicked, this, &Form1::text2Click);
    text1_->setAcceptsFileDrops(true);
    text2_->setAcceptsFileDrops(true);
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
    QWidget* order[] = {command1_, text1_, text2_, list1View_, file1_, fdatacheck_, command2_,
                        text3_, command3_, tabStrip1_, list2View_[0], list2View_[1],
                        list2View_[2], file2_, command4_, command5_, command6_};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void Form1::load()
{
    const Path exe = ExecutablePath();
    programFolder_ = exe.empty() ? nativePath(QApplication::applicationDirPath())
                                 : exe.parent_path();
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

void Form1::reportFailure(const FailureReport& report)
{
    QMessageBox::warning(this, kCaption, report.text());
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

// The comparison: the lists show whatever the run found, also when a step
// failed; the count is written only for a run that reached its end.
void Form1::command1Click()
{
    std::optional<ComparisonFailure> failure;
    {
        BusyCursor busy;
        ComparisonResult result = RunComparison({
            .namesA = file1_->listing().names(),
            .listingPathA = file1_->listing().path(),
            .namesB = file2_->listing().names(),
            .textA = text1_->path(),
            .textB = text2_->path(),
            .compareTimes = fdatacheck_->isChecked(),
        });
        list1_->setNames(std::move(result.list1));
        for (std::size_t k = 0; k < list2_.size(); ++k)
            list2_[k]->setNames(std::move(result.list2[k]));
        failure = std::move(result.failure);
        if (!failure)
            label7_->setCount(list1_->count());
    }
    if (failure)
        reportFailure(comparisonFailureReport(*failure));
}

// Copies the differing files from the folder that Text1 names now into the
// output folder, which is made when missing.
void Form1::command2Click()
{
    CopyResult result;
    {
        BusyCursor busy;
        result = CopyDifferingFiles(text1_->path(), list1_->names(), text3_->path());
    }
    if (result.failure)
        reportFailure(copyFailureReport(result));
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
    const std::optional<Path> destination = services_->chooseFolder(this, QStringLiteral("保存先"));
    if (!destination || destination->empty())
        return;
    const ResultList* list = list2_[std::size_t(tabStrip1_->selectedTab() - 1)];
    CopyResult result;
    {
        BusyCursor busy;
        result = CopyListedFiles(list->tag(), list->names(), *destination);
    }
    if (result.failure)
        reportFailure(copyFailureReport(result));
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
    if (const auto folder = services_->chooseFolder(this, QStringLiteral("Select A Directory")))
        text1_->setPath(*folder);
}

void Form1::text2Click()
{
    if (const auto folder = services_->chooseFolder(this, QStringLiteral("Select B Directory")))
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
    if (const std::error_code ec = file2_->setPath(b)) {
        FailureReport report;
        report.operation = QStringLiteral("ディレクトリーBの読み込み");
        report.path = b;
        report.error = ec;
        // Shown once the drop has returned, so the file manager that sent it
        // is not held waiting while the message is open.
        QTimer::singleShot(0, this, [this, report] { reportFailure(report); });
    }
}

// The entry opens from A's folder, whatever the working directory is.
void Form1::file1DblClick()
{
    const std::optional<std::size_t> index = file1_->selectedIndex();
    if (!index)
        return;
    const DirectoryListing& listing = file1_->listing();
    services_->openDocument(this, JoinPath(listing.path(), listing.name(*index)));
}

// The guide lies beside the executable or in the installed data folder;
// without it, Help does nothing.
void Form1::hlpClick()
{
    const Path help = helpDocumentPath(programFolder_);
    if (!help.empty())
        services_->openDocument(this, help);
}

// Every failure is ignored: without the about-box program nothing happens.
void Form1::abtClick()
{
    const Module1::CommandLine about = Module1::AboutCommandLine();
    services_->startProgram(about.program, about.arguments);
}

} // namespace kestrim
