/*
 * Simulates a thermal device over a float scene of degrees Celsius guarded by m_sceneMutex. Tests
 * edit the scene, a stream thread renders it to a grey or BGRA picture m_fps times a second and
 * delivers it, the TemperatureRegions feature stores rules and region tables, and the Temperature
 * feature measures the scene under a stored rule. isConnected and reconnect work from the flag
 * that each render sets. open must come before startGrab, because render writes into the buffer
 * that open sizes.
 */
#include "cameras/thermal/SimulatedThermalCamera.h"

#include "params/DetectParams.h"

#include <QDebug>
#include <QJsonObject>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>

namespace mm {

namespace {
constexpr float kAmbient = 25.0f;
// The scale runs 0 to 300 °C onto grey 0 to 255, so the 25 °C ambient shows as 21; convertTo
// saturates, so hotter pixels stay white.
constexpr float kPictureTopCelsius = 300.0f;  // white in the picture
}  // namespace

SimulatedThermalCamera::SimulatedThermalCamera(const CameraInfo& info, int width, int height, int framesPerSecond,
                                               QObject* parent)
    : CameraInterface(parent), m_fps(std::max(1, framesPerSecond)) {
    m_info = info;
    if (m_info.iid.isEmpty()) m_info.iid = QString::fromLatin1(kIid);
    if (m_info.channelName.isEmpty()) m_info.channelName = QStringLiteral("IRCamera");
    m_visible = m_info.channelName == QLatin1String("RGBCamera");
    m_width = width;
    m_height = height;
    setFrameLength(width, height, false);
    m_scene = cv::Mat(height, width, CV_32F, cv::Scalar(kAmbient));
    namespace F = CameraFeatures;
    // The visible channel registers no features at all, so it answers no settings, rule pushes or
    // temperature requests.
    if (m_visible) return;  // the visible channel: the settings have no effect, nothing is measured
    // The five settings mean emissivity, reflection and atmospheric temperature, temperature range
    // and target distance here; only the range changes what this device measures.
    m_features.addInteger(F::Exposure, F::kExposureMinMs, F::kExposureMaxMs, 95);
    m_features.addInteger(F::Gain, 0, F::kGainMax, 0);
    m_features.addInteger(F::Sharpness, 0, F::kSharpnessMax, 0);
    m_features.addInteger(F::Contrast, 0, F::kContrastMax, 0, [this](const QVariant& v) {
        // Contrast selects the temperature range, and any value above 2 is stored as 2.
        m_range = std::min(v.toInt(), 2);
        return true;
    });
    m_features.addInteger(F::Gamma, 0, F::kGammaMax, 0);
    m_features.addData(F::TemperatureRegions, [this](const QVariant& v) { return pushRules(v); });
    m_features.addData(F::Temperature, {}, [this](const QVariant& request) { return temperature(request); });
}

SimulatedThermalCamera::~SimulatedThermalCamera() { stopGrab(); }

bool SimulatedThermalCamera::open() {
    allocateFrame(m_width, m_height, m_colorMode);
    // render copies exactly this many bytes into the picture.
    m_picture.assign(m_frameBytes, 0);
    m_connected = 1;
    return true;
}

void SimulatedThermalCamera::close() { stopGrab(); }

bool SimulatedThermalCamera::startGrab() {
    // A second call while streaming keeps the thread that is running.
    if (m_thread.joinable()) return true;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // m_stop is cleared under the wake mutex, so a flag left by an earlier stopGrab cannot end
        // the new loop at once.
        m_stop = false;
    }
    m_thread = std::thread([this] { streamLoop(); });
    return true;
}

void SimulatedThermalCamera::stopGrab() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = true;
    }
    // The flag is set under the mutex before the notify, so a loop waiting out its period wakes
    // now; join then waits for any render in progress.
    m_wake.notify_all();
    m_thread.join();
}

void SimulatedThermalCamera::streamLoop() {
    // Integer milliseconds: 3 fps gives 333 ms.
    const auto period = std::chrono::milliseconds(1000 / m_fps);
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    while (!m_stop) {
        // The lock is released while rendering so that stopGrab can set m_stop in the meantime;
        // when unplugged nothing is rendered, so m_pictureFlag is no longer set.
        lock.unlock();
        if (!m_unplugged.load()) render();
        lock.lock();
        m_wake.wait_for(lock, period, [this] { return m_stop; });
    }
}

void SimulatedThermalCamera::render() {
    {
        std::lock_guard<std::mutex> lock(m_sceneMutex);
        cv::Mat grey;
        // Each degree is scaled by 255 / 300, so 150 °C becomes grey 127.
        m_scene.convertTo(grey, CV_8U, 255.0 / kPictureTopCelsius);
        if (!m_colorMode) {
            std::memcpy(m_picture.data(), grey.data, std::min(m_picture.size(), grey.total()));
        } else {
            cv::Mat bgra(m_height, m_width, CV_8UC4, m_picture.data());
            // bgra wraps m_picture with the matching size and type, so cvtColor writes the pixels
            // straight into the picture.
            cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
            // Every fourth byte, from index 3, is alpha and is cleared.
            for (size_t p = 3; p < m_picture.size(); p += 4) m_picture[p] = 0;
        }
    }
    // Delivery happens outside the scene mutex, so scene edits do not wait for it.
    deliverFrame(m_picture.data(), m_picture.size());
    m_pictureFlag = true;
}

bool SimulatedThermalCamera::isConnected() {
    // The first two calls after a reconnect report whether pictures came; the third and every
    // later call clears the flag and reports a loss. reconnect then succeeds only once a render
    // has set the flag again, and it resets the count.
    ++m_missCounter;
    if (m_missCounter < 3) return m_pictureFlag.load();
    m_pictureFlag = false;
    return false;
}

bool SimulatedThermalCamera::reconnect() {
    const bool back = m_pictureFlag.load();
    if (back) m_missCounter = 0;
    return back;
}

void SimulatedThermalCamera::setAmbient(float celsius) {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    m_scene.setTo(cv::Scalar(celsius));
}

void SimulatedThermalCamera::setSceneTemperature(const QRect& area, float celsius) {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    // The area is clipped to the image: QRect(-10, 0, 20, 5) becomes x 0 to 10 with width 10; an
    // area wholly outside changes nothing.
    const cv::Rect r = cv::Rect(area.x(), area.y(), area.width(), area.height()) & cv::Rect(0, 0, m_width, m_height);
    if (!r.empty()) m_scene(r).setTo(cv::Scalar(celsius));
}

void SimulatedThermalCamera::setUnplugged(bool unplugged) { m_unplugged = unplugged; }

bool SimulatedThermalCamera::pushRules(const QVariant& handOver) {
    const DetectParams* params = detectParamsFromHandOver(handOver);
    if (!params) return false;
    // The rules are built before the lock is taken; the tables are cleared and refilled, but
    // m_rules is not cleared, so an entry from an earlier push stays until a later rule overwrites
    // it.
    const QVector<ThermalRule> rules = thermalRules(*params);
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    m_tables.fill(rules);
    for (const ThermalRule& r : rules) {
        // Detection 0's regions from 10 on share entries with detection 1's; the later write wins.
        const int entry = 10 * r.detection + r.index;
        // Entries from 40 on are dropped: detection 1, region 30 gives 40.
        if (entry < kRuleEntries) m_rules[size_t(entry)] = r;
    }
    return true;
}

int SimulatedThermalCamera::ruleCount() const {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    return int(std::count_if(m_rules.begin(), m_rules.end(), [](const auto& r) { return r.has_value(); }));
}

std::optional<ThermalRule> SimulatedThermalCamera::rule(int entry) const {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    if (entry < 0 || entry >= kRuleEntries) return std::nullopt;
    return m_rules[size_t(entry)];
}

ThermalReading SimulatedThermalCamera::measure(const ThermalRule& rule) const {
    ThermalReading reading;
    const cv::Rect image(0, 0, m_width, m_height);
    cv::Rect area(rule.bounds.x(), rule.bounds.y(), rule.bounds.width(), rule.bounds.height());
    // A point rule reads the one pixel at the centre: bounds (10, 20, 5, 4) give pixel (12, 22).
    if (rule.point()) area = cv::Rect(area.x + area.width / 2, area.y + area.height / 2, 1, 1);
    area &= image;
    // A rule wholly outside the image reads 0 for all three values.
    if (area.empty()) return reading;
    double lo = 0, hi = 0;
    cv::minMaxLoc(m_scene(area), &lo, &hi);
    reading.minimum = float(lo);
    reading.maximum = float(hi);
    reading.average = float(cv::mean(m_scene(area))[0]);
    return reading;
}

QVariant SimulatedThermalCamera::temperature(const QVariant& request) const {
    int d = 0, i = 0;
    if (!temperatureRequest(request.toJsonObject(), &d, &i)) return QVariant(0);
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    const int entry = 10 * d + i;
    // A region that was never pushed reads whatever the device has under that rule, or 0.
    if (entry >= kRuleEntries || !m_rules[size_t(entry)]) return QVariant(0);
    const ThermalReading reading = measure(*m_rules[size_t(entry)]);
    // The tables use 50 d + i while the rules use 10 d + i: detection 1, region 2 is rule entry 12
    // but table slot 52. temperatureRequest keeps d below 8 and i below 50, so the slot is at most
    // 399.
    const size_t slot = size_t(50 * d + i);
    // For example, an average of 36.8 with type 1 and offset 2 gives 38.8, reported as 38; int()
    // truncates toward zero, so -3.7 becomes -3.
    const float chosen = chooseTemperature(reading, m_tables.type[slot]) + float(m_tables.offset[slot]);
    return QVariant(int(chosen));  // the integer part, as the device reports it
}

QList<CameraInfo> SimulatedThermalFamily::enumerate() {
    CameraInfo info;
    info.index = -1;
    info.sequence = 0;
    info.iid = iid();
    info.setSerialNumber("THERMSIM01");
    info.setAddress("127.0.0.64");
    info.channelName = QStringLiteral("IRCamera");
    QList<CameraInfo> list{info};
    // The visible channel is a second record with the same serial number and address, sequence 1.
    if (m_biSpectrum) {
        info.sequence = 1;
        info.channelName = QStringLiteral("RGBCamera");
        list.append(info);
    }
    return list;
}

}  // namespace mm
