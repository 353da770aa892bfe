#pragma once
// Offline judging of one image file for a service check: the work folder's settings, regions,
// templates and ignore-point map of one camera and detection, the same inspection as the running
// monitor, and the outcome as a JSON object. The work folder is only read.

#include <QJsonObject>
#include <QString>

namespace mm {

struct JudgeRequest {
    QString workdir;
    QString imagePath;
    int camera = 1;     // 1-based, as the screens show it
    int detection = 1;  // 1-based
};

// The outcome: "verdict" ("OK" or "NG"), "regions" (index, function, params, rect, judged,
// value, ok, alarmRects) and "records" (the "REG RUN ERROR" sentences). On bad input the object
// holds "error" with the reason instead.
QJsonObject judgeImage(const JudgeRequest& request);

}  // namespace mm
