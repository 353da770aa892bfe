/*
 * A mutex-guarded vector: push appends while under the bound, and takeAll and take remove from the
 * front, oldest first. m_overflowing marks a run of rejected pushes so that only the first one
 * writes a warning; it is cleared only when a take empties the queue. m_dropped only ever grows.
 */
#include "records/ResultRecordQueue.h"

#include <QMutexLocker>
#include <QtGlobal>
#include <algorithm>

namespace mm {

// A capacity below 1 becomes 1, so push can always succeed on an empty queue.
ResultRecordQueue::ResultRecordQueue(int capacity) : m_capacity(std::max(capacity, 1)) {}

bool ResultRecordQueue::push(const InspectionRecord& record) {
    QMutexLocker lock(&m_mutex);
    if (m_records.size() >= m_capacity) {
        ++m_dropped;
        if (!m_overflowing) {
            m_overflowing = true;
            qWarning("Result records: queue full with %d records (camera %d detection %d); "
                     "records are dropped and counted until the statistics take them",
                     m_capacity, record.camera, record.detection);
        }
        return false;
    }
    m_records.push_back(record);
    return true;
}

QVector<InspectionRecord> ResultRecordQueue::takeAll() {
    QMutexLocker lock(&m_mutex);
    QVector<InspectionRecord> out;
    out.swap(m_records);
    m_overflowing = false;
    return out;
}

QVector<InspectionRecord> ResultRecordQueue::take(int max) {
    QMutexLocker lock(&m_mutex);
    if (max >= m_records.size()) {
        QVector<InspectionRecord> out;
        out.swap(m_records);
        m_overflowing = false;
        return out;
    }
    // A partial take leaves m_overflowing set, so a burst that continues afterwards writes no new
    // line.
    if (max <= 0) return {};
    QVector<InspectionRecord> out(m_records.begin(), m_records.begin() + max);
    m_records.erase(m_records.begin(), m_records.begin() + max);
    return out;
}

int ResultRecordQueue::size() const {
    QMutexLocker lock(&m_mutex);
    return m_records.size();
}

qint64 ResultRecordQueue::dropped() const {
    QMutexLocker lock(&m_mutex);
    return m_dropped;
}

ResultRecordQueue& resultRecordQueue() {
    static ResultRecordQueue queue;
    return queue;
}

}  // namespace mm
