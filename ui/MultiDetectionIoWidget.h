#pragma once
// The multi-detection IO screen: the number of detections (2..8), and per detection its trigger
// input (by the custom input names), its outputs and its cut mode. Outputs are assigned in
// increasing order along the detections. "复位" clears every output; "确定" refuses a last
// detection without an output and otherwise writes everything into editParams().

#include <QDialog>
#include <QVector>

class QCheckBox;
class QPushButton;

namespace mm {

class ComboBox;

class MultiDetectionIoWidget : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRows = 8;
    static constexpr int kOutputs = 8;

    explicit MultiDetectionIoWidget(QWidget* parent = nullptr);

    // Whether output o may be checked in row r, given the checked outputs (row, output) of all
    // rows: a check (i, j) keeps outputs j and above from the rows before i and outputs j and
    // below from the rows after i.
    static bool available(const QVector<QVector<bool>>& checked, int row, int output);

    ComboBox* countChoice() const { return m_count; }
    ComboBox* trigger(int row) const { return m_triggers[row]; }
    ComboBox* cutMode(int row) const { return m_cuts[row]; }
    QCheckBox* output(int row, int o) const { return m_outputs[row][o]; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* confirmButton() const { return m_confirm; }
    // The custom names may have changed (the IO name screen).
    void renameItems();

public slots:
    void SlotReset();
    bool SlotConfirm();

private:
    void applyLimits();
    void showRows();
    void loadAssignment();
    QVector<QVector<bool>> checks() const;

    ComboBox* m_count;
    QVector<ComboBox*> m_triggers;
    QVector<ComboBox*> m_cuts;
    QVector<QVector<QCheckBox*>> m_outputs;
    QVector<QWidget*> m_rowWidgets;
    QPushButton* m_reset;
    QPushButton* m_confirm;
};

}  // namespace mm
