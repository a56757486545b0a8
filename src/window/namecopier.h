#pragma once

#include <QObject>
#include <QString>

class QAbstractItemView;

namespace kestrim {

/// Lets the user take names out of a list view: several entries can be
/// selected (Ctrl+A selects them all; Shift and Ctrl extend a click), and
/// Ctrl+C puts the selected entries on the clipboard as the list shows them,
/// one a line, in the list's order. The selection serves copying only.
class NameCopier : public QObject {
public:
    /// Equips `view`; the copier lives as the view's child.
    static NameCopier* install(QAbstractItemView* view);

    /// The shown texts of the selected entries of `view`, in the list's
    /// order, one a line, without a line break after the last.
    static QString selectedText(const QAbstractItemView& view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NameCopier(QAbstractItemView* view);

    QAbstractItemView* view_;
};

} // namespace kestrim
