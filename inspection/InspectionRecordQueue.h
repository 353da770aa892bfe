#pragma once
// Hand-over of inspection records to the result statistics: the inspection pushes, the
// statistics store (or a test) takes them. Thread-safe, because the store reads in its own task.

#include "inspection/InspectionResult.h"

#include <QMutex>
#include <QVector>

namespace mm {

class InspectionRecordQueue {
public:
    void push(const InspectionRecord& record);
    // Everything queued so far, oldest first; the queue is empty afterwards.
    QVector<InspectionRecord> takeAll();
    int size() const;

private:
    mutable QMutex m_mutex;
    QVector<InspectionRecord> m_records;
};

// The process-wide queue the cycle's inspections feed.
InspectionRecordQueue& inspectionRecordQueue();

}  // namespace mm
