#pragma once
// Simulated Hikrobot devices behind the camera-control layer: enumeration with manufacturer and
// serial number, exclusive open, a stream of frames on a thread of each device (Mono8 on a mono
// sensor, Bayer RG 8 on a colour one, one flat colour so that conversions can be checked), the
// features the driver uses with their ranges, and the faults of real devices: unplugged while
// grabbing (the disconnect exception, then no frames), and a device that never answers its open.

#include "cameras/areascan/MvccSdk.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace mm::mvcc {

class SimulatedSdk : public Sdk {
public:
    struct Device {
        DeviceInfo info;
        bool colour = false;
        int width = 64;
        int height = 48;
        int framesPerSecond = 50;
        // The flat colour a colour sensor sees (red, green, blue), or the grey a mono one sees.
        uint8_t red = 200, green = 100, blue = 50, grey = 120;
    };
    SimulatedSdk();
    ~SimulatedSdk() override;

    void addDevice(const Device& device);
    void unplug(const std::string& serial);  // disconnect exception, frames stop, gone from the bus
    void plugIn(const std::string& serial);
    // The device's open blocks until released (a device that never answers).
    void hangOnOpen(const std::string& serial, bool hang);
    // Feature values as the device holds them.
    float floatValue(const std::string& serial, const std::string& name);
    int64_t intValue(const std::string& serial, const std::string& name);

    int MV_CC_EnumDevices(unsigned layers, std::vector<DeviceInfo>* list) override;
    int MV_CC_CreateHandle(Handle* handle, const DeviceInfo& device) override;
    int MV_CC_DestroyHandle(Handle handle) override;
    int MV_CC_OpenDevice(Handle handle, unsigned accessMode, unsigned short switchoverKey) override;
    int MV_CC_CloseDevice(Handle handle) override;
    int MV_CC_StartGrabbing(Handle handle) override;
    int MV_CC_StopGrabbing(Handle handle) override;
    int MV_CC_RegisterImageCallBack(Handle handle, ImageCallback callback, void* user) override;
    int MV_CC_RegisterExceptionCallBack(Handle handle, ExceptionCallback callback, void* user) override;
    int MV_CC_GetPixelFormat(Handle handle, EnumValue* value) override;
    int MV_CC_SetEnumValue(Handle handle, const char* name, unsigned value) override;
    int MV_CC_SetFloatValue(Handle handle, const char* name, float value) override;
    int MV_CC_GetFloatValue(Handle handle, const char* name, FloatValue* value) override;
    int MV_CC_SetIntValue(Handle handle, const char* name, int64_t value) override;
    int MV_CC_GetIntValue(Handle handle, const char* name, int64_t* value) override;
    int MV_CC_SetBoolValue(Handle handle, const char* name, bool value) override;
    int MV_CC_SetCommandValue(Handle handle, const char* name) override;
    int MV_CC_GetStringValue(Handle handle, const char* name, std::string* value) override;
    int MV_CC_ConvertPixelType(Handle handle, ConvertParam* param) override;

private:
    struct State;
    struct Session;
    State* stateOf(const std::string& serial);  // under m_mutex
    Session* session(Handle handle);            // under m_mutex
    void stopStream(State& s, std::unique_lock<std::mutex>& lock);
    void streamLoop(State* s);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<State>> m_devices;
    std::map<Handle, std::unique_ptr<Session>> m_sessions;
};

}  // namespace mm::mvcc
