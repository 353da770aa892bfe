/*
 * Keeps simulated DVP devices in one list under a single mutex. Tests add, unplug, replug and feed
 * frames by serial number, while the Sdk calls reach a device through the handle that
 * dvpOpenByName hands out. Each device's State holds its presence, open handle, stream flag,
 * format, region of interest, numeric values, config strings and two callbacks. Enumeration needs
 * dvpRefresh before dvpEnum, and frames flow only after an open, a stream callback registration
 * and dvpStart. Callbacks are called only after the mutex is released, so they may call back into
 * this object.
 */
#include "cameras/areascan/SimulatedDvpSdk.h"

#include <vector>

namespace mm::dvp {

// A new device starts present and closed, with the region of interest covering the whole sensor
// and the same five values that dvpLoadDefault restores.
void SimulatedSdk::addDevice(const Device& device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto s = std::make_unique<State>();
    s->device = device;
    s->roi = {0, 0, device.width, device.height};
    s->values = {{"Exposure", 20000}, {"AnalogGain", 1}, {"Sharpness", 10}, {"Contrast", 0}, {"Gamma", 100}};
    // Each State sits behind a unique_ptr, so State pointers keep their address when later
    // addDevice calls grow the vector.
    m_devices.push_back(std::move(s));
}

// Callers hold m_mutex. Handle 0 never matches, and an unplugged device can't be reached by
// handle. So every handle call except dvpClose fails with kErrorFailed until the device is plugged
// in and reopened.
SimulatedSdk::State* SimulatedSdk::byHandle(Handle handle) {
    for (auto& s : m_devices)
        if (handle != 0 && s->handle == handle && s->present) return s.get();
    return nullptr;
}

// Callers hold m_mutex. This matches whether or not the device is present, so test controls still
// reach an unplugged device. The first device with that serial wins.
SimulatedSdk::State* SimulatedSdk::bySerial(const std::string& serial) {
    for (auto& s : m_devices)
        if (s->device.info.serialNumber == serial) return s.get();
    return nullptr;
}

// The callback is called after the lock is released, so the handler can call dvpClose or
// dvpIsValid without deadlocking on the non-recursive mutex.
void SimulatedSdk::unplug(const std::string& serial) {
    EventCallback cb = nullptr;
    void* context = nullptr;
    Handle h = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        State* s = bySerial(serial);
        if (!s) return;
        // The handle is kept, so the disconnect handler receives the handle it opened. byHandle
        // now refuses that handle because present is false.
        s->present = false;
        s->started = false;
        cb = s->eventCallback;
        context = s->eventContext;
        h = s->handle;
    }
    if (cb) cb(h, kEventDisconnected, context);
}

// Replugging zeroes the handle, so the old handle never matches again and dvpOpenByName's check
// for an open device passes once more.
void SimulatedSdk::plugIn(const std::string& serial) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (State* s = bySerial(serial)) {
        s->present = true;
        s->handle = 0;
    }
}

void SimulatedSdk::deliver(const std::string& serial, int count) {
    for (int k = 0; k < count; ++k) {
        StreamCallback cb = nullptr;
        void* context = nullptr;
        Handle h = 0;
        FrameInfo info;
        std::vector<uint8_t> data;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            State* s = bySerial(serial);
            // Presence and the started flag are checked for each frame. A stream callback that
            // calls dvpStop, or an unplug on another thread, ends the run early.
            if (!s || !s->present || !s->started) return;
            // The counter persists across stops and reopens. For example, after 300 frames in
            // total the next frame carries 301 % 256 = 45.
            ++s->frames;
            info.format = s->format;
            info.width = s->roi.width;
            info.height = s->roi.height;
            const size_t pixels = size_t(info.width) * size_t(info.height);
            // The colour path needs both kFormatColour24 and a colour sensor. A mono device asked
            // for colour falls through and reports kFormatMono8 with one byte per pixel.
            if (s->format == kFormatColour24 && s->device.colour) {
                data.resize(pixels * 3);
                for (size_t p = 0; p < pixels; ++p) {
                    data[3 * p] = uint8_t(s->frames % 256);
                    data[3 * p + 1] = 1;
                    data[3 * p + 2] = 2;
                }
            } else {
                info.format = kFormatMono8;
                data.assign(pixels, uint8_t(s->frames % 256));
            }
            // For example, a 32 by 24 region gives 768 bytes in mono and 2304 in colour.
            info.bytes = unsigned(data.size());
            cb = s->streamCallback;
            context = s->streamContext;
            h = s->handle;
        }
        // data belongs to this loop iteration, so the pointer passed to the callback is valid only
        // for the duration of the call.
        if (cb) cb(h, kStreamFrameArrived, context, &info, data.data());
    }
}

// This is a test probe. It returns -1 when the serial is unknown or the name was never stored.
double SimulatedSdk::value(const std::string& serial, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = bySerial(serial);
    return s && s->values.count(name) ? s->values[name] : -1.0;
}

// Returns an empty string when the serial is unknown or dvpSetConfigString never set that name.
std::string SimulatedSdk::config(const std::string& serial, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = bySerial(serial);
    return s && s->configs.count(name) ? s->configs[name] : std::string();
}

// Takes a snapshot of the present devices. dvpEnum indexes this snapshot, so plugging or
// unplugging is not seen until the next refresh.
int SimulatedSdk::dvpRefresh(unsigned* count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refreshed.clear();
    for (auto& s : m_devices)
        if (s->present) m_refreshed.push_back(s->device.info);
    *count = unsigned(m_refreshed.size());
    return kOk;
}

int SimulatedSdk::dvpEnum(unsigned index, DeviceInfo* info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Valid indexes run from 0 to one less than the count from the last dvpRefresh.
    if (index >= m_refreshed.size()) return kErrorNotFound;
    *info = m_refreshed[index];
    return kOk;
}

// The first device with this friendly name decides the result. If it is absent or already open,
// the call gives kErrorFailed without looking further; if no device has the name, kErrorNotFound.
// The mode argument is ignored.
int SimulatedSdk::dvpOpenByName(const std::string& friendlyName, int, Handle* handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& s : m_devices) {
        if (s->device.info.friendlyName != friendlyName) continue;
        if (!s->present || s->handle != 0) return kErrorFailed;
        // Handles count up from 1 and are never reused, so a handle from before a close or replug
        // never matches a later open.
        s->handle = m_next++;
        *handle = s->handle;
        return kOk;
    }
    return kErrorNotFound;
}

// Searches the devices directly instead of through byHandle, so a handle can still be closed after
// an unplug. Closing drops both callbacks, so later unplug or deliver calls reach nothing.
int SimulatedSdk::dvpClose(Handle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& s : m_devices) {
        if (handle == 0 || s->handle != handle) continue;
        s->handle = 0;
        s->started = false;
        s->eventCallback = nullptr;
        s->streamCallback = nullptr;
        return kOk;
    }
    return kErrorFailed;
}

bool SimulatedSdk::dvpIsValid(Handle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return byHandle(handle) != nullptr;
}

int SimulatedSdk::dvpGetStreamState(Handle handle, StreamState* state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    *state = s->started ? StreamState::Started : StreamState::Stopped;
    return kOk;
}

int SimulatedSdk::dvpStart(Handle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    s->started = true;
    return kOk;
}

int SimulatedSdk::dvpStop(Handle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    s->started = false;
    return kOk;
}

int SimulatedSdk::dvpGetSensorInfo(Handle handle, SensorInfo* info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    info->colour = s->device.colour;
    return kOk;
}

int SimulatedSdk::dvpSetTargetFormat(Handle handle, int format) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    // Only these two formats are accepted. The choice applies from the next frame that deliver
    // builds.
    if (!s || (format != kFormatColour24 && format != kFormatMono8)) return kErrorFailed;
    s->format = format;
    return kOk;
}

int SimulatedSdk::dvpSetConfigString(Handle handle, const char* name, const char* value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    // Stored verbatim under its name for config() to read back.
    s->configs[name] = value;
    return kOk;
}

int SimulatedSdk::dvpGetRoi(Handle handle, Roi* roi) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    *roi = s->roi;
    return kOk;
}

int SimulatedSdk::dvpSetRoi(Handle handle, const Roi& roi) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    // The region is not checked against the sensor size; deliver sizes frames straight from it.
    s->roi = roi;
    return kOk;
}

int SimulatedSdk::dvpRegisterEventCallback(Handle handle, EventCallback callback, int, void* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    s->eventCallback = callback;
    s->eventContext = context;
    return kOk;
}

int SimulatedSdk::dvpRegisterStreamCallback(Handle handle, StreamCallback callback, int, void* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    s->streamCallback = callback;
    s->streamContext = context;
    return kOk;
}

// This is the shared store behind the inline setters. Bools and ints are stored as doubles, so
// true becomes 1.
int SimulatedSdk::set(Handle handle, const char* name, double v) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    s->values[name] = v;
    return kOk;
}

int SimulatedSdk::get(Handle handle, const char* name, double* v) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    *v = s->values[name];
    return kOk;
}

// int(d) truncates toward zero. v is written even when get fails, in which case it receives 0.
int SimulatedSdk::getInt(Handle handle, const char* name, int* v) {
    double d = 0;
    const int r = get(handle, name, &d);
    *v = int(d);
    return r;
}

int SimulatedSdk::dvpGetAnalogGain(Handle handle, float* gain) {
    double d = 0;
    // gain is written even when the handle is refused, in which case it receives 0.
    const int r = get(handle, "AnalogGain", &d);
    *gain = float(d);
    return r;
}

int SimulatedSdk::dvpLoadDefault(Handle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorFailed;
    s->values["Exposure"] = 20000;
    s->values["AnalogGain"] = 1;
    s->values["Sharpness"] = 10;
    s->values["Contrast"] = 0;
    s->values["Gamma"] = 100;
    s->roi = {0, 0, 8, 8};  // the defaults forget the region of interest
    return kOk;
}

}  // namespace mm::dvp
