#pragma once
// The question and note box of the touch screen: 600 x 420 without a frame, the word-wrapped
// text and large buttons; kind 2 asks (OK and cancel), kind 1 tells (OK only). exec() gives 1
// for OK.

#include <QDialog>

class QLabel;
class QPushButton;

namespace mm {

class tipbox : public QDialog {
    Q_OBJECT
public:
    enum Kind { Note = 1, Question = 2 };
    tipbox(const QString& text, Kind kind, QWidget* parent = nullptr);

    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString text() const;
    // The button Enter presses.
    void setDefaultOk(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_text;
    QPushButton* m_ok;
    QPushButton* m_cancel = nullptr;
};

}  // namespace mm
