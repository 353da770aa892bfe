#pragma once
// The monitor's start-up without widgets: databases, settings, the IO link with every output
// idle, the cameras with their supervision, result folders, the image-record thread, the day
// checks, the session and the cycle. The main window builds one, runs start() and shows what it
// holds; nothing here opens a window of its own (questions go through the dialog service).

#include <QObject>
#include <QStringList>
#include <QTimer>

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
};

class Startup : public QObject {
    Q_OBJECT
public:
    explicit Startup(const StartupOptions& options = StartupOptions(), QObject* parent = nullptr);
    ~Startup() override;

    // Runs the start-up steps up to the first pass of the cycle. False when the parameter
    // databases cannot be opened even from the defaults.
    bool start();
    // The IO thread polls the board from now on (the last step before the window is shown).
    void startIo();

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
