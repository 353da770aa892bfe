#pragma once
// The 100 ms refresh task: repaints the bottom-bar status text and the visible camera panels.

#include <QObject>
#include <QTimer>

namespace mm {

class TaskManager : public QObject {
    Q_OBJECT
public:
    explicit TaskManager(QObject* parent = nullptr);
    void start(int intervalMs = 100) { m_timer.start(intervalMs); }
    int passes() const { return m_passes; }

public slots:
    void SlotLoopShowTask();

private:
    QTimer m_timer;
    int m_passes = 0;
};

}  // namespace mm
