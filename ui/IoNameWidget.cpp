/*
 * A fixed-size frameless dialog with one row per IO point: the label and name choice of input k,
 * then those of output k. Each choice is preset from editParams and clamped into its list. Nothing
 * is written until SlotConfirm copies all twenty indexes back and accepts; closing the dialog any
 * other way leaves the parameters as they were.
 */
#include "ui/IoNameWidget.h"

#include "params/SystemParams.h"
#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/ComboBox.h"
#include "ui/StyleSheets.h"

#include <QGridLayout>
#include <QLabel>

namespace mm {

IoNameWidget::IoNameWidget(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("ioNameWidget"));
    setStyleSheet(baseStyleSheet() + QStringLiteral("QDialog#ioNameWidget{border:2px solid #BDBDBD;}"));
    setFixedSize(1200, 900);
    auto* grid = new QGridLayout(this);
    const SystemParams& p = editParams();
    for (int k = 0; k < 10; ++k) {
        grid->addWidget(new QLabel(QStringLiteral("I%1").arg(k + 1), this), k, 0);
        auto* in = new ComboBox(this);
        in->setMinimumSize(260, 50);
        for (int n = 0; n < TextTable::inputNameCount(); ++n) in->addItem(TextTable::inputName(n));
        // Clamping keeps an out-of-range stored choice from leaving the combo blank; with 16 names
        // a stored 20 shows as 15 and a negative value as 0.
        in->setCurrentIndex(std::clamp(p.inputNameChoice[k], 0, std::max(0, in->count() - 1)));
        grid->addWidget(in, k, 1);
        m_inputs << in;
        grid->addWidget(new QLabel(QStringLiteral("O%1").arg(k + 1), this), k, 2);
        auto* out = new ComboBox(this);
        out->setMinimumSize(260, 50);
        for (int n = 0; n < TextTable::outputNameCount(); ++n) out->addItem(TextTable::outputName(n));
        out->setCurrentIndex(std::clamp(p.outputNameChoice[k], 0, std::max(0, out->count() - 1)));
        grid->addWidget(out, k, 3);
        m_outputs << out;
    }
    // Made without a parent; adding it to the grid below gives it the dialog as parent.
    m_confirm = new ColorButton(tz("确定"));
    m_confirm->setFixedSize(150, 60);
    grid->addWidget(m_confirm, 10, 3, Qt::AlignRight);
    connect(m_confirm, &QPushButton::clicked, this, &IoNameWidget::SlotConfirm);
}

void IoNameWidget::SlotConfirm() {
    SystemParams& p = editParams();
    for (int k = 0; k < 10; ++k) {
        p.inputNameChoice[k] = m_inputs[k]->currentIndex();
        p.outputNameChoice[k] = m_outputs[k]->currentIndex();
    }
    // accept closes the dialog with the Accepted result, so the caller can tell a confirm from a
    // cancel.
    accept();
}

}  // namespace mm
