#pragma once

#include <QStringList>
#include <QWidget>

class QTabBar;

namespace kestrim {

/// A strip of tabs over a framed page area that holds no pages of its own:
/// the widgets shown for a tab lie in front of it, placed by the owner.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(const QStringList& captions, QWidget* parent = nullptr);

    /// 0-based, as the tab bar counts its tabs.
    int selectedTab() const;
    void selectTab(int tab);
    /// The tab bar itself, for tests that click a tab.
    QTabBar* tabBar() const { return bar_; }
    /// The page area, in the strip's own coordinates.
    QRect pageRect() const;

signals:
    /// The user selected a tab; `tab` is 0-based.
    void tabSelected(int tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabBar* bar_;
};

} // namespace kestrim
