#pragma once

#include "copy/copyrun.h"
#include "failuremessage.h"
#include "fs/fileservices.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QCloseEvent;
class QCheckBox;
class QLabel;
class QListView;
class QPushButton;

namespace kestrim {

/// The folder that holds the running executable.
Path ProgramFolder();

class BackgroundRun;
class CountLabel;
class FileList;
class PathBox;
class PlatformServices;
class ResultList;
class TabStrip;

/// The program's one window. Its controls hold the program's whole state;
/// the handlers keep the listings, the tags of the result lists and the A
/// count in step with the path boxes.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    /// The window uses `services` for the desktop's dialogs and programs
    /// (tests pass fakes); it does not take ownership of them. The path boxes
    /// and A's list start at `programFolder`, where Help also looks.
    explicit Form1(PlatformServices& services, Path programFolder = ProgramFolder(),
                   QWidget* parent = nullptr);
    ~Form1() override;

    /// The folder the window started at: the program's folder.
    const Path& programFolder() const { return programFolder_; }

    /// 0-based index of the presence list drawn in front.
    int frontList() const { return front_; }

    /// Shows a failure that ended a handler, in a message box owned by the
    /// window; the program goes on.
    void reportFailure(const Failure& failure, std::optional<CopyCount> count = std::nullopt,
                       const QString& operation = {});

    /// The comparison or copy under way, run off the window's thread.
    BackgroundRun& backgroundRun() const { return *run_; }

protected:
    /// Closing while a run is under way cancels it and waits for its end.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void text1Change();
    void text1Validate();
    void text2Change();
    void tabStrip1Click(int tab);
    void edClick();

    void command1Click();
    void command2Click();
    void command3Click();
    void command4Click();
    void command5Click();
    void command6Click();
    void text1Click();
    void text2Click();
    void text1Drop(const kestrim::Path& path);
    void text2Drop(const kestrim::Path& path);
    void file1DblClick();
    void hlpClick();
    void abtClick();

private:
    void createControls(QWidget* client);
    void createMenu();
    void setFocusOrder();
    void load();
    void bringToFront(int k);
    void lockInputs(bool locked);
    void startCopies(CopyRunKind kind, Path sourceFolder, std::vector<Path> names,
                     Path targetFolder);

    template <typename T>
    T* control(const char* name) const;

    PlatformServices& services_;
    Path programFolder_;
    int front_ = 0;

    PathBox* text1_ = nullptr;
    PathBox* text2_ = nullptr;
    PathBox* text3_ = nullptr;
    FileList* file1_ = nullptr;
    FileList* file2_ = nullptr;
    ResultList* list1_ = nullptr;
    std::array<ResultList*, 3> list2_{};
    QListView* list1View_ = nullptr;
    std::array<QListView*, 3> list2View_{};
    QCheckBox* fdatacheck_ = nullptr;
    TabStrip* tabStrip1_ = nullptr;
    CountLabel* label6_ = nullptr;
    CountLabel* label7_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
    QPushButton* command3_ = nullptr;
    QPushButton* command4_ = nullptr;
    QPushButton* command5_ = nullptr;
    QPushButton* command6_ = nullptr;
    QAction* ed_ = nullptr;
    QAction* hlp_ = nullptr;
    QAction* abt_ = nullptr;

    BackgroundRun* run_ = nullptr;
    QPointer<QWidget> focusBeforeRun_;
};

} // namespace kestrim
