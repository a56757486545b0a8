#include "window/pathbox.h"

#include "pathentry/droppedpaths.h"
#include "qtpath/nativetext.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace kestrim {

namespace {

// The box only reads the path, so it takes the drag as a copy or a link.
// A drag that can only be moved is refused: accepting a move would tell
// the file manager that it may remove the source.
bool chooseDropAction(QDropEvent* event)
{
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (event->possibleActions() & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    return true;
}

// Answers the path a drag would deliver, with the drop action set, or
// nothing when the box must refuse it.
std::optional<Path> acceptableDrop(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!data)
        return std::nullopt;
    auto path = FirstDroppedPath(*data);
    if (!path || !chooseDropAction(event))
        return std::nullopt;
    return path;
}

} // namespace

PathBox::PathBox(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &PathBox::pathChanged);
}

Path PathBox::path() const
{
    if (!nativeText_.isNull() && text() == nativeText_)
        return native_;
    return nativePath(text());
}

void PathBox::setPath(const Path& path)
{
    const Path before = this->path();
    native_ = path;
    nativeText_ = kestrim::displayText(path);
    if (text() != nativeText_)
        setText(nativeText_); // emits pathChanged
    else if (before != path)
        emit pathChanged();
}

void PathBox::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Only a move to another control of this window counts, not a switch of
    // windows or a popup menu.
    switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        emit validate();
        break;
    default:
        break;
    }
}

void PathBox::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void PathBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsFileDrops_)
        return QLineEdit::dragEnterEvent(event);
    dragMoveEvent(event);
}

void PathBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsFileDrops_)
        return QLineEdit::dragMoveEvent(event);
    // Ignoring the event shows the user that the box will not take the drag.
    if (acceptableDrop(event))
        event->accept();
    else
        event->ignore();
}

void PathBox::dropEvent(QDropEvent* event)
{
    if (!acceptsFileDrops_)
        return QLineEdit::dropEvent(event);
    const auto path = acceptableDrop(event);
    if (!path) {
        event->ignore();
        return;
    }
    event->accept();
    emit pathDropped(*path);
}

} // namespace kestrim
