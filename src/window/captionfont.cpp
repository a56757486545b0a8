#include "captionfont.h"

#include "captionlabel.h"
#include "tabstrip.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>

#include <algorithm>

namespace kestrim {

namespace {

constexpr int kDesignedPixels = 12;
// Below this, kana are no longer readable on a screen.
constexpr int kSmallestPixels = 8;

} // namespace

QFont captionFont()
{
    QFont font;
    // IPA's free proportional gothic has the widths of the narrow Windows
    // gothic that the layout was made for; then the user-interface gothics
    // of Windows, oldest first; Noto Sans CJK, whose kana are full-width and
    // whose lines are wide apart, comes at a smaller size.
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("MS UI Gothic"),
                      QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic UI"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kDesignedPixels);
    return font;
}

bool captionFits(const QWidget& control)
{
    if (const auto* box = qobject_cast<const CaptionCheckBox*>(&control))
        return wrappedCaptionFits(box->font(), box->captionRect().size(), box->text());
    if (const auto* label = qobject_cast<const CaptionLabel*>(&control))
        return wrappedCaptionFits(label->font(), label->contentsRect().size(), label->text());
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        return label->fontMetrics().horizontalAdvance(label->text())
               <= label->contentsRect().width();
    if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents,
                                                           &option, button);
        return button->fontMetrics().horizontalAdvance(button->text()) <= room.width();
    }
    if (const auto* strip = qobject_cast<const TabStrip*>(&control))
        return strip->tabBar()->sizeHint().width() <= strip->width();
    return true;
}

void fitCaptions(QWidget& window, const std::vector<QWidget*>& captioned)
{
    QFont font = window.font();
    for (int pixels = kDesignedPixels; pixels >= kSmallestPixels; --pixels) {
        font.setPixelSize(pixels);
        window.setFont(font);
        if (std::all_of(captioned.begin(), captioned.end(),
                        [](const QWidget* control) { return captionFits(*control); }))
            return;
    }
}

} // namespace kestrim
