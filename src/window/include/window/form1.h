#pragma once

#include "compare/filedetails.h"
#include "copy/copyrun.h"
#include "fs/fileservices.h"
#include "window/controls.h"
#include "window/failuremessage.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCloseEvent;
class QTextBrowser;

namespace kestrim {

/// The folder that holds the running executable.
Path ProgramFolder();

class BackgroundRun;
class DetailsWindow;
struct ComparisonStart;
class Exclusions;
class FolderListing;
class PlatformServices;
struct SavedListing;

/// The program's one window. Its controls hold the program's whole state;
/// the handlers keep the listings, the tags of the result lists and the A
/// count in step with the path boxes. The listings are read off the
/// window's thread; a command that reads them waits for them.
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

    /// The comparison or copy under way, run off the window's thread, or a
    /// command waiting for the listings to be read.
    BackgroundRun& backgroundRun() const { return *run_; }

    /// Takes the program's arguments, `[-r] [--content] [--times] [A [B]]`:
    /// the options tick their items first, each folder is typed into its
    /// box, and two folders are compared at once. A path that is not a
    /// folder, or an unknown option, is told in a message box.
    void takeArguments(const std::vector<Path>& arguments);

protected:
    /// Closing while a run is under way asks it to stop and closes once it
    /// has; the window goes on painting and answering meanwhile. Closing a
    /// second time before then leaves the program at once.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // What the user asks for, each connected straight to its controls.
    void followFolderA();
    void readFolderAAgain();
    void followFolderB();
    void bringToFront(int k);
    void endProgram();
    void compareFolders();
    void copyDifferingFiles();
    void swapFolders();
    void copyListToChosenFolder();
    void chooseFolderA();
    void chooseFolderB();
    void takeDroppedFolderA(const kestrim::Path& path);
    void takeDroppedFolderB(const kestrim::Path& path);
    void openSelectedFileOfA();
    void openHelp();
    void showAbout();
    void showDetails();
    void saveResult();
    void compareWithSavedListing();
    void saveListingOfA();
    void chooseExclusions();

    // The listings as they are read.
    void file1Reading(bool reading);
    void listingsRead();

private:
    // Where the window suggests saving and choosing files.
    static QString documentsFolder();
    void connectControls();
    void createMenu();
    void load();
    void lockInputs(bool locked);
    void afterListings(std::function<void()> start);
    void startCopies(CopyRunKind kind, Path sourceFolder, std::vector<Path> names,
                     Path targetFolder);
    bool copyOfTheListsMayGoOn();
    void showHelp(const Path& document);
    void keepComparison(ComparisonDetails&& details, const Failure& failure,
                        const ComparisonStart& start);
    void withOneSidedDetails(std::function<void()> then);
    void refreshDetailsWindow();
    bool namesSavedListing(const Path& path) const;

    PlatformServices& services_;
    Path programFolder_;
    int front_ = 0;
    Form1Controls ui_;
    QAction* ed_ = nullptr;
    // 「オプション」: compare the subfolders too.
    QAction* sub_ = nullptr;
    // 「オプション」: compare the contents of files that look alike too.
    QAction* cnt_ = nullptr;
    // 「オプション」: the patterns of what comparisons leave out, as the
    // dialog took them; none at every start.
    QAction* exc_ = nullptr;
    QString excludeText_;
    bool excludeCommon_ = false;
    std::shared_ptr<const Exclusions> exclusions_;

    // B's listing, "File2": the names a comparison walks in B, which no
    // list shows.
    FolderListing* file2_ = nullptr;

    BackgroundRun* run_ = nullptr;
    bool ending_ = false;   // END: the program ends with the window
    QPointer<QWidget> focusBeforeRun_;
    // The guide, where the desktop could not show it.
    QPointer<QTextBrowser> helpWindow_;
    // A's count follows its listing once the paths set are read.
    bool countFollowsA_ = false;
    // The command waiting for the listings to be read.
    std::function<void()> afterListings_;
    // A failure of B's listing to report once it is read.
    std::optional<Failure> failureOfB_;
    // The last comparison was cancelled or failed: the result lists hold
    // only what it found before; a copy of them asks first.
    bool listsCutShort_ = false;
    // File: 「詳細を表示...」 and 「結果を保存...」, on once a comparison ran; what
    // it read, and its window once opened.
    QAction* dtl_ = nullptr;
    QAction* sav_ = nullptr;
    struct LastComparison;
    std::shared_ptr<LastComparison> last_;
    QPointer<DetailsWindow> detailsWindow_;
    // File: 「一覧を保存...」, A's listing saved to a file.
    QAction* sli_ = nullptr;
    // File: 「保存した一覧と比較...」; the listing chosen as B, while Text2
    // names the file it was read from.
    QAction* cwl_ = nullptr;
    std::shared_ptr<const SavedListing> listingB_;
    Path listingFileB_;
};

} // namespace kestrim
