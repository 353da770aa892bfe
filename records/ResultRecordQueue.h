#pragma once
// Hand-over of result records to the result statistics: the cycle pushes the record of each
// inspection, the statistics store (or a test) takes them. Thread-safe, because the store reads in
// its own task. The queue is bounded: while the store does not take, records beyond the bound are
// dropped and counted, and each such overflow burst writes one line to the technical log.

#include "records/InspectionRecord.h"

#include <QMutex>
#include <QVector>

namespace mm {

// 8 cameras with 4 detections give 32 records a cycle: the bound covers well over ten minutes of
// a stalled store at a few kilobytes a record.
constexpr int kResultRecordQueueCapacity = 4096;

class ResultRecordQueue {
public:
    explicit ResultRecordQueue(int capacity = kResultRecordQueueCapacity);

    // Appends the record; false when the queue is full and the record was dropped.
    bool push(const InspectionRecord& record);
    // Everything queued so far, oldest first; the queue is empty afterwards.
    QVector<InspectionRecord> takeAll();
    // The oldest max records (fewer when fewer are queued); they leave the queue.
    QVector<InspectionRecord> take(int max);
    int size() const;
    int capacity() const { return m_capacity; }
    // Records dropped because the queue was full, since construction.
    qint64 dropped() const;

private:
    mutable QMutex m_mutex;
    QVector<InspectionRecord> m_records;
    const int m_capacity;
    qint64 m_dropped = 0;
    bool m_overflowing = false;  // inside an overflow burst: its line is already written
};

// The process-wide queue the cycle feeds.
ResultRecordQueue& resultRecordQueue();

}  // namespace mm
