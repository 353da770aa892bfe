#pragma once
// A warning of 750 x 370 without a title bar, centred on the screen: the word-wrapped message and
// one "确定" button (the touch-calibration hint).

#include <QDialog>

class QLabel;

namespace mm {

class ColorButton;

class WarnBox : public QDialog {
    Q_OBJECT
public:
    explicit WarnBox(const QString& message, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    ColorButton* confirmButton() const { return m_confirm; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_label;
    ColorButton* m_confirm;
};

}  // namespace mm
