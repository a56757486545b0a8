/*
 * Draws a tab bar with a page frame below it and reports tab changes to the owner. The constructor
 * fills the bar, the resize handler lays it along the top edge, and the paint handler draws the
 * frame around pageRect(). Layout and painting both work from the bar's size hint, so the frame
 * stays joined to the tabs.
 */
#include "tabstrip.h"

#include "captionfont.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <algorithm>

namespace kestrim {

namespace {

// Compact tabs: three captions share the strip's width, and the lists in
// front of the strip start right below the tabs, whatever the font's own
// line spacing.
class CompactTabStyle : public QProxyStyle {
public:
    explicit CompactTabStyle(QObject* parent)
        : QProxyStyle()
    {
        // QWidget::setStyle() takes no ownership, so the strip, as parent, deletes the style.
        setParent(parent);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        switch (metric) {
        case PM_TabBarTabHSpace:
            return 10;
        case PM_TabBarTabVSpace:
            // A taller font gets less padding: 3 pixels over kDesignedLineHeight leaves 6, and
            // from 9 over it stays 0.
            return std::max(0, 9 + kDesignedLineHeight
                                   - (widget ? widget->fontMetrics().height()
                                             : kDesignedLineHeight));
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

} // namespace

TabStrip::TabStrip(const QStringList& captions, QWidget* parent)
    : QWidget(parent)
    , bar_(new QTabBar(this))
{
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(false);
    bar_->setStyle(new CompactTabStyle(this));
    // Opaque, so the window's labels beneath the strip stay covered.
    setAutoFillBackground(true);
    for (const QString& caption : captions)
        bar_->addTab(caption);
    setFocusProxy(bar_);
    setFocusPolicy(Qt::TabFocus);
    // Connected after the tabs are added, so the first tab becoming current is not announced. A
    // selectTab() that changes the tab is.
    connect(bar_, &QTabBar::currentChanged, this, &TabStrip::tabSelected);
}

int TabStrip::selectedTab() const
{
    return bar_->currentIndex();
}

void TabStrip::selectTab(int tab)
{
    bar_->setCurrentIndex(tab);
}

QRect TabStrip::pageRect() const
{
    // The frame starts on the tabs' last pixel row: a hint of 24 gives a top of 23.
    const int top = bar_->sizeHint().height() - 1;
    return QRect(0, top, width(), height() - top);
}

void TabStrip::resizeEvent(QResizeEvent*)
{
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
}

void TabStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = pageRect();
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->sizeHint();
    frame.tabBarRect = QRect(QPoint(0, 0), bar_->sizeHint());
    frame.selectedTabRect = bar_->tabRect(bar_->currentIndex());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

} // namespace kestrim
