/*
 * Measures and paints captions that wrap within a fixed place, with line spacing worked out from
 * the glyph size instead of the font's own line height. The fit test and the drawing break lines
 * through the same helper, so for the same font and width they agree on the number of lines. The
 * label and the check box replace their base class's painting and hand their text, font and
 * rectangle to the shared drawing function; the check box first takes out the room of its
 * indicator.
 */
#include "captionlabel.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrim {

namespace {

// Japanese glyphs fill about one em, standing 0.88 em above the baseline.
qreal emOf(const QFont& font)
{
    // A font sized in points has a pixel size of -1, so its em is estimated from the font's
    // height.
    return font.pixelSize() > 0 ? font.pixelSize() : QFontMetricsF(font).height() / 1.2;
}

// Breaks `text` into lines of `width`, each placed `lineHeight` below the
// one before; answers how many.
int layOut(QTextLayout& layout, qreal width, qreal lineHeight, Qt::Alignment alignment)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(alignment & Qt::AlignHorizontal_Mask);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (;; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, lines * lineHeight));
    }
    layout.endLayout();
    return lines;
}

} // namespace

bool wrappedCaptionFits(const QFont& font, const QSize& room, const QString& text)
{
    QTextLayout layout(text, font);
    // Only the number of lines matters here, so they may all lie at height 0.
    const int lines = layOut(layout, room.width(), 0, Qt::AlignLeft);
    return lines * emOf(font) <= room.height();
}

void drawWrappedCaption(QPainter& painter, const QRect& rect, const QString& text,
                        Qt::Alignment alignment)
{
    const QFont font = painter.font();
    const qreal em = emOf(font);
    // With an em of 12, 13.8 rounds up to a spacing of 14.
    qreal lineHeight = std::ceil(em * 1.15);
    QTextLayout layout(text, font);
    const int lines = layOut(layout, rect.width(), lineHeight, alignment);
    // Close the lines up, down to one em, when they would not fit otherwise.
    if (lines > 1 && (lines - 1) * lineHeight + em > rect.height()) {
        // With an em of 12 and a height of 25, two lines at 14 need 26, so the spacing becomes 13.
        // The check for more than one line also keeps this from dividing by zero.
        lineHeight = std::max(em, std::floor((rect.height() - em) / (lines - 1)));
        for (int i = 0; i < lines; ++i)
            layout.lineAt(i).setPosition(QPointF(0, i * lineHeight));
    }
    const qreal block = lines > 0 ? (lines - 1) * lineHeight + em : 0;
    qreal top = rect.top();
    if (alignment & Qt::AlignVCenter)
        top += std::max<qreal>(0, (rect.height() - block) / 2);
    else if (alignment & Qt::AlignBottom)
        top += std::max<qreal>(0, rect.height() - block);
    // Each line draws its baseline at its own ascent; move it to 0.88 em.
    const qreal shift = lines > 0 ? em * 0.88 - layout.lineAt(0).ascent() : 0;
    painter.save();
    painter.setClipRect(rect.adjusted(0, 0, 0, 1));
    layout.draw(&painter, QPointF(rect.left(), top + shift));
    painter.restore();
}

CaptionLabel::CaptionLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}

void CaptionLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    drawWrappedCaption(painter, contentsRect(), text(), alignment());
}

CaptionCheckBox::CaptionCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
}

// `right()` is the box's last pixel, hence the 1 added: a box over pixels 0 to 12 with a spacing
// of 6 puts the caption at 19.
QRect CaptionCheckBox::captionRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    return QRect(box.right() + 1 + spacing, 0, width() - box.right() - 1 - spacing, height());
}

void CaptionCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);
    const QRect caption = captionRect();
    painter.setPen(palette().color(QPalette::WindowText));
    drawWrappedCaption(painter, caption, text(), Qt::AlignLeft | Qt::AlignVCenter);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = caption;
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// The whole control takes clicks, so each line of a wrapped caption toggles the box.
bool CaptionCheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

} // namespace kestrim
