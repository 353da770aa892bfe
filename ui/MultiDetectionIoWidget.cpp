/*
 * Builds the multi-detection dialog as a grid of eight fixed rows, of which only the first
 * count-index-plus-two are shown, and keeps them in step with editParams(). The constructor reads
 * the saved trigger inputs, cut modes and output assignment into the widgets. Each output toggle
 * reruns applyLimits(), which disables every unchecked box that available() rules out. Changing
 * the count reloads the saved assignment and the visible rows; SlotConfirm writes back only when
 * it accepts.
 */
#include "ui/MultiDetectionIoWidget.h"

#include "params/SystemParams.h"
#include "service/DialogService.h"
#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/ComboBox.h"
#include "ui/StyleSheets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace mm {

MultiDetectionIoWidget::MultiDetectionIoWidget(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("multiDetectionIo"));
    setStyleSheet(baseStyleSheet() + QStringLiteral("QDialog#multiDetectionIo{border:2px solid #BDBDBD;}"
                                                    "QCheckBox{font-size:20px;}"));
    setFixedSize(1800, 950);
    auto* grid = new QGridLayout(this);
    m_count = new ComboBox(this);
    m_count->setObjectName(QStringLiteral("countChoice"));
    m_count->setMinimumSize(200, 44);
    // Item index n-2 stands for n detections, so index 0 is two and index 6 is eight; every count
    // conversion below adds or subtracts this 2.
    for (int n = 2; n <= 8; ++n) m_count->addItem(tz(QStringLiteral("%1次检测").arg(n).toUtf8().constData()));
    grid->addWidget(m_count, 0, 0);
    for (int r = 0; r < kRows; ++r) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(QString::number(r + 1), row));
        auto* trigger = new ComboBox(row);
        trigger->setMinimumSize(180, 44);
        line->addWidget(trigger);
        QVector<QCheckBox*> outs;
        for (int o = 0; o < kOutputs; ++o) {
            auto* check = new QCheckBox(row);
            check->setFocusPolicy(Qt::NoFocus);
            // Every toggle recomputes the enabled state of the whole grid.
            connect(check, &QCheckBox::toggled, this, [this] { applyLimits(); });
            line->addWidget(check);
            outs << check;
        }
        auto* cut = new ComboBox(row);
        cut->addItems({tz("全切"), tz("切自身"), tz("不切")});
        cut->setMinimumSize(140, 44);
        line->addWidget(cut);
        line->addStretch();
        grid->addWidget(row, 1 + r, 0);
        m_triggers << trigger;
        m_cuts << cut;
        m_outputs << outs;
        m_rowWidgets << row;
    }
    m_reset = new ColorButton(tz("复位"));
    m_reset->setFixedSize(150, 60);
    m_confirm = new ColorButton(tz("确定"));
    m_confirm->setFixedSize(150, 60);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_reset);
    buttons->addWidget(m_confirm);
    grid->addLayout(buttons, kRows + 2, 0);
    // The empty grid row between the last detection row and the buttons takes the spare height.
    grid->setRowStretch(kRows + 1, 1);
    connect(m_reset, &QPushButton::clicked, this, &MultiDetectionIoWidget::SlotReset);
    connect(m_confirm, &QPushButton::clicked, this, &MultiDetectionIoWidget::SlotConfirm);

    const SystemParams& p = editParams();
    // Fills the trigger lists before any index is set on them; on this first call every list is
    // empty, so each starts at item 0.
    renameItems();
    // Out-of-range saved counts are clamped: 5 gives index 3, anything above 8 gives index 6
    // (eight detections), anything below 2 gives index 0.
    m_count->setCurrentIndex(std::clamp(p.detectCount - 2, 0, 6));
    for (int r = 0; r < kRows; ++r) {
        m_triggers[r]->setCurrentIndex(std::clamp(p.detectTrigInput[r], 0, m_triggers[r]->count() - 1));
        m_cuts[r]->setCurrentIndex(std::clamp(p.detectCutMode[r], 0, 2));
    }
    loadAssignment();
    showRows();
    // Connected after the initial setup, so the setCurrentIndex above causes no second reload; a
    // later count change discards unsaved checks by reloading the saved assignment.
    connect(m_count, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        loadAssignment();
        showRows();
    });
}

void MultiDetectionIoWidget::renameItems() {
    const SystemParams& p = editParams();
    for (int r = 0; r < kRows; ++r) {
        // Keeps the chosen index across the refill; the blocker stops clear() and the refill from
        // emitting index changes, and an index of -1 on an empty list becomes 0.
        const int keep = m_triggers[r]->currentIndex();
        QSignalBlocker quiet(m_triggers[r]);
        m_triggers[r]->clear();
        // Ten inputs per row, each named by its saved name choice clamped to 0..15; output
        // checkboxes are named the same way, clamped to 0..13.
        for (int i = 0; i < 10; ++i) m_triggers[r]->addItem(TextTable::inputName(std::clamp(p.inputNameChoice[i], 0, 15)));
        m_triggers[r]->setCurrentIndex(std::max(keep, 0));
        for (int o = 0; o < kOutputs; ++o)
            m_outputs[r][o]->setText(TextTable::outputName(std::clamp(p.outputNameChoice[o], 0, 13)));
    }
}

// Boxes of the same row never conflict, so one row may hold several outputs, while no output can
// be checked in two rows. Example: with row 0 holding output 3, row 1 may only use outputs 4..7,
// and row 0 may still add any output while no other row has a check.
bool MultiDetectionIoWidget::available(const QVector<QVector<bool>>& checked, int row, int output) {
    for (int i = 0; i < checked.size(); ++i) {
        if (i == row) continue;
        for (int j = 0; j < checked[i].size(); ++j) {
            if (!checked[i][j]) continue;
            if (i > row && output >= j) return false;
            if (i < row && output <= j) return false;
        }
    }
    return true;
}

QVector<QVector<bool>> MultiDetectionIoWidget::checks() const {
    // Only the visible rows, count index plus 2, so hidden rows' checks are left out of both the
    // limits and the saved result.
    const int rows = m_count->currentIndex() + 2;
    QVector<QVector<bool>> out(rows, QVector<bool>(kOutputs, false));
    for (int r = 0; r < rows; ++r)
        for (int o = 0; o < kOutputs; ++o) out[r][o] = m_outputs[r][o]->isChecked();
    return out;
}

void MultiDetectionIoWidget::applyLimits() {
    const QVector<QVector<bool>> c = checks();
    for (int r = 0; r < c.size(); ++r)
        for (int o = 0; o < kOutputs; ++o)
            m_outputs[r][o]->setEnabled(m_outputs[r][o]->isChecked() || available(c, r, o));
}

void MultiDetectionIoWidget::showRows() {
    const int rows = m_count->currentIndex() + 2;
    for (int r = 0; r < kRows; ++r) m_rowWidgets[r]->setVisible(r < rows);
}

void MultiDetectionIoWidget::loadAssignment() {
    const int rows = m_count->currentIndex() + 2;
    // Unchecks every row, hidden ones too, with signals blocked so applyLimits runs once at the
    // end instead of once per box.
    for (auto& row : m_outputs)
        for (QCheckBox* c : row) {
            QSignalBlocker quiet(c);
            c->setChecked(false);
        }
    for (int o = 0; o < kOutputs; ++o) {
        // outputDetect[o] names the row owning output o; -1 or a row beyond the current count
        // leaves the output unchecked.
        const int d = editParams().outputDetect[o];
        if (d >= 0 && d < rows) {
            QSignalBlocker quiet(m_outputs[d][o]);
            m_outputs[d][o]->setChecked(true);
        }
    }
    applyLimits();
}

void MultiDetectionIoWidget::SlotReset() {
    // Clears hidden rows too; nothing reaches editParams until SlotConfirm.
    for (auto& row : m_outputs)
        for (QCheckBox* c : row) {
            QSignalBlocker quiet(c);
            c->setChecked(false);
        }
    applyLimits();
}

bool MultiDetectionIoWidget::SlotConfirm() {
    const QVector<QVector<bool>> c = checks();
    // c holds at least two rows because the count starts at 2, so last() is the final visible
    // detection.
    if (!c.last().contains(true)) {
        dialogs().note(tz("最后一次检测未选择！"));
        return false;
    }
    SystemParams& p = editParams();
    p.detectCount = int(c.size());
    // Trigger input and cut mode are saved for all eight rows, hidden ones included.
    for (int r = 0; r < kRows; ++r) {
        p.detectTrigInput[r] = m_triggers[r]->currentIndex();
        p.detectCutMode[r] = m_cuts[r]->currentIndex();
    }
    // Each output is stored as the row that checks it, or -1 when none does; if two rows checked
    // it, the later row would win.
    for (int o = 0; o < kOutputs; ++o) {
        p.outputDetect[o] = -1;
        for (int r = 0; r < c.size(); ++r)
            if (c[r][o]) p.outputDetect[o] = r;
    }
    // Only this path closes the dialog; a refusal leaves it open with the edits in place.
    accept();
    return true;
}

}  // namespace mm
