/*
 * Each lock is a function-local static, built on first use and shared process-wide.
 */
#include "service/ProcessLocks.h"

namespace mm {

QMutex& ioLock() {
    static QMutex m;
    return m;
}

QMutex& imageRecordLock() {
    static QMutex m;
    return m;
}

}  // namespace mm
