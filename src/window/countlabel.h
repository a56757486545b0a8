#pragma once

#include <QLabel>

#include <cstddef>

namespace kestrim {

/// A count shown as its decimal digits, right-aligned. A number wider than
/// the label is set in a condensed font rather than cut off at its left end,
/// so every digit stays readable in the label's fixed place.
class CountLabel : public QLabel {
    Q_OBJECT
public:
    explicit CountLabel(QWidget* parent = nullptr);

    void setCount(std::size_t count);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    bool fitting_ = false;
};

} // namespace kestrim
