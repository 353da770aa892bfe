#pragma once
// The red bar above the bottom bar that says, one line each, the faults the operator must know
// about while they last (IO board not answering, pictures not written, a camera's picture size
// changed, a template that cannot be used, a re-check that could not run). Hidden when there is
// none; shown in every screen mode, the alarm's NG review included.

#include <QLabel>

namespace mm {

class OperatorFaults;

class FaultBar : public QLabel {
    Q_OBJECT
public:
    explicit FaultBar(const OperatorFaults* faults, QWidget* parent = nullptr);

public slots:
    void refresh();

private:
    const OperatorFaults* m_faults;
};

}  // namespace mm
