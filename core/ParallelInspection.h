#pragma once
// Runs the inspections of one detection of several cameras at once: the GUI thread takes part and
// a small pool of its own supplies the other cores. Each station's inspection touches only that
// station; the technical messages the inspections log are held per station and passed on in
// camera order once all are done, so the log reads as if the cameras had been judged one after
// the other. Everything else that follows a judgement (records, outputs, signals) stays with the
// caller, which handles the cameras in order.

#include <QDateTime>
#include <QThreadPool>

#include <vector>

namespace mm {

class CameraStation;
struct InspectionSettings;

class ParallelInspection {
public:
    ParallelInspection();
    ~ParallelInspection();

    // Threads besides the caller's (0: every inspection on the caller's thread).
    int helpers() const { return m_helpers; }
    void setHelpers(int helpers);

    // inspectPicture(d) of every station, between their beginJudge and endJudge; the verdicts in
    // station order.
    std::vector<bool> inspect(const std::vector<CameraStation*>& stations, int d, const QDateTime& cycleStart,
                              const InspectionSettings& settings);

private:
    QThreadPool m_pool;
    int m_helpers = 0;
};

}  // namespace mm
