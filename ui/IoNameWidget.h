#pragma once
// The custom IO name screen: for inputs 1..10 a choice of the 16 input names, for outputs 1..10
// a choice of the 14 output names, preset from editParams(); "确定" writes the choices back.

#include <QDialog>
#include <QVector>

class QPushButton;

namespace mm {

class ComboBox;

class IoNameWidget : public QDialog {
    Q_OBJECT
public:
    explicit IoNameWidget(QWidget* parent = nullptr);

    ComboBox* inputChoice(int i) const { return m_inputs[i]; }
    ComboBox* outputChoice(int o) const { return m_outputs[o]; }
    QPushButton* confirmButton() const { return m_confirm; }

public slots:
    void SlotConfirm();

private:
    QVector<ComboBox*> m_inputs;
    QVector<ComboBox*> m_outputs;
    QPushButton* m_confirm;
};

}  // namespace mm
