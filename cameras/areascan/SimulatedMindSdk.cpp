/*
 * Simulates MindVision devices, each of which gets its own streaming thread once it plays.
 * CameraPlay starts a thread that hands zero-filled raw frames to the frame callback at the
 * device's frame rate, and CameraImageProcess turns each frame into the device's flat colour. One
 * mutex guards every State, and a condition variable lets stop wake a sleeping stream thread so it
 * can be joined. Callbacks run with the mutex released, which lets a frame callback call
 * CameraImageProcess. Numeric settings go through set into a per-device map that value() exposes
 * to tests.
 */
#include "cameras/areascan/SimulatedMindSdk.h"

#include <chrono>
#include <cstring>

namespace mm::mind {

// Joins every stream thread before the devices and the mutex are destroyed. The threads use both,
// and destroying a joinable std::thread terminates the program.
SimulatedSdk::~SimulatedSdk() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto& s : m_devices) stop(*s, lock);
}

void SimulatedSdk::addDevice(const Device& device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto s = std::make_unique<State>();
    s->device = device;
    m_devices.push_back(std::move(s));
}

// A handle of 0 or below never matches. Presence is not checked here, so after an unplug the old
// handle still reaches the device for settings and CameraUnInit. CameraPlay checks presence
// itself.
SimulatedSdk::State* SimulatedSdk::byHandle(Handle handle) {
    if (handle <= 0) return nullptr;
    for (auto& s : m_devices)
        if (s->handle == handle) return s.get();
    return nullptr;
}

SimulatedSdk::State* SimulatedSdk::bySerial(const std::string& serial) {
    for (auto& s : m_devices)
        if (s->device.description.serialNumber == serial) return s.get();
    return nullptr;
}

// Clearing playing and notifying makes the stream loop's wait return at once. The join happens
// with the mutex released, because the loop needs the mutex to see the flag and exit. Moving the
// thread out first leaves s.stream empty, so a CameraPlay that runs during the join can store its
// new thread without assigning over a joinable one.
void SimulatedSdk::stop(State& s, std::unique_lock<std::mutex>& lock) {
    if (!s.playing) return;
    s.playing = false;
    m_changed.notify_all();
    std::thread t = std::move(s.stream);
    lock.unlock();
    if (t.joinable()) t.join();
    lock.lock();
}

// Stops the stream first, then reports status 0 to the connection callback. The call uses the
// handle that was current and happens outside the lock.
void SimulatedSdk::unplug(const std::string& serial) {
    std::unique_lock<std::mutex> lock(m_mutex);
    State* s = bySerial(serial);
    if (!s) return;
    s->present = false;
    stop(*s, lock);
    const ConnectionCallback cb = s->connectionCallback;
    void* context = s->connectionContext;
    const Handle h = s->handle;
    lock.unlock();
    if (cb) cb(h, 0, context);
}

// Makes the device enumerable and initialisable again. It calls no callback and does not restart
// the stream.
void SimulatedSdk::plugIn(const std::string& serial) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (State* s = bySerial(serial)) {
        s->present = true;
        s->handle = 0;  // the device restarted; an earlier handle is void
    }
}

double SimulatedSdk::value(const std::string& serial, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = bySerial(serial);
    return s && s->values.count(name) ? s->values[name] : -1.0;
}

std::vector<std::string> SimulatedSdk::commonCalls(const std::string& serial) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = bySerial(serial);
    return s ? s->common : std::vector<std::string>();
}

int SimulatedSdk::CameraSetSysOption(const char*, const char*) { return kSuccess; }

// Lists present devices, at most room of them. With none present, the list is empty and the call
// returns kErrorNoDevice.
int SimulatedSdk::CameraEnumerateDevice(std::vector<DeviceDescription>* list, int room) {
    std::lock_guard<std::mutex> lock(m_mutex);
    list->clear();
    for (auto& s : m_devices)
        if (s->present && int(list->size()) < room) list->push_back(s->device.description);
    return list->empty() ? kErrorNoDevice : kSuccess;
}

// Finds the device by serial. If it is absent or already initialised (handle above 0), the call
// gives kErrorNoDevice. The parameter mode and team are ignored.
int SimulatedSdk::CameraInit(const DeviceDescription& device, int, int, Handle* handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = bySerial(device.serialNumber);
    if (!s || !s->present || s->handle > 0) return kErrorNoDevice;
    s->handle = m_nextHandle++;
    // The starting resolution is half the maximum; for example, 1280 by 1024 gives 640 by 512.
    s->width = s->device.capability.maxWidth / 2;
    s->height = s->device.capability.maxHeight / 2;
    *handle = s->handle;
    return kSuccess;
}

// Stops and joins the stream before dropping the handle and callbacks, so no frame reaches the
// callback after this returns.
int SimulatedSdk::CameraUnInit(Handle handle) {
    std::unique_lock<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    stop(*s, lock);
    s->handle = 0;
    s->frameCallback = nullptr;
    s->connectionCallback = nullptr;
    return kSuccess;
}

int SimulatedSdk::CameraGetCapability(Handle handle, Capability* capability) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    *capability = s->device.capability;
    return kSuccess;
}

int SimulatedSdk::CameraSetImageResolution(Handle handle, int index, int width, int height) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    // Only the custom index is accepted, and sizes larger than the capability's maximum are
    // refused.
    if (!s || index != kResolutionCustom || width > s->device.capability.maxWidth || height > s->device.capability.maxHeight)
        return kErrorParameter;
    s->width = width;
    s->height = height;
    return kSuccess;
}

int SimulatedSdk::CameraSetIspOutFormat(Handle handle, unsigned format) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    // The chosen format decides what CameraImageProcess writes.
    if (!s || (format != kIspMono8 && format != kIspRgb24)) return kErrorParameter;
    s->ispFormat = format;
    return kSuccess;
}

// Records the number under its name; bools are stored as 1 or 0.
int SimulatedSdk::set(Handle handle, const char* name, double value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    s->values[name] = value;
    return kSuccess;
}

int SimulatedSdk::CameraSetMonochrome(Handle handle, bool on) { return set(handle, "Monochrome", on); }
int SimulatedSdk::CameraSetMediaType(Handle handle, int index) { return set(handle, "MediaType", index); }

int SimulatedSdk::CameraSetCallbackFunction(Handle handle, FrameCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    s->frameCallback = callback;
    s->frameContext = context;
    return kSuccess;
}

int SimulatedSdk::CameraSetConnectionStatusCallback(Handle handle, ConnectionCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    s->connectionCallback = callback;
    s->connectionContext = context;
    return kSuccess;
}

// Commands are appended in order, duplicates included, for commonCalls to return.
int SimulatedSdk::CameraCommonCall(Handle handle, const char* command) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    s->common.push_back(command);
    return kSuccess;
}

// Needs a present device. Calling it again while playing is a no-op. The thread keeps the raw
// State pointer, which stays valid because each State is held by a unique_ptr.
int SimulatedSdk::CameraPlay(Handle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s || !s->present) return kErrorNoDevice;
    if (s->playing) return kSuccess;
    s->playing = true;
    s->stream = std::thread([this, s] { streamLoop(s); });
    return kSuccess;
}

int SimulatedSdk::CameraStop(Handle handle) {
    std::unique_lock<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    stop(*s, lock);
    return kSuccess;
}

// Runs on the device's stream thread and holds the mutex except during the callback. Size,
// callback and rate are read again for every frame, so changes apply from the next frame.
void SimulatedSdk::streamLoop(State* s) {
    std::vector<uint8_t> raw;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (s->playing) {
        // One zero byte per pixel. For example, 640 by 512 gives 327680 bytes.
        FrameHead head{s->width, s->height, 0, unsigned(s->width * s->height)};
        raw.assign(head.bytes, 0);
        const FrameCallback cb = s->frameCallback;
        void* context = s->frameContext;
        const Handle h = s->handle;
        // Integer division: 50 frames per second gives 20 ms. A rate of 0 or below is raised to 1,
        // giving 1000 ms, and a rate above 1000 gives 0 ms.
        const auto period = std::chrono::milliseconds(1000 / std::max(1, s->device.framesPerSecond));
        lock.unlock();
        if (cb) cb(h, raw.data(), &head, context);
        lock.lock();
        // The predicate lets stop end the wait at once and makes spurious wakeups harmless.
        m_changed.wait_for(lock, period, [s] { return !s->playing; });
    }
}

// The raw input is ignored, and the output is the device's flat colour in the current ISP format.
// out must hold three bytes per pixel for kIspRgb24, or one byte per pixel otherwise.
int SimulatedSdk::CameraImageProcess(Handle handle, const uint8_t*, uint8_t* out, const FrameHead* head) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s || !out || !head) return kErrorParameter;
    const size_t pixels = size_t(head->width) * size_t(head->height);
    const Device& d = s->device;
    if (s->ispFormat == kIspRgb24) {
        // 24-bit output in the order red, green, blue.
        for (size_t p = 0; p < pixels; ++p) {
            out[3 * p] = d.red;
            out[3 * p + 1] = d.green;
            out[3 * p + 2] = d.blue;
        }
    } else {
        // Weighted grey from 299, 587 and 114 per 1000. For example, 200, 100 and 50 give (59800 +
        // 58700 + 5700) / 1000 = 124.
        std::memset(out, int((d.red * 299 + d.green * 587 + d.blue * 114) / 1000), pixels);
    }
    return kSuccess;
}

int SimulatedSdk::CameraSetTriggerMode(Handle handle, int mode) { return set(handle, "TriggerMode", mode); }
int SimulatedSdk::CameraSetExposureTime(Handle handle, double us) { return set(handle, "ExposureTime", us); }

int SimulatedSdk::CameraGetExposureTime(Handle handle, double* us) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    *us = s->values.count("ExposureTime") ? s->values["ExposureTime"] : 30000.0;
    return kSuccess;
}

// Returns the fixed range 16 to 80 for every device.
int SimulatedSdk::CameraGetAeAnalogGainRange(Handle handle, int* minimum, int* maximum) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!byHandle(handle)) return kErrorParameter;
    *minimum = 16;
    *maximum = 80;
    return kSuccess;
}

int SimulatedSdk::CameraSetAnalogGain(Handle handle, int gain) { return set(handle, "AnalogGain", gain); }

int SimulatedSdk::CameraGetAnalogGain(Handle handle, int* gain) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = byHandle(handle);
    if (!s) return kErrorParameter;
    *gain = s->values.count("AnalogGain") ? int(s->values["AnalogGain"]) : 16;
    return kSuccess;
}

int SimulatedSdk::CameraSetSharpness(Handle handle, int value) { return set(handle, "Sharpness", value); }
int SimulatedSdk::CameraSetContrast(Handle handle, int value) { return set(handle, "Contrast", value); }
int SimulatedSdk::CameraSetGamma(Handle handle, int value) { return set(handle, "Gamma", value); }
int SimulatedSdk::CameraSetOnceWB(Handle handle) { return set(handle, "OnceWB", 1); }
// Direction 0 is stored as "MirrorH"; any other direction is stored as "MirrorV".
int SimulatedSdk::CameraSetMirror(Handle handle, int direction, bool on) {
    return set(handle, direction == 0 ? "MirrorH" : "MirrorV", on);
}
int SimulatedSdk::CameraSetFrameSpeed(Handle handle, int speed) { return set(handle, "FrameSpeed", speed); }
int SimulatedSdk::CameraSetAeState(Handle handle, bool on) { return set(handle, "AeState", on); }
int SimulatedSdk::CameraSetAeTarget(Handle handle, int target) { return set(handle, "AeTarget", target); }
// Only the maximum is recorded, under "AeExposureMax".
int SimulatedSdk::CameraSetAeExposureRange(Handle handle, double, double maximum) {
    return set(handle, "AeExposureMax", maximum);
}
int SimulatedSdk::CameraSetAntiFlick(Handle handle, bool on) { return set(handle, "AntiFlick", on); }

}  // namespace mm::mind
