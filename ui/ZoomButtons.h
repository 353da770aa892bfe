#pragma once
// The seven picture buttons that zoom and pan the camera views: enlarge, restore, reduce, up, down,
// left, right. Collapsed, only enlarge shows; the first press on it expands the column, and 30 s
// after the last press on any of them the column collapses again.

#include <QObject>
#include <QTimer>

#include <array>

class QWidget;

namespace mm {

class ColorButton;

class ZoomButtons : public QObject {
    Q_OBJECT
public:
    enum Button { Enlarge, Restore, Reduce, Up, Down, Left, Right, Count };
    static constexpr int kCollapseMs = 30000;

    // The buttons are children of host, placed by place().
    explicit ZoomButtons(QWidget* host);

    ColorButton* button(int which) const { return m_buttons[size_t(which)]; }
    bool expanded() const { return m_expanded; }
    bool hidden() const { return m_hidden; }
    const QTimer& collapseTimer() const { return m_collapse; }

    // x of the column and a factor for the rows (y = 300, 375, ... 750 at factor 1).
    void place(int x, double yFactor);
    void showAll();
    void collapse();
    void hideAll();

signals:
    void pressed(int which);

private:
    void apply();

    std::array<ColorButton*, Count> m_buttons{};
    QTimer m_collapse;
    bool m_expanded = false;
    bool m_hidden = false;
};

}  // namespace mm
