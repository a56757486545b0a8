#pragma once

#include <QCheckBox>
#include <QLabel>

namespace kestrim {

/// Draws `text` into `rect`, wrapped at the rect's width, with lines set
/// closer than the font's own spacing: Japanese fonts leave a wide gap that
/// would push a second line out of a small control.
void drawWrappedCaption(QPainter& painter, const QRect& rect, const QString& text,
                        Qt::Alignment alignment);

/// Whether `text` in `font`, wrapped as drawWrappedCaption wraps it, fits
/// `room` whole: its lines at the room's width, one em each at the closest.
bool wrappedCaptionFits(const QFont& font, const QSize& room, const QString& text);

/// A label whose caption wraps onto as many lines as its height holds.
class CaptionLabel : public QLabel {
    Q_OBJECT
public:
    explicit CaptionLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A check box whose caption wraps beside the box.
class CaptionCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CaptionCheckBox(const QString& text, QWidget* parent = nullptr);

    /// Where the caption is drawn, beside the box.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace kestrim
