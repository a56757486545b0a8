/*
 * Shows a count or a reading notice and narrows the font until the text fits. Text, font and size
 * changes all lead to fit(), which starts from the inherited font each time, so shorter text
 * regains its normal width.
 */
#include "countlabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace kestrim {

CountLabel::CountLabel(QWidget* parent)
    : QLabel(QStringLiteral("0"), parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void CountLabel::setCount(std::size_t count)
{
    count_ = count;
    setText(QString::number(count));
    fit();
}

void CountLabel::setReading(bool reading)
{
    setText(reading ? QStringLiteral("読込中") : QString::number(count_));
    fit();
}

void CountLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // setFont() within fit() raises this event again; the flag keeps that from recursing.
    if (event->type() == QEvent::FontChange && !fitting_)
        fit();
}

void CountLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void CountLabel::fit()
{
    fitting_ = true;
    // An empty font inherits every property from the window again.
    setFont(QFont());
    const int room = contentsRect().width();
    const int needed = fontMetrics().horizontalAdvance(text());
    if (needed > room && room > 0) {
        QFont condensed = font();
        // Room 30 and needed 40 give a stretch of 75. The floor of 1 keeps out 0, which Qt reads
        // as any stretch.
        int stretch = std::max(1, 100 * room / needed);
        condensed.setStretch(stretch);
        // Glyph advances round to whole pixels: narrow on until it fits.
        while (stretch > 1 && QFontMetrics(condensed).horizontalAdvance(text()) > room)
            condensed.setStretch(--stretch);
        setFont(condensed);
    }
    fitting_ = false;
}

} // namespace kestrim
