#include "window/controls.h"

#include "captionlabel.h"
#include "countlabel.h"
#include "namecopier.h"
#include "tabstrip.h"

#include "window/filelist.h"
#include "window/pathbox.h"
#include "window/resultlist.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

namespace kestrim {

namespace {

// How a row of the table is made, and where the window keeps it.
template <typename T>
using Slot = T* Form1Controls::*;
struct Label {};        // a caption on one line, kept nowhere
struct WrappedLabel {}; // a caption that wraps within its place, kept nowhere
struct PresenceList {   // one of the three lists of the tab strip
    std::size_t index;
};
struct Files {          // a listing of a folder
    Slot<FileList> slot;
    DirectoryListing::Filter filter;
};
using Make = std::variant<Label, WrappedLabel, PresenceList, Files, Slot<CountLabel>,
                          Slot<PathBox>, Slot<QPushButton>, Slot<QCheckBox>, Slot<TabStrip>,
                          Slot<QListView>>;

// One control of the window: how it is made, its name, its place in twips,
// caption, tool tip, the name a screen reader gives it, its place in the
// focus order (lowest first; none for labels), and whether it is an input of
// a run, off while a comparison or copy runs.
struct Control {
    Make make;
    const char* name;
    int left, top, width, height;
    const char* caption = "";
    const char* toolTip = "";
    const char* accessibleName = "";
    std::optional<int> focus = std::nullopt;
    bool lockedWhileRunning = false;
};

using F = Form1Controls;
constexpr auto kAllFiles = DirectoryListing::Filter::AllFiles;
constexpr bool kLocked = true;

// The whole window, in the order the controls are stacked: the labels first,
// beneath every other control.
const Control kControls[] = {
    {Label{}, "Label1", 240, 0, 1332, 252, "ディレクトリーA"},
    {Label{}, "Label2", 240, 480, 1332, 252, "ディレクトリーB"},
    // The two-line captions keep to the part that the controls below them
    // leave visible.
    {WrappedLabel{}, "label5", 3120, 840, 2412, 1200 - 840,
     "両方に在ってサイズ（更新日）の違うファイル"},
    // The count stands left of the tab strip so that no digit is covered.
    {&F::label7, "Label7", 5640 - 612, 960, 612, 252},
    {Label{}, "Label4", 6120, 960, 2292, 252, "AにあってBに無いファイル"},
    // Only the part left of List1 can be seen; the caption wraps within it.
    {WrappedLabel{}, "Label8", 1440, 1440, 3000 - 1440, 1800 - 1440,
     "サイズの違うファイルをコピーする"},
    {Label{}, "Label3", 120, 2160, 2292, 252, "ディレクトリーAファイルリスト"},
    {&F::label6, "Label6", 2400, 2160, 492, 252},
    // Starts at the strip's left edge, so its caption fits on one line.
    {Label{}, "Label9", 5640, 7500, 5760 + 2172 - 5640, 252, "リストのファイルをコピーする。"},

    {&F::text1, "Text1", 1560, 0, 6855, 270, "Text1", "", "ディレクトリーA", 1, kLocked},
    {&F::command5, "Command5", 8400, 0, 615, 255, "参照", "", "", 24, kLocked},
    {&F::command3, "Command3", 240, 220, 1212, 252, "SWAP↑↓", "", "", 16, kLocked},
    {&F::text2, "Text2", 1560, 480, 6855, 270, "Text2", "", "ディレクトリーB", 2, kLocked},
    {&F::command6, "Command6", 8400, 480, 615, 255, "参照", "", "", 25, kLocked},
    {&F::command1, "Command1", 240, 840, 1215, 375, "比較実行", "", "", 0, kLocked},
    {&F::fdatacheck, "Fdatacheck", 1560, 840, 1215, 420, "最終更新日  比較", "", "", 5, kLocked},
    // The captions of its three tabs, one per line.
    {&F::tabStrip1, "TabStrip1", 5640, 840, 3375, 6615, "Aだけに在る\n両方に在る\nBだけに在る", "",
     "", 17, kLocked},
    {&F::list1View, "List1", 3000, 1200, 2532, 6360, "", "両方に在りサイズの違うAのファイル",
     "両方に在ってサイズ（更新日）の違うファイル", 3},
    // The three presence lists lie on one another, in front of the strip.
    {PresenceList{0}, "List2(0)", 5760, 1200, 3012, 6000, "", "", "Aだけに在る", 18},
    {PresenceList{1}, "List2(1)", 5760, 1200, 3012, 6000, "", "", "両方に在る", 19},
    {PresenceList{2}, "List2(2)", 5760, 1200, 3012, 6000, "", "", "Bだけに在る", 20},
    {&F::command2, "Command2", 240, 1440, 1095, 300, "コピー", "", "", 13, kLocked},
    {&F::text3, "Text3", 120, 1800, 2775, 270, "", "", "出力先フォルダー", 14, kLocked},
    {Files{&F::file1, kAllFiles}, "File1", 120, 2440, 2775, 5130, "", "",
     "ディレクトリーAファイルリスト", 4},
    {&F::command4, "Command4", 8040, 7500, 732, 252, "コピー", "", "", 22, kLocked},
};

// A list of result names, each row one height so that the view skips
// measuring 100,000 names.
QListView* resultView(QWidget* client, ResultList*& model)
{
    auto* view = new QListView(client);
    model = new ResultList(view);
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NameCopier::install(view);
    return view;
}

// Makes the control of row `c` and keeps it in `controls`.
QWidget* make(const Control& c, QWidget* client, Form1Controls& controls)
{
    const QString caption = QString::fromUtf8(c.caption);
    const auto keep = [&controls](auto slot, auto* widget) {
        controls.*slot = widget;
        return widget;
    };
    return std::visit(
        [&](const auto& how) -> QWidget* {
            using How = std::decay_t<decltype(how)>;
            if constexpr (std::is_same_v<How, Label>) {
                auto* label = new QLabel(caption, client);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                return label;
            } else if constexpr (std::is_same_v<How, WrappedLabel>) {
                return new CaptionLabel(caption, client);
            } else if constexpr (std::is_same_v<How, PresenceList>) {
                return controls.list2View[how.index] =
                           resultView(client, controls.list2[how.index]);
            } else if constexpr (std::is_same_v<How, Files>) {
                auto* list = new FileList(how.filter, client);
                if (how.filter == kAllFiles)
                    NameCopier::install(list);
                return keep(how.slot, list);
            } else if constexpr (std::is_same_v<How, Slot<CountLabel>>) {
                return keep(how, new CountLabel(client));
            } else if constexpr (std::is_same_v<How, Slot<PathBox>>) {
                auto* box = new PathBox(client);
                box->setText(caption);
                return keep(how, box);
            } else if constexpr (std::is_same_v<How, Slot<QPushButton>>) {
                auto* button = new QPushButton(caption, client);
                // Enter presses the focused button, as Space does; outside a
                // dialog a button answers Enter only when it is an
                // auto-default one.
                button->setAutoDefault(true);
                return keep(how, button);
            } else if constexpr (std::is_same_v<How, Slot<QCheckBox>>) {
                return keep(how, new CaptionCheckBox(caption, client));
            } else if constexpr (std::is_same_v<How, Slot<TabStrip>>) {
                return keep(how, new TabStrip(caption.split(QLatin1Char('\n')), client));
            } else {
                static_assert(std::is_same_v<How, Slot<QListView>>);
                return keep(how, resultView(client, controls.list1));
            }
        },
        c.make);
}

} // namespace

QRect twips(int left, int top, int width, int height)
{
    auto px = [](int t) { return int(std::lround(t / 15.0)); };
    return QRect(px(left), px(top), px(width), px(height));
}

Form1Controls createControls(QWidget* client)
{
    Form1Controls controls;
    std::vector<std::pair<int, QWidget*>> focus;
    for (const Control& c : kControls) {
        QWidget* widget = make(c, client, controls);
        widget->setObjectName(QString::fromLatin1(c.name));
        widget->setGeometry(twips(c.left, c.top, c.width, c.height));
        if (*c.toolTip)
            widget->setToolTip(QString::fromUtf8(c.toolTip));
        if (*c.accessibleName)
            widget->setAccessibleName(QString::fromUtf8(c.accessibleName));
        if (c.focus)
            focus.emplace_back(*c.focus, widget);
        if (c.lockedWhileRunning)
            controls.lockedWhileRunning.push_back(widget);
        // A path box's caption is only its first text.
        if (*c.caption && !std::holds_alternative<Slot<PathBox>>(c.make))
            controls.captioned.push_back(widget);
    }
    std::sort(focus.begin(), focus.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& entry : focus)
        controls.focusOrder.push_back(entry.second);
    return controls;
}

} // namespace kestrim
