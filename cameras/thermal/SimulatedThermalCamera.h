#pragma once
// A thermal camera without hardware, for tests and demonstrations: a scene of temperatures the
// test sets (degrees Celsius per pixel), measured by the rules pushed from the temperature
// regions the way a thermal device measures them (points of detection 0, frames of detection 1,
// rule entry 10 d + i, at most 40), a grey picture of the scene streamed on its own thread, and
// the connection status every thermal camera reports.

#include "cameras/CameraFamily.h"
#include "cameras/CameraInterface.h"
#include "cameras/thermal/ThermalRules.h"

#include <QRect>
#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace mm {

class SimulatedThermalCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr const char* kIid = "thermalsimcamera_IID";
    static constexpr int kRuleEntries = 40;

    explicit SimulatedThermalCamera(const CameraInfo& info = CameraInfo(), int width = 640, int height = 512,
                                    int framesPerSecond = 10, QObject* parent = nullptr);
    ~SimulatedThermalCamera() override;

    bool open() override;
    void close() override;
    bool startGrab() override;
    void stopGrab() override;
    // A thermal camera keeps its connection through a loss: nothing to release.
    void release() override {}
    // Answers whether pictures flow again (the device reconnects by itself).
    bool reconnect() override;
    bool isConnected() override;
    // 2 for a thermal channel; 1 for the visible channel of a bi-spectrum device ("RGBCamera").
    int cameraKind() override { return m_visible ? 1 : 2; }

    // The scene.
    void setAmbient(float celsius);
    void setSceneTemperature(const QRect& area, float celsius);
    // Pictures stop (unplugged) or flow again.
    void setUnplugged(bool unplugged);

    // The device's state, for tests.
    int temperatureRange() const { return m_range.load(); }
    int ruleCount() const;
    std::optional<ThermalRule> rule(int entry) const;

private:
    bool pushRules(const QVariant& handOver);
    QVariant temperature(const QVariant& request) const;
    ThermalReading measure(const ThermalRule& rule) const;  // under m_sceneMutex
    void streamLoop();
    void render();

    int m_fps;
    bool m_visible = false;  // the visible channel measures nothing
    mutable std::mutex m_sceneMutex;  // scene, rules, tables
    cv::Mat m_scene;                  // CV_32F, degrees Celsius
    std::array<std::optional<ThermalRule>, kRuleEntries> m_rules;
    ThermalRegionTables m_tables;
    std::atomic<int> m_range{0};
    std::atomic<bool> m_unplugged{false};
    std::atomic<bool> m_pictureFlag{false};
    int m_missCounter = 0;

    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<uint8_t> m_picture;
};

// The family of simulated thermal cameras: one device, never searched at start-up on its own
// (driver-mask bit 0); tests and demonstrations register it. A bi-spectrum device is found as two
// cameras with one serial number: its thermal channel "IRCamera" and its visible one "RGBCamera".
class SimulatedThermalFamily : public CameraFamily {
public:
    explicit SimulatedThermalFamily(bool biSpectrum = false) : m_biSpectrum(biSpectrum) {}
    QString iid() const override { return QString::fromLatin1(SimulatedThermalCamera::kIid); }
    QList<CameraInfo> enumerate() override;
    int deviceCount() override { return m_biSpectrum ? 2 : 1; }
    CameraInterface* createCamera(const CameraInfo& info) override { return new SimulatedThermalCamera(info); }

private:
    bool m_biSpectrum;
};

}  // namespace mm
