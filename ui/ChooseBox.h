#pragma once
// A yes/no box of a given size without a title bar, centred on the screen: the message painted in
// large red letters over the background picture inside a white frame, "是" accepts, "否" rejects.
// The touch-point-count chooser and the date-time setter build on it.

#include <QDialog>
#include <QPixmap>

namespace mm {

class ColorButton;

class ChooseBox : public QDialog {
    Q_OBJECT
public:
    ChooseBox(int width, int height, const QString& message, QWidget* parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString& message);
    ColorButton* yesButton() const { return m_yes; }
    ColorButton* noButton() const { return m_no; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString m_message;
    QPixmap m_background;
    ColorButton* m_yes;
    ColorButton* m_no;
};

// Centres a top-level box on the screen its parent is on (the primary screen without a parent).
void centreOnScreen(QWidget* box);

}  // namespace mm
