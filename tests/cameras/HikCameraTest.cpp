// The Hikrobot driver on simulated devices behind its camera-control layer: which devices are
// kept, the frame conversions, the settings on the device's scales, a device unplugged while
// grabbing, a remembered number too short to name a device, and a device that never answers.

#include "cameras/CameraRegistry.h"
#include "cameras/CameraSupervision.h"
#include "cameras/GuardedCamera.h"
#include "cameras/areascan/HikCamera.h"
#include "cameras/areascan/SimulatedMvccSdk.h"
#include "text/TextTable.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace mm;
using mvcc::SimulatedSdk;

namespace {

// Builds one simulated device description. The colour flag marks a colour sensor, which the
// conversion cases use to pick the library's output format.
SimulatedSdk::Device device(const char* manufacturer, const char* model, const char* serial, bool colour = false) {
    SimulatedSdk::Device d;
    d.info.manufacturerName = manufacturer;
    d.info.modelName = model;
    d.info.serialNumber = serial;
    d.colour = colour;
    return d;
}

// Only the family iid and the serial are set. The serial is what HikCamera is asked to open,
// whether it is a full serial or, as in the short-number test, one that names no device.
CameraInfo infoFor(const char* serial) {
    CameraInfo info;
    info.iid = QString::fromLatin1(HikCamera::kIid);
    info.setSerialNumber(serial);
    return info;
}

// Polls fetchImage every 5 ms for up to 10 s, using QTest::qWait so Qt events keep being handled
// between polls. On timeout it returns false, so a stream that never delivers fails the test
// instead of hanging it.
bool waitForFrame(CameraInterface& cam, std::vector<uint8_t>& frame) {
    QElapsedTimer t;
    t.start();
    while (!cam.fetchImage(frame.data())) {
        if (t.elapsed() > 10000) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace

// Of three devices, only the Basler one is dropped. The kept devices are numbered in the library's
// order among themselves, so the GEV device gets index 1, not 2.
TEST(HikCamera, KeepsTheMakersDevicesInTheLibrarysOrder) {
    SimulatedSdk sdk;
    sdk.addDevice(device("Hikrobot", "MV-CA050-10GM", "HIK000001"));
    sdk.addDevice(device("Basler", "acA1920", "BAS000002"));
    sdk.addDevice(device("GEV", "MV-CE013-50GC", "GEV000003", true));
    HikFamily family(&sdk);
    QStringList serials;
    // Each entry reads as "index:serial", so one comparison checks both the filtering and the
    // numbering.
    for (const CameraInfo& i : family.enumerate()) serials << QStringLiteral("%1:%2").arg(i.index).arg(i.serialText());
    EXPECT_EQ(serials, QStringList({"0:HIK000001", "1:GEV000003"}));
}

TEST(HikCamera, FramesAreConvertedToTheFrameFormat) {
    const struct {
        const char* what;
        bool colourSensor, colourMode;
        std::vector<uint8_t> pixel;  // the first pixel of the frame
    } cases[] = {
        {"colour sensor, colour mode: RGB from the library becomes blue, green, red, 0", true, true, {50, 100, 200, 0}},
        {"colour sensor, grey mode: the sensor sends mono", true, false, {120}},
        {"mono sensor, colour mode: grey pixels", false, true, {120, 120, 120, 0}},
        {"mono sensor, grey mode", false, false, {120}},
    };
    // Each case gets a fresh simulated library, so no device or open handle carries over from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedSdk sdk;
        sdk.addDevice(device("Hikrobot", c.colourSensor ? "MV-CA050-10GC" : "MV-CA050-10GM", "HIK000001", c.colourSensor));
        HikCamera cam(&sdk, infoFor("HIK000001"));
        cam.setColorMode(c.colourMode);
        ASSERT_TRUE(cam.open());
        // The simulated sensor gives 64 x 48 pixels, times the bytes per output pixel. Colour mode
        // gives 4 x 3072 = 12288 bytes, and grey mode gives 3072.
        ASSERT_EQ(cam.frameByteLength(), size_t(64 * 48) * c.pixel.size());
        ASSERT_TRUE(cam.startGrab());
        std::vector<uint8_t> frame(cam.frameByteLength());
        ASSERT_TRUE(waitForFrame(cam, frame));
        // Every pixel of the frame is compared, stepping one output pixel at a time, not just the
        // first.
        for (size_t p = 0; p < frame.size(); p += c.pixel.size())
            ASSERT_TRUE(std::equal(c.pixel.begin(), c.pixel.end(), frame.begin() + long(p))) << "pixel " << p / c.pixel.size();
        cam.release();
    }
}

TEST(HikCamera, SettingsReachTheDeviceOnItsScales) {
    SimulatedSdk sdk;
    sdk.addDevice(device("Hikrobot", "MV-CA050-10GM", "HIK000001"));
    HikCamera cam(&sdk, infoFor("HIK000001"));
    ASSERT_TRUE(cam.open());
    cam.setExposure(12);
    cam.setGain(32);
    cam.setGamma(125);
    cam.setCaptureSpeed(12);
    cam.setExternalTrigger(true);
    // Exposure 12 is written as 12000: the settings scale is multiplied by a thousand on the
    // device.
    EXPECT_FLOAT_EQ(sdk.floatValue("HIK000001", "ExposureTime"), 12000.0f);
    // Gain 32 lands at the middle of the device range, so 32 is half of a 0..64 settings scale
    // (the GenICam test maps 64 to the top).
    EXPECT_FLOAT_EQ(sdk.floatValue("HIK000001", "Gain"), 8.5f);  // half of 0..17
    // Gamma 125 is half of a 0..250 settings scale, and the device's 0..4 range gives 2.0.
    EXPECT_FLOAT_EQ(sdk.floatValue("HIK000001", "Gamma"), 2.0f);  // half of 0..4
    EXPECT_FLOAT_EQ(sdk.floatValue("HIK000001", "AcquisitionFrameRate"), 7.5f) << "speed 12 counts as 5: 0.125 x 60";
    EXPECT_EQ(sdk.intValue("HIK000001", "TriggerMode"), 1);
    EXPECT_EQ(sdk.intValue("HIK000001", "TriggerSource"), 0);
    // The heartbeat timeout is found set to 1000 after open, even though no setting above asks for
    // it.
    EXPECT_EQ(sdk.intValue("HIK000001", "GevHeartbeatTimeout"), 1000);

    // With an empty map passed in, the driver's own defaults come back: exposure 10 and gain 0.
    const QMap<QString, int> defaults = cam.loadDefaults({});
    EXPECT_EQ(defaults.value(CameraFeatures::Exposure), 10);
    EXPECT_EQ(defaults.value(CameraFeatures::Gain), 0);
}

// The first camera holds HIK000001, so opening by a number that names no device skips that held
// device. It opens the next one, and the camera then reports that device's real serial.
TEST(HikCamera, AShortRememberedNumberOpensTheFirstDeviceThatOpensAndTakesItsSerial) {
    SimulatedSdk sdk;
    sdk.addDevice(device("Hikrobot", "MV-CA050-10GM", "HIK000001"));
    sdk.addDevice(device("Hikrobot", "MV-CA050-10GM", "HIK000002"));
    HikCamera first(&sdk, infoFor("HIK000001"));
    ASSERT_TRUE(first.open());  // holds the first device
    HikCamera any(&sdk, infoFor("12345678"));
    ASSERT_TRUE(any.open());
    EXPECT_EQ(any.serialNumber(), QStringLiteral("HIK000002"));
}

TEST(HikCamera, UnpluggedWhileGrabbingIsRecordedAndReopenedByItsSerialNumber) {
    SimulatedSdk sdk;
    sdk.addDevice(device("Hikrobot", "MV-CA050-10GM", "HIK000042"));
    GuardedCamera cam(new HikCamera(&sdk, infoFor("HIK000042")));
    ASSERT_TRUE(cam.open());
    CameraSupervision supervision(&cam, 0);
    QStringList records;
    int applied = 0;
    supervision.record = [&](const QString& s) { records.append(s); };
    supervision.applySettings = [&] { ++applied; };
    supervision.grabbing = cam.startGrab();
    std::vector<uint8_t> frame(cam.frameByteLength());
    ASSERT_TRUE(waitForFrame(cam, frame));

    // Unplugging in the simulated library is a single step, so the very next tick must already see
    // the loss.
    sdk.unplug("HIK000042");
    int frames = 0;
    cam.takeFrameCount(&frames);  // what came before the unplug
    // One tick both notices the loss and writes exactly one record, with loss count 1 and the
    // serial.
    supervision.tick();
    EXPECT_FALSE(supervision.connected());
    EXPECT_EQ(records, QStringList({tz("第%1次丢失相机, %2").arg(1).arg(QStringLiteral("HIK000042"))}));
    supervision.tick();  // still away
    EXPECT_FALSE(supervision.connected());

    // After plugging back in, one tick reconnects and calls applySettings once. It adds no second
    // record, since only losses are recorded.
    sdk.plugIn("HIK000042");
    supervision.tick();
    EXPECT_TRUE(supervision.connected());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(records.size(), 1);
    EXPECT_TRUE(waitForFrame(cam, frame));
    cam.release();
}

TEST(HikCamera, ADeviceThatNeverAnswersItsOpenIsGivenUpWithinTheTimeLimit) {
    SimulatedSdk sdk;
    sdk.addDevice(device("Hikrobot", "MV-CA050-10GM", "HIK000007"));
    // The simulated open blocks until hangOnOpen is cleared again.
    sdk.hangOnOpen("HIK000007", true);
    // The timeouts are process-wide through a reference accessor. They are saved here and restored
    // at the end, so the 200 ms open limit does not leak into later tests.
    const GuardedCall::Timeouts saved = GuardedCall::timeouts();
    GuardedCall::timeouts().openMs = 200;
    {
        GuardedCamera cam(new HikCamera(&sdk, infoFor("HIK000007")));
        EXPECT_FALSE(cam.open());
        // The guarded open gives up after the limit and marks the camera hung. While hung, queries
        // such as isConnected return false at once instead of waiting.
        EXPECT_TRUE(cam.hung());
        EXPECT_FALSE(cam.isConnected()) << "a hung driver answers at once";
        // Letting the stuck open finish should clear the hung state within 10 s, and release must
        // then run on a driver that is no longer blocked.
        sdk.hangOnOpen("HIK000007", false);
        QElapsedTimer t;
        t.start();
        while (cam.hung() && t.elapsed() < 10000) QTest::qWait(10);
        EXPECT_FALSE(cam.hung());
        cam.release();
    }
    GuardedCall::timeouts() = saved;
}

// No family factory is set here, so the registry must find the maker's library on its own. When it
// is absent, nothing is found and one log line names the family.
TEST(HikCamera, WithoutTheMakersLibraryTheFamilyIsAbsentWithOneLogLine) {
    static QStringList log;
    log.clear();
    // The log is a static because a capture-free lambda is needed to convert to the plain function
    // pointer QtMessageHandler.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { log << m; });
    CameraRegistry registry;
    registry.driverMask = CameraRegistry::familyBit(QString::fromLatin1(HikCamera::kIid));
    registry.discover({});
    // The previous handler is put back before any assertion can return early.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(registry.found().isEmpty());
    EXPECT_EQ(log.filter(QStringLiteral("hikcamera_IID")).size(), 1) << log.join('\n').toStdString();
}
