/*
 * Runs each job of one driver object on a detached worker thread and makes the caller wait with a
 * time limit. runJob hands a job to the Worker under its mutex, sets busy and waits on the
 * condition variable until busy clears or the limit runs out. Worker::loop takes one job at a
 * time, runs it unlocked and clears busy. The thread holds its own shared_ptr to the Worker, so
 * the Worker's state and the driver object outlive the GuardedCall while a call still runs. The
 * destructor asks the loop to quit and takes the object back only once the loop has exited.
 */
#include "cameras/GuardedCall.h"

#include <QDebug>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace mm {

struct GuardedCall::Worker {
    std::mutex m;
    std::condition_variable cv;
    std::function<void()> job;
    bool jobReady = false;
    // busy stays true from runJob's hand-over until the job has returned, which is what hung()
    // reports.
    bool busy = false;
    bool quit = false;
    bool exited = false;
    // Set when runJob stopped waiting, so the late return gets logged.
    bool overran = false;
    // Atomic because faulted() and clearFault() use it without taking m.
    std::atomic<bool> faulted{false};
    std::shared_ptr<void> object;
    QString name;

    // self keeps the Worker alive as long as the thread runs, even after the GuardedCall is gone.
    static void loop(std::shared_ptr<Worker> self) {
        Worker& w = *self;
        std::unique_lock<std::mutex> lock(w.m);
        for (;;) {
            w.cv.wait(lock, [&] { return w.jobReady || w.quit; });
            // quit ends the loop only when no job is pending, so a job already handed over still
            // runs.
            if (!w.jobReady) break;
            std::function<void()> job = std::move(w.job);
            w.jobReady = false;
            // The lock is released during the job so the caller's wait_for can time out and hung()
            // can read busy meanwhile.
            lock.unlock();
            job();
            job = nullptr;  // what the job holds goes before the caller is told
            lock.lock();
            w.busy = false;
            if (w.overran) qWarning() << "camera" << w.name << ": the overrunning driver call returned";
            w.cv.notify_all();
        }
        w.exited = true;
        w.cv.notify_all();
    }
};

GuardedCall::Timeouts& GuardedCall::timeouts() {
    static Timeouts t;
    return t;
}

int GuardedCall::milliseconds(Limit limit) {
    switch (limit) {
    case Limit::Open: return timeouts().openMs;
    case Limit::Frame: return timeouts().frameMs;
    // Control also answers any value outside the enum.
    case Limit::Control: break;
    }
    return timeouts().controlMs;
}

GuardedCall::GuardedCall(std::shared_ptr<void> object, const QString& name) : m_worker(std::make_shared<Worker>()) {
    m_worker->object = std::move(object);
    m_worker->name = name;
    std::thread(&Worker::loop, m_worker).detach();
}

GuardedCall::~GuardedCall() {
    Worker& w = *m_worker;
    std::shared_ptr<void> object;
    {
        std::unique_lock<std::mutex> lock(w.m);
        w.quit = true;
        w.cv.notify_all();
        // Only when the loop has exited within controlMs is the object moved out, to be destroyed
        // at the end of this destructor. Otherwise it stays in the Worker and goes with the
        // thread's last shared_ptr.
        if (w.cv.wait_for(lock, std::chrono::milliseconds(timeouts().controlMs), [&] { return w.exited; }))
            object = std::move(w.object);
    }
    if (!object)
        qCritical() << "camera" << w.name << ": its driver is still blocked in a call; left behind at exit";
    // object goes here, on the owner's thread, when the worker has finished.
}

bool GuardedCall::hung() const {
    std::lock_guard<std::mutex> lock(m_worker->m);
    return m_worker->busy;
}

bool GuardedCall::faulted() const { return m_worker->faulted.load(); }

void GuardedCall::clearFault() { m_worker->faulted = false; }

void GuardedCall::setName(const QString& name) {
    std::lock_guard<std::mutex> lock(m_worker->m);
    m_worker->name = name;
}

bool GuardedCall::runJob(const QByteArray& what, Limit limit, std::function<void()> job) {
    Worker& w = *m_worker;
    std::unique_lock<std::mutex> lock(w.m);
    // A call while the previous one still runs, or after the loop exited or the object was taken,
    // fails at once without being queued.
    if (w.busy || w.exited || !w.object) return false;  // still inside an overrunning call
    w.overran = false;
    // completed is shared so that a job finishing after the caller returned writes into it rather
    // than into this stack frame.
    auto completed = std::make_shared<bool>(false);
    w.job = [job = std::move(job), completed, what, name = w.name]() {
        try {
            job();
            *completed = true;
        } catch (const std::exception& e) {
            qCritical() << "camera" << name << ":" << what.constData() << "failed:" << e.what();
        } catch (...) {
            qCritical() << "camera" << name << ":" << what.constData() << "failed with an unknown exception";
        }
    };
    w.jobReady = true;
    w.busy = true;
    w.cv.notify_all();
    const int ms = milliseconds(limit);
    if (!w.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !w.busy; })) {
        w.overran = true;
        w.faulted = true;
        qCritical() << "camera" << w.name << ":" << what.constData() << "did not return within" << ms
                    << "ms; the camera counts as lost until it answers again";
        return false;
    }
    // A job that returned in time but threw leaves completed false: the driver is marked faulted
    // and false is returned.
    if (!*completed) w.faulted = true;
    return *completed;
}

}  // namespace mm
