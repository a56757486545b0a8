#include "namecopier.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrim {

NameCopier* NameCopier::install(QAbstractItemView* view)
{
    return new NameCopier(view);
}

NameCopier::NameCopier(QAbstractItemView* view)
    : QObject(view)
    , view_(view)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->installEventFilter(this);
}

QString NameCopier::selectedText(const QAbstractItemView& view)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return {};
    // Row ranges rather than one index per row: Ctrl+A over 100,000 names is
    // one range. Ranges come in the order they were selected.
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selection->selection())
        ranges.emplace_back(range.top(), range.bottom());
    std::sort(ranges.begin(), ranges.end());
    QStringList lines;
    int next = 0;
    for (auto [top, bottom] : ranges) {
        for (int row = std::max(top, next); row <= bottom; ++row)
            lines << view.model()->index(row, 0).data(Qt::DisplayRole).toString();
        next = std::max(next, bottom + 1);
    }
    return lines.join(QLatin1Char('\n'));
}

bool NameCopier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // The list's own keys come before any shortcut of the window.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress
               && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // The view itself would copy the current entry only.
        const QString text = selectedText(*view_);
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return true;
    }
    return false;
}

} // namespace kestrim
