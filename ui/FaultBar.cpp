/*
 * Shows the lines from OperatorFaults as a wrapped red label, refreshing on its changed signal and
 * hiding itself whenever the list is empty.
 */
#include "ui/FaultBar.h"

#include "core/OperatorFaults.h"

namespace mm {

FaultBar::FaultBar(const OperatorFaults* faults, QWidget* parent) : QLabel(parent), m_faults(faults) {
    setObjectName(QStringLiteral("pLabFaults"));
    // Plain text, so fault text is never read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStyleSheet(QStringLiteral(
        "QLabel#pLabFaults{color:white;background-color:#F44336;font-size:22px;font-weight:bold;padding:4px 10px;}"));
    if (m_faults) connect(m_faults, &OperatorFaults::changed, this, &FaultBar::refresh);
    refresh();
}

void FaultBar::refresh() {
    // Without a fault source the list is empty, and the bar stays hidden.
    const QStringList lines = m_faults ? m_faults->lines() : QStringList();
    setText(lines.join(QLatin1Char('\n')));
    setVisible(!lines.isEmpty());
}

}  // namespace mm
