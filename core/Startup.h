#pragma once
// The monitor's start-up without widgets: databases, settings, the IO link with every output
// idle, the cameras with their supervision, result folders, the image-record thread, the day
// checks, the session and the cycle. The main window builds one, runs start() and shows what it
// holds; nothing here opens a window of its own (questions go through the dialog service).

#include <QObject>
#include <QStringList>
#include <QTimer>

#include "core/SettingsApply.h"

#include <memory>
#include <vector>

namespace mm {

class CameraStation;
class CameraSupervision;
class ControlPort;
class CycleController;
class LatencyRecord;
class ProductionCounters;
class ResultStatistics;
class SaveFialImageThread;
class Session;
class SignalState;
class SystemParamStore;

// What the command line gives the start-up.
struct StartupOptions {
    QString ioDevice;          // the board's serial device; empty: derived from the ioPort setting
    QStringList cameraReplay;  // replay camera folders
    double replayFps = 5.0;
    // Simulated cameras asked for: they are judged. Otherwise simulated cameras that stand in for
    // missing ones guard nothing, and the cycle treats them as lost cameras.
    bool simulatedCameras = false;
};

class Startup : public QObject {
    Q_OBJECT
public:
    explicit Startup(const StartupOptions& options = StartupOptions(), QObject* parent = nullptr);
    ~Startup() override;

    // Runs the start-up steps up to the first pass of the cycle. False when the parameter
    // databases cannot be opened even from the defaults.
    bool start();
    // The IO thread polls the board (it starts as soon as the settings are read; calling this
    // again changes nothing).
    void startIo();
    // The orderly end (exit, SIGTERM, --quit-after, power-off, restart), once the event loop has
    // ended: the board gets the outputs of stopped detection and echoes them before the link
    // closes; every camera stream is stopped and its thread joined; the held NG pictures are
    // filed, the filing thread drained and the counts written. Runs once; the destructor runs it
    // when nobody did.
    void end();

    SystemParamStore& paramStore() { return *m_store; }
    ControlPort& controlPort() { return *m_port; }
    SignalState& signalState() { return *m_signals; }
    CycleController& cycle() { return *m_cycle; }
    Session& session() { return *m_session; }
    const std::vector<CameraStation*>& stations() const { return m_stations; }
    ProductionCounters& counters() { return *m_counters; }
    ResultStatistics& resultStatistics() { return *m_statistics; }
    LatencyRecord& latency() { return *m_latency; }
    // Where the stop-latency summary is written (every minute and at the end).
    static QString latencySummaryPath() { return QStringLiteral("./latency.json"); }
    // The supervision of camera c (frame rate, connection), or nullptr.
    CameraSupervision* supervision(int c) const {
        return c >= 0 && c < int(m_supervisions.size()) ? m_supervisions[size_t(c)] : nullptr;
    }

    // Where the settings' apply step sends its work in this program: the cycle takes the record
    // (at once, or at the next cycle start), PARAM.db stores it, the cameras and stations redo
    // what depends on it, and the IO signal rules follow it.
    SettingsApply::Targets settingsTargets();
    // Camera c shows the image values of editParams() (the settings' preview).
    void previewCamera(int c);
    // The apply step on editParams() with these targets.
    SettingsApply::Outcome applySettings();

public slots:
    void SlotCheckDate();

private:
    void createResultFolders();
    void startIoLink();
    // The hourly counters and the production day (checked at every cycle start).
    void startResultStatistics();
    // Camera discovery and creation (replay folders from the command line join the search).
    void startCameras();
    // The image-record slots for every camera and the thread that files them.
    void startImageRecords();
    // One inspection station per camera, handed to the cycle.
    void createStations();
    // Once the main screen is up: the clearing questions of the serial numbers.
    void askCameraQuestions();

    bool m_ended = false;
    StartupOptions m_options;
    std::unique_ptr<SystemParamStore> m_store;
    std::unique_ptr<SignalState> m_signals;
    std::unique_ptr<ControlPort> m_port;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<CycleController> m_cycle;
    std::unique_ptr<ProductionCounters> m_counters;
    std::unique_ptr<ResultStatistics> m_statistics;
    std::unique_ptr<LatencyRecord> m_latency;
    std::unique_ptr<SaveFialImageThread> m_recordThread;
    std::vector<CameraSupervision*> m_supervisions;
    std::vector<CameraStation*> m_stations;
    QTimer m_checkDate;
};

}  // namespace mm
