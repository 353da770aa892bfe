#pragma once
// A driver the tests steer: what enumerate finds, whether open succeeds, blocks or throws, and
// frames pushed in as an SDK callback would. Blocking calls wait on a gate the test opens.

#include "cameras/CameraInterface.h"

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace mmtest {

// Eight remembered serial numbers that are all unset ("0").
inline QStringList noSerials() {
    QStringList out;
    for (int i = 0; i < 8; ++i) out << QStringLiteral("0");
    return out;
}


// Opened by the test to let blocked driver calls return.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

enum class Fault { None, Fails, Blocks, Throws };

struct FakeBehaviour {
    QList<mm::CameraInfo> devices;  // what enumerate finds
    QStringList openFaults;         // serial numbers whose open fails
    QStringList openBlocks;         // serial numbers whose open blocks on the gate
    QStringList openThrows;
    std::atomic<Fault> fetch{Fault::None};  // changed by the test while a driver call runs
    bool connected = true;          // what isConnected answers
    bool reconnectOk = false;
    int kind = 1;
    Gate* gate = nullptr;
    QStringList calls;              // operations seen, in order
    std::mutex callMutex;
    void seen(const QString& what) {
        std::lock_guard<std::mutex> lock(callMutex);
        calls.append(what);
    }
};

inline mm::CameraInfo fakeInfo(const char* serial, int index = 0, const char* iid = "hikcamera_IID") {
    mm::CameraInfo info;
    info.index = index;
    info.iid = QString::fromLatin1(iid);
    info.setSerialNumber(serial);
    return info;
}

class FakeCamera : public mm::CameraInterface {
public:
    FakeCamera(FakeBehaviour* b, const QString& iidText, const mm::CameraInfo& info = mm::CameraInfo())
        : m_b(b), m_iid(iidText) {
        m_info = info;
    }

    bool open() override {
        const QString s = m_info.serialText();
        m_b->seen("open " + s);
        if (m_b->openBlocks.contains(s) && m_b->gate) m_b->gate->wait();
        if (m_b->openThrows.contains(s)) throw std::runtime_error("driver exploded in open");
        if (m_b->openFaults.contains(s)) return false;
        allocateFrame(8, 4, m_colorMode);
        m_connected = 1;
        return true;
    }
    void close() override { m_b->seen("close"); }
    bool startGrab() override {
        m_b->seen("startGrab");
        return true;
    }
    void stopGrab() override { m_b->seen("stopGrab"); }
    void release() override { m_b->seen("release"); }
    bool reconnect() override {
        m_b->seen("reconnect");
        if (m_b->reconnectOk) m_b->connected = true;
        return m_b->reconnectOk;
    }
    QJsonObject autoExposure(bool) override { return {}; }
    void setExposure(int v) override { m_b->seen(QStringLiteral("setExposure %1").arg(v)); }
    void setGain(int v) override { m_b->seen(QStringLiteral("setGain %1").arg(v)); }
    void setSharpness(int v) override { m_b->seen(QStringLiteral("setSharpness %1").arg(v)); }
    void setContrast(int v) override { m_b->seen(QStringLiteral("setContrast %1").arg(v)); }
    void setGamma(int v) override { m_b->seen(QStringLiteral("setGamma %1").arg(v)); }
    void spare() override {}
    void setWideDynamicRange(bool on) override { m_b->seen(QStringLiteral("setWideDynamicRange %1").arg(on)); }
    void onceWhiteBalance() override {}
    void setAutoExposure(bool on) override { m_b->seen(QStringLiteral("setAutoExposure %1").arg(on)); }
    void setColorMode(bool on) override {
        m_b->seen(QStringLiteral("setColorMode %1").arg(on));
        setFrameLength(m_width, m_height, on);
    }
    void setDisplayWindow(QWidget*) override {}
    void setMirror(bool h, bool v) override { m_b->seen(QStringLiteral("setMirror %1 %2").arg(h).arg(v)); }
    void setCaptureSpeed(int v) override { m_b->seen(QStringLiteral("setCaptureSpeed %1").arg(v)); }
    void setParam(const QVariant&, int) override {}
    void getParam(const QVariant&, QVariant*, int) override {}
    bool takeFrameCount(int* frames) override { return countFramesSinceLastTake(frames); }
    void setExternalTrigger(bool on) override { m_b->seen(QStringLiteral("setExternalTrigger %1").arg(on)); }
    void simulateTrigger() override {}
    void imageSize(int* w, int* h) override {
        *w = m_width;
        *h = m_height;
    }
    QString iid() override { return m_iid; }
    QString serialNumber() override { return m_info.serialText(); }
    bool fetchImage(uint8_t* destination) override {
        if (m_b->fetch == Fault::Blocks && m_b->gate) m_b->gate->wait();
        if (m_b->fetch == Fault::Throws) throw std::runtime_error("driver exploded in fetchImage");
        return handOverFrame(destination);
    }
    void loadDefaults(mm::SystemParams*, int) override {}
    QList<mm::CameraInfo> enumerate() override { return m_b->devices; }
    int deviceCount() override { return m_b->devices.size(); }
    mm::CameraInterface* createCamera(const mm::CameraInfo& info) override {
        return new FakeCamera(m_b, m_iid, info);
    }
    int cameraKind() override { return m_b->kind; }
    bool isConnected() override { return m_b->connected; }

    // The SDK callback: one frame of the current size filled with value.
    void push(uint8_t value) {
        std::vector<uint8_t> frame(frameByteLength(), value);
        deliverFrame(frame.data(), frame.size());
    }
    void pushBytes(const std::vector<uint8_t>& frame) { deliverFrame(frame.data(), frame.size()); }

private:
    FakeBehaviour* m_b;
    QString m_iid;
};

}  // namespace mmtest
