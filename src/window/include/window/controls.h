#pragma once

#include <QRect>

#include <array>
#include <vector>

class QCheckBox;
class QListView;
class QPushButton;
class QWidget;

namespace kestrim {

class CountLabel;
class FileList;
class PathBox;
class ResultList;
class TabStrip;

/// The window's place for a rectangle given in twips, 15 to the pixel at 96
/// dots per inch, the unit its layout is told in.
QRect twips(int left, int top, int width, int height);

/// The controls of Form1 that its handlers use, by the names its behaviour
/// is told in. The labels that only show a caption are not here.
struct Form1Controls {
    PathBox* text1 = nullptr;          // directory A
    PathBox* text2 = nullptr;          // directory B
    PathBox* text3 = nullptr;          // output folder
    FileList* file1 = nullptr;         // A's file list
    QListView* list1View = nullptr;    // differing files
    ResultList* list1 = nullptr;
    std::array<QListView*, 3> list2View{}; // only in A, in both, only in B
    std::array<ResultList*, 3> list2{};
    QCheckBox* fdatacheck = nullptr;   // 最終更新日  比較
    TabStrip* tabStrip1 = nullptr;
    CountLabel* label6 = nullptr;      // A's file count
    CountLabel* label7 = nullptr;      // differing count
    QPushButton* command1 = nullptr;   // 比較実行
    QPushButton* command2 = nullptr;   // コピー (differing files)
    QPushButton* command3 = nullptr;   // SWAP↑↓
    QPushButton* command4 = nullptr;   // コピー (the shown list)
    QPushButton* command5 = nullptr;   // 参照 (A)
    QPushButton* command6 = nullptr;   // 参照 (B)
    /// Every control that takes the focus, in the order Tab walks them.
    std::vector<QWidget*> focusOrder;
    /// The inputs of a comparison or copy: off while one runs, so that
    /// nothing it reads changes. The lists stay readable.
    std::vector<QWidget*> lockedWhileRunning;
    /// The controls that show a caption of the window's own: labels,
    /// buttons, the check box and the tab strip.
    std::vector<QWidget*> captioned;
};

/// Makes every control of the window on `client`, in the order they are
/// stacked (the labels beneath the rest), each in its place with its
/// caption, tool tip and the name a screen reader gives it.
Form1Controls createControls(QWidget* client);

} // namespace kestrim
