#pragma once
// The two process-wide mutexes: the IO link's word exchange and the image-record slot table.

#include <QMutex>

namespace mm {

QMutex& ioLock();
QMutex& imageRecordLock();

}  // namespace mm
