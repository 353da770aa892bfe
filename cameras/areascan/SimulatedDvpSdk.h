/*
 * Declares the simulated DVP Sdk, with test controls that act by serial number beside Sdk
 * overrides that act by handle. Per-device State lives in m_devices, guarded by m_mutex. Most
 * simple setters and getters are inline forwards into the private set and get. These keep numbers
 * by name in a map that value() reads back.
 */
#pragma once
// Simulated DO3THINK devices behind the DVP layer: enumeration by refresh and index, open by
// friendly name, a stream of frames whose grey value (or red) counts the frames, delivered on
// request by the test (deterministic) or not at all, the disconnect event when unplugged.

#include "cameras/areascan/DvpSdk.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mm::dvp {

class SimulatedSdk : public Sdk {
public:
    // Passed to addDevice. info is what enumeration reports and holds the serial key, colour
    // decides whether colour frames are possible, and width and height give the initial
    // full-sensor region.
    struct Device {
        DeviceInfo info;
        bool colour = false;
        int width = 32, height = 24;
    };
    void addDevice(const Device& device);
    void unplug(const std::string& serial);
    void plugIn(const std::string& serial);
    // Sends count frames through the stream callback of a started stream, now; frame k (counted
    // from 1 over the device's life) has every byte of value k % 256 (colour: red k, green 1, blue 2).
    void deliver(const std::string& serial, int count);
    // Reads a stored number by serial, or -1 when the serial or name is absent.
    double value(const std::string& serial, const std::string& name);
    // Reads the last string set by dvpSetConfigString, or an empty string.
    std::string config(const std::string& serial, const std::string& name);

    int dvpRefresh(unsigned* count) override;
    int dvpEnum(unsigned index, DeviceInfo* info) override;
    int dvpOpenByName(const std::string& friendlyName, int mode, Handle* handle) override;
    int dvpClose(Handle handle) override;
    bool dvpIsValid(Handle handle) override;
    int dvpGetStreamState(Handle handle, StreamState* state) override;
    int dvpStart(Handle handle) override;
    int dvpStop(Handle handle) override;
    int dvpGetSensorInfo(Handle handle, SensorInfo* info) override;
    // Each of these state flags is stored as 1 or 0 under a name of its own.
    int dvpSetGammaState(Handle handle, bool on) override { return set(handle, "GammaState", on); }
    int dvpSetContrastState(Handle handle, bool on) override { return set(handle, "ContrastState", on); }
    int dvpSetSharpnessState(Handle handle, bool on) override { return set(handle, "SharpnessState", on); }
    int dvpSetTargetFormat(Handle handle, int format) override;
    int dvpSetConfigString(Handle handle, const char* name, const char* value) override;
    // The operation code is kept as a number under "AeOperation".
    int dvpSetAeOperation(Handle handle, int operation) override { return set(handle, "AeOperation", operation); }
    int dvpGetRoi(Handle handle, Roi* roi) override;
    int dvpSetRoi(Handle handle, const Roi& roi) override;
    // The timeout in milliseconds is kept as a double under "LinkTimeout".
    int dvpSetLinkTimeout(Handle handle, unsigned ms) override { return set(handle, "LinkTimeout", ms); }
    int dvpRegisterEventCallback(Handle handle, EventCallback callback, int event, void* context) override;
    int dvpRegisterStreamCallback(Handle handle, StreamCallback callback, int event, void* context) override;
    int dvpSetTriggerState(Handle handle, bool on) override { return set(handle, "TriggerState", on); }
    int dvpSetTriggerSource(Handle handle, int source) override { return set(handle, "TriggerSource", source); }
    int dvpSetExposure(Handle handle, double us) override { return set(handle, "Exposure", us); }
    int dvpGetExposure(Handle handle, double* us) override { return get(handle, "Exposure", us); }
    int dvpSetAnalogGain(Handle handle, float gain) override { return set(handle, "AnalogGain", gain); }
    int dvpGetAnalogGain(Handle handle, float* gain) override;
    int dvpSetSharpness(Handle handle, int v) override { return set(handle, "Sharpness", v); }
    int dvpGetSharpness(Handle handle, int* v) override { return getInt(handle, "Sharpness", v); }
    int dvpSetContrast(Handle handle, int v) override { return set(handle, "Contrast", v); }
    int dvpGetContrast(Handle handle, int* v) override { return getInt(handle, "Contrast", v); }
    int dvpSetGamma(Handle handle, int v) override { return set(handle, "Gamma", v); }
    int dvpGetGamma(Handle handle, int* v) override { return getInt(handle, "Gamma", v); }
    int dvpLoadDefault(Handle handle) override;

private:
    // One State exists per added device and lives as long as the SimulatedSdk.
    struct State {
        Device device;
        // False between unplug and plugIn. While false, byHandle refuses the device and deliver
        // sends nothing.
        bool present = true;
        // 0 means the device is not open.
        Handle handle = 0;
        bool started = false;
        // The format asked for by dvpSetTargetFormat. deliver honours colour only on colour
        // devices.
        int format = kFormatMono8;
        Roi roi;
        // Frames delivered over the device's whole life. This count is the source of each frame's
        // pixel values.
        unsigned frames = 0;
        std::map<std::string, double> values;
        std::map<std::string, std::string> configs;
        EventCallback eventCallback = nullptr;
        void* eventContext = nullptr;
        StreamCallback streamCallback = nullptr;
        void* streamContext = nullptr;
    };
    // Both lookups expect m_mutex to be held by the caller.
    State* byHandle(Handle handle);
    State* bySerial(const std::string& serial);
    // These take m_mutex themselves, so callers must not hold it.
    int set(Handle handle, const char* name, double value);
    int get(Handle handle, const char* name, double* value);
    int getInt(Handle handle, const char* name, int* value);

    std::mutex m_mutex;
    std::vector<std::unique_ptr<State>> m_devices;
    // The snapshot taken by the last dvpRefresh, read by dvpEnum.
    std::vector<DeviceInfo> m_refreshed;
    // Starts at 1 so that 0 keeps meaning "no handle".
    Handle m_next = 1;
};

}  // namespace mm::dvp
