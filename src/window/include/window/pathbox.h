#pragma once

#include "fs/fileservices.h"

#include <QLineEdit>

namespace kestrim {

/// A single-line box holding a folder path. It keeps the native bytes of a
/// path set by the program beside the text it shows, so a name that does not
/// decode survives until the user edits the text.
class PathBox : public QLineEdit {
    Q_OBJECT
public:
    explicit PathBox(QWidget* parent = nullptr);

    /// The path the box stands for: the native path last set while the text
    /// is unchanged since, otherwise the typed text.
    Path path() const;

    /// Shows `path`; the change handling runs when the path differs.
    void setPath(const Path& path);

    /// Whether the box takes file lists dragged from a file manager instead
    /// of dropped text. A box that takes them refuses every other drag and
    /// leaves its text to the receiver of `pathDropped`. Off at first.
    void setAcceptsFileDrops(bool on) { acceptsFileDrops_ = on; }
    bool acceptsFileDrops() const { return acceptsFileDrops_; }

signals:
    /// The path changed, by typing or because the program set it.
    void pathChanged();
    /// The focus left the box for another control of the same window.
    void validate();
    /// A mouse click into the box.
    void clicked();
    /// A file list was dropped on the box; `path` is its first item, folder
    /// or file alike, in native form.
    void pathDropped(const kestrim::Path& path);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Path native_;
    QString nativeText_;
    bool acceptsFileDrops_ = false;
};

} // namespace kestrim
