#pragma once
// Runs the calls into one driver object (a camera or a camera family) on a thread of its own and
// waits for each with a time limit, so that a driver that blocks or throws cannot hang or crash
// the caller. A call that overruns leaves the driver "hung": further calls answer at once with
// their failure value until it returns. A call that threw or overran marks the driver faulted
// until the owner clears the fault (after a successful open or reconnect).
//
// Results come back by value through memory the call itself owns, so a late answer from a hung
// driver never writes into memory the caller has moved on from.
//
// Because the calls run on that thread, a driver must not rely on the caller's thread or event
// loop (no QTimer started inside open); its frames come from its own SDK thread anyway.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mm {

class GuardedCall {
public:
    // The classes of call, each with its own time limit.
    enum class Limit { Open, Control, Frame };
    struct Timeouts {
        int openMs = 10000;    // open, reconnect, enumerate, createCamera, loading defaults
        int controlMs = 3000;  // grabbing, settings, queries
        int frameMs = 1000;    // fetchImage, takeFrameCount, isConnected
    };
    static Timeouts& timeouts();
    static int milliseconds(Limit limit);

    // Takes ownership of the object. It is destroyed with the GuardedCall, or, when a call of it
    // is still running then, by the worker once that call has returned.
    GuardedCall(std::shared_ptr<void> object, const QString& name);
    ~GuardedCall();
    GuardedCall(const GuardedCall&) = delete;
    GuardedCall& operator=(const GuardedCall&) = delete;

    // Runs fn on the worker and returns its result; fallback when the driver is still inside an
    // overrunning call, overruns now, or throws.
    template <class R, class F>
    R run(const QByteArray& what, Limit limit, R fallback, F fn) {
        auto result = std::make_shared<std::optional<R>>();
        if (!runJob(what, limit, [result, fn = std::move(fn)]() mutable { result->emplace(fn()); })) return fallback;
        return std::move(**result);
    }

    // True while an overrunning call has not returned yet.
    bool hung() const;
    bool faulted() const;
    void clearFault();
    // The name the log lines give the driver.
    void setName(const QString& name);

private:
    struct Worker;
    // True when the job ran to its end within the limit without throwing.
    bool runJob(const QByteArray& what, Limit limit, std::function<void()> job);

    std::shared_ptr<Worker> m_worker;
};

}  // namespace mm
