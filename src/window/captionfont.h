#pragma once

#include <QFont>

#include <vector>

class QWidget;

namespace kestrim {

/// The height of a line of captions that the window was laid out for: the
/// 12-pixel glyphs of a gothic whose lines are as tall as its glyphs, and a
/// pixel. Bars of the window are as tall as for such a line whatever the
/// font's own line spacing, so that the window keeps its size.
inline constexpr int kDesignedLineHeight = 13;

/// The window's font before it is fitted: IPA P Gothic where it is
/// installed, else the system's user-interface gothics, at the 12 pixels
/// (9 points at 96 dots per inch) that the layout was made for.
QFont captionFont();

/// Whether the caption of `control` (a label, a wrapping label, a button, a
/// check box or a tab strip) fits its control whole in the control's font.
bool captionFits(const QWidget& control);

/// Gives `window` its font at the largest size, at most the designed one,
/// at which every one of `captioned` fits its caption; the places and sizes
/// of the controls stay as they are. Where none fits even at the smallest
/// size tried, that size.
void fitCaptions(QWidget& window, const std::vector<QWidget*>& captioned);

} // namespace kestrim
