/*
 * Collects inspection records under one mutex: push appends, takeAll swaps the whole vector out so
 * the lock covers only the swap, and size reads the count.
 */
#include "inspection/InspectionRecordQueue.h"

#include <QMutexLocker>

namespace mm {

void InspectionRecordQueue::push(const InspectionRecord& record) {
    QMutexLocker lock(&m_mutex);
    m_records.push_back(record);
}

QVector<InspectionRecord> InspectionRecordQueue::takeAll() {
    QMutexLocker lock(&m_mutex);
    QVector<InspectionRecord> out;
    out.swap(m_records);
    return out;
}

int InspectionRecordQueue::size() const {
    QMutexLocker lock(&m_mutex);
    return m_records.size();
}

InspectionRecordQueue& inspectionRecordQueue() {
    static InspectionRecordQueue queue;
    return queue;
}

}  // namespace mm
