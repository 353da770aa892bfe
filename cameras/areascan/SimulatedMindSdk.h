/*
 * Declares the simulated MindVision Sdk, with test controls by serial number beside Sdk overrides
 * by handle, all over per-device State in m_devices guarded by m_mutex. Each State owns a stream
 * thread. The private stop, together with the condition variable m_changed, ties CameraPlay,
 * CameraStop, CameraUnInit, unplug and the destructor together.
 */
#pragma once
// Simulated MindVision devices behind the SDK layer: enumeration with serial numbers, init by
// description, frames on a thread of each device processed by the SDK into mono 8 or 24-bit
// colour (one flat colour, so that conversions can be checked), the ranges of the capability
// record, the connection-status callback when a device is unplugged or comes back.

#include "cameras/areascan/MindSdk.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace mm::mind {

class SimulatedSdk : public Sdk {
public:
    // description is what enumeration returns, and its serialNumber is the key for unplug, plugIn
    // and CameraInit. capability bounds the resolution, and red, green and blue give the flat
    // colour that CameraImageProcess writes.
    struct Device {
        DeviceDescription description;
        Capability capability;
        // Sets the stream loop's pace; values below 1 are treated as 1.
        int framesPerSecond = 50;
        uint8_t red = 200, green = 100, blue = 50;
    };
    SimulatedSdk() = default;
    // The destructor joins every stream thread.
    ~SimulatedSdk() override;

    void addDevice(const Device& device);
    void unplug(const std::string& serial);
    void plugIn(const std::string& serial);
    // The last value each call set on the device ("AnalogGain", "Contrast", "FrameSpeed", ...).
    double value(const std::string& serial, const std::string& name);
    // Returns the commands passed to CameraCommonCall, in order, or an empty list for an unknown
    // serial.
    std::vector<std::string> commonCalls(const std::string& serial);

    int CameraSetSysOption(const char* option, const char* value) override;
    int CameraEnumerateDevice(std::vector<DeviceDescription>* list, int room) override;
    int CameraInit(const DeviceDescription& device, int parameterMode, int team, Handle* handle) override;
    int CameraUnInit(Handle handle) override;
    int CameraGetCapability(Handle handle, Capability* capability) override;
    int CameraSetImageResolution(Handle handle, int index, int width, int height) override;
    int CameraSetIspOutFormat(Handle handle, unsigned format) override;
    int CameraSetMonochrome(Handle handle, bool on) override;
    int CameraSetMediaType(Handle handle, int index) override;
    int CameraSetCallbackFunction(Handle handle, FrameCallback callback, void* context) override;
    int CameraSetConnectionStatusCallback(Handle handle, ConnectionCallback callback, void* context) override;
    int CameraCommonCall(Handle handle, const char* command) override;
    int CameraPlay(Handle handle) override;
    int CameraStop(Handle handle) override;
    int CameraImageProcess(Handle handle, const uint8_t* raw, uint8_t* out, const FrameHead* head) override;
    int CameraSetTriggerMode(Handle handle, int mode) override;
    int CameraSetExposureTime(Handle handle, double microseconds) override;
    int CameraGetExposureTime(Handle handle, double* microseconds) override;
    int CameraGetAeAnalogGainRange(Handle handle, int* minimum, int* maximum) override;
    int CameraSetAnalogGain(Handle handle, int gain) override;
    int CameraGetAnalogGain(Handle handle, int* gain) override;
    int CameraSetSharpness(Handle handle, int value) override;
    int CameraSetContrast(Handle handle, int value) override;
    int CameraSetGamma(Handle handle, int value) override;
    int CameraSetOnceWB(Handle handle) override;
    int CameraSetMirror(Handle handle, int direction, bool on) override;
    int CameraSetFrameSpeed(Handle handle, int speed) override;
    int CameraSetAeState(Handle handle, bool on) override;
    int CameraSetAeTarget(Handle handle, int target) override;
    int CameraSetAeExposureRange(Handle handle, double minimum, double maximum) override;
    int CameraSetAntiFlick(Handle handle, bool on) override;

private:
    // One State exists per added device and lives until the SimulatedSdk is destroyed.
    struct State {
        Device device;
        bool present = true;
        // 0 means not initialised, and CameraInit accepts only a device whose handle is 0 or
        // below.
        Handle handle = 0;
        unsigned ispFormat = kIspMono8;
        // Set to half the maximum by CameraInit and changed by CameraSetImageResolution. The
        // stream loop sizes frames from it.
        int width = 0, height = 0;
        std::map<std::string, double> values;
        std::vector<std::string> common;
        FrameCallback frameCallback = nullptr;
        void* frameContext = nullptr;
        ConnectionCallback connectionCallback = nullptr;
        void* connectionContext = nullptr;
        // Read by the stream loop under the mutex. Set by CameraPlay and cleared by stop.
        bool playing = false;
        // The thread running streamLoop, which stop moves out and joins.
        std::thread stream;
    };
    State* byHandle(Handle handle);  // under m_mutex
    State* bySerial(const std::string& serial);
    int set(Handle handle, const char* name, double value);
    // Expects the lock to be held and returns with it held, but releases it while joining.
    void stop(State& s, std::unique_lock<std::mutex>& lock);
    void streamLoop(State* s);

    std::mutex m_mutex;
    // Notified by stop so that a waiting stream loop wakes.
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<State>> m_devices;
    // Starts at 1 so that 0 keeps meaning "not initialised".
    Handle m_nextHandle = 1;
};

}  // namespace mm::mind
