#pragma once
// The framed dialog of the touch screen: a 60-pixel title bar that drags the dialog, a content
// area and a bottom bar with one "确定" button that calls acceptDialog; no cancel button. A press
// outside the edit fields closes an open keypad.

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace mm {

class CComp_DialogFrame : public QDialog {
    Q_OBJECT
public:
    CComp_DialogFrame(const QString& title, QWidget* parent = nullptr);

    QWidget* contentWgt() const { return m_content; }
    QPushButton* okButton() const { return m_ok; }
    QHBoxLayout* bottomBar() const { return m_bottom; }

public slots:
    virtual void acceptDialog();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Closes the keypads if one is open.
    static void closeKeypads();

private:
    QWidget* m_titleBar;
    QLabel* m_title;
    QWidget* m_content;
    QHBoxLayout* m_bottom;
    QPushButton* m_ok;
    QPoint m_dragFrom;
    bool m_dragging = false;
};

}  // namespace mm
