#pragma once
// A driver the tests steer: what its family finds, whether open succeeds, blocks or throws, and
// frames pushed in as an SDK callback would. Blocking calls wait on a gate the test opens. Its
// settings are features that record what they were set to.

#include "cameras/CameraFamily.h"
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
    bool enumerateBlocks = false;   // enumerate blocks on the gate
    QVariantMap reapplied;          // what the last LoadDefaults was asked to apply again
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
    FakeCamera(FakeBehaviour* b, const QString& iidText, const mm::CameraInfo& info = mm::CameraInfo()) : m_b(b) {
        m_info = info;
        m_info.iid = iidText;
        namespace F = mm::CameraFeatures;
        auto record = [b](const char* name) {
            return [b, name](const QVariant& v) {
                b->seen(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(v.toInt()));
                return true;
            };
        };
        m_features.addInteger(F::Exposure, F::kExposureMinMs, F::kExposureMaxMs, 10, record(F::Exposure));
        m_features.addInteger(F::Gain, 0, F::kGainMax, 0, record(F::Gain));
        m_features.addInteger(F::Sharpness, 0, F::kSharpnessMax, 0, record(F::Sharpness));
        m_features.addInteger(F::Contrast, 0, F::kContrastMax, 0, record(F::Contrast));
        m_features.addInteger(F::Gamma, 0, F::kGammaMax, 0, record(F::Gamma));
        m_features.addBoolean(F::WideDynamicRange, false, record(F::WideDynamicRange));
        m_features.addBoolean(F::AutoExposure, false, record(F::AutoExposure));
        m_features.addBoolean(F::MirrorHorizontal, false, record(F::MirrorHorizontal));
        m_features.addBoolean(F::MirrorVertical, false, record(F::MirrorVertical));
        m_features.addInteger(F::CaptureSpeed, 0, F::kCaptureSpeedMax, 0, record(F::CaptureSpeed));
        m_features.addBoolean(F::ExternalTrigger, false, record(F::ExternalTrigger));
        // A device that reports its own settings: its defaults, and what its automatic exposure chose.
        m_features.addCommand(F::LoadDefaults, [this, b](const QVariant& reapply) {
            b->seen(QStringLiteral("LoadDefaults"));
            const QVariantMap m = reapply.toMap();
            b->reapplied = m;
            m_features.store(F::Exposure, 40);
            m_features.store(F::Gain, 12);
            m_features.store(F::Gamma, 100);
            m_features.store(F::CaptureSpeed, m.value(F::CaptureSpeed).toInt());
            return true;
        });
        m_features.addBoolean(F::AutoExposureRunning, false, [this, b](const QVariant& on) {
            b->seen(QStringLiteral("AutoExposureRunning %1").arg(on.toInt()));
            if (!on.toBool()) {
                m_features.store(F::Exposure, 25);
                m_features.store(F::Gain, 7);
            }
            return true;
        });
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
    void setColorMode(bool on) override {
        m_b->seen(QStringLiteral("setColorMode %1").arg(on));
        setFrameLength(m_width, m_height, on);
    }
    bool fetchImage(uint8_t* destination) override {
        if (m_b->fetch == Fault::Blocks && m_b->gate) m_b->gate->wait();
        if (m_b->fetch == Fault::Throws) throw std::runtime_error("driver exploded in fetchImage");
        return handOverFrame(destination);
    }
    int cameraKind() override { return m_b->kind; }
    bool isConnected() override { return m_b->connected; }
    QString serialNumber() override { return m_serialOverride.isEmpty() ? m_info.serialText() : m_serialOverride; }

    // The SDK callback: one frame of the current size filled with value.
    void push(uint8_t value) {
        std::vector<uint8_t> frame(frameByteLength(), value);
        deliverFrame(frame.data(), frame.size());
    }
    void pushBytes(const std::vector<uint8_t>& frame) { deliverFrame(frame.data(), frame.size()); }
    // The device comes back with another picture size.
    void resizeFrames(int width, int height) { allocateFrame(width, height, m_colorMode); }
    // A driver that adopts the serial number of the device it opened.
    void adoptSerial(const QString& serial) { m_serialOverride = serial; }

private:
    FakeBehaviour* m_b;
    QString m_serialOverride;
};

// The family of the fake cameras: finds what the behaviour lists and makes FakeCameras.
class FakeFamily : public mm::CameraFamily {
public:
    FakeFamily(FakeBehaviour* b, const QString& iidText) : m_b(b), m_iid(iidText) {}
    QString iid() const override { return m_iid; }
    QList<mm::CameraInfo> enumerate() override {
        m_b->seen("enumerate");
        if (m_b->enumerateBlocks && m_b->gate) m_b->gate->wait();
        return m_b->devices;
    }
    int deviceCount() override { return m_b->devices.size(); }
    mm::CameraInterface* createCamera(const mm::CameraInfo& info) override { return new FakeCamera(m_b, m_iid, info); }

private:
    FakeBehaviour* m_b;
    QString m_iid;
};

}  // namespace mmtest
