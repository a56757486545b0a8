#include "pathbox.h"

#include "nativetext.h"

#include <QFocusEvent>
#include <QMouseEvent>

namespace kestrim {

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

} // namespace kestrim
