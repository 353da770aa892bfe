/*
 * Spreads one detection's inspections over the caller's thread and a pool, with an atomic counter
 * handing each thread the next station index. While they run, a process-wide message handler
 * stores each message in the list of the station its thread is inspecting. Once all threads are
 * done, the previous handler is restored and the stored messages are replayed station by station.
 */
#include "core/ParallelInspection.h"

#include "core/CameraStation.h"
#include "inspection/Inspector.h"

#include <QSemaphore>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace mm {

namespace {

// One technical message held back from an inspection thread.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

// The messages of the station the current thread is inspecting; none on other threads.
thread_local std::vector<HeldMessage>* t_held = nullptr;

QtMessageHandler g_passOn = nullptr;

void holdingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Fatal messages, and messages from threads that are not inspecting, go straight on.
    if (t_held && type != QtFatalMsg) {
        t_held->push_back({type, context.file, context.line, context.function, context.category, text});
        return;
    }
    if (g_passOn && g_passOn != holdingHandler) g_passOn(type, context, text);
}

}  // namespace

// One thread is left for the caller: with 4 ideal threads, 3 helpers.
ParallelInspection::ParallelInspection() { setHelpers(QThread::idealThreadCount() - 1); }

ParallelInspection::~ParallelInspection() { m_pool.waitForDone(); }

void ParallelInspection::setHelpers(int helpers) {
    m_helpers = std::max(0, helpers);
    // The pool keeps at least one thread; with 0 helpers inspect starts no task.
    m_pool.setMaxThreadCount(std::max(1, m_helpers));
    // The helpers wait for the next detection instead of ending after each one.
    m_pool.setExpiryTimeout(-1);
}

std::vector<bool> ParallelInspection::inspect(const std::vector<CameraStation*>& stations, int d,
                                              const QDateTime& cycleStart, const InspectionSettings& settings) {
    const int n = int(stations.size());
    // char rather than bool: std::vector<bool> packs bits, so threads writing neighbouring
    // verdicts would touch the same byte.
    std::vector<char> ok(static_cast<size_t>(n), 0);
    std::vector<std::vector<HeldMessage>> held(static_cast<size_t>(n));
    std::atomic<int> next{0};
    auto work = [&] {
        for (int c = next++; c < n; c = next++) {
            t_held = &held[size_t(c)];
            ok[size_t(c)] = stations[size_t(c)]->inspectPicture(d, cycleStart, settings) ? 1 : 0;
            t_held = nullptr;
        }
    };
    // No more helpers than stations beyond the caller's own: 3 stations with 7 helpers start 2.
    const int helpers = std::min(m_helpers, n - 1);
    if (helpers <= 0) {
        // Nothing runs beside this thread: nothing to hold back either.
        for (int c = 0; c < n; ++c) ok[size_t(c)] = stations[size_t(c)]->inspectPicture(d, cycleStart, settings) ? 1 : 0;
        return std::vector<bool>(ok.begin(), ok.end());
    }
    g_passOn = qInstallMessageHandler(holdingHandler);
    QSemaphore finished;
    for (int i = 0; i < helpers; ++i)
        m_pool.start([&] {
            work();
            finished.release();
        });
    work();
    // The tasks refer to locals of this call, so it must not return before every helper has
    // released.
    finished.acquire(helpers);
    qInstallMessageHandler(g_passOn);
    for (const std::vector<HeldMessage>& messages : held)
        for (const HeldMessage& m : messages)
            qt_message_output(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
    return std::vector<bool>(ok.begin(), ok.end());
}

}  // namespace mm
