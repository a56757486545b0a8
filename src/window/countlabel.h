#pragma once

#include <QLabel>

#include <cstddef>

namespace kestrim {

/// A count shown as its decimal digits, right-aligned. A number wider than
/// the label is set in a condensed font rather than cut off at its left end,
/// so every digit stays readable in the label's fixed place. While what it
/// counts is being read, it says so instead.
class CountLabel : public QLabel {
    Q_OBJECT
public:
    explicit CountLabel(QWidget* parent = nullptr);

    void setCount(std::size_t count);
    /// The count last set.
    std::size_t count() const { return count_; }

    /// Says that what it counts is being read (true), or shows the count
    /// again (false).
    void setReading(bool reading);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    std::size_t count_ = 0;
    bool fitting_ = false;
};

} // namespace kestrim
