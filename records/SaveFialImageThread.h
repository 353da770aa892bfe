#pragma once
// Files the OK/NG pictures the cycle released: for every camera and detection in use it takes a
// pending picture out of its slot under the lock, counts it, prunes the target folder to its
// maximum and writes the JPEG, pausing between files so that the disk load stays bounded.
// Encoding and disk work happen only here, never under the lock.
//
// A JPEG is written to a temporary file and renamed when complete, and stop() ends the thread
// between files, so a half-written picture is never left in a record folder.

#include "records/ImageRecordTable.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace mm {

class SaveFialImageThread : public QThread {
    Q_OBJECT
public:
    struct Options {
        int detections = 2;     // detections in use; later ones are never scanned
        int ngKeep = 0;         // ngImageKeep: files kept per NG folder
        int okKeep = 0;         // okImageKeep: files kept per OK folder
        int recheckPauseMs = 1000;  // after an NG picture followed by its re-check picture
        int filePauseMs = 200;
        int passPauseMs = 100;
        QString root = QStringLiteral("./alarmimage");
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        // Called on this thread after a pass that counted pictures, so that the counts on disk
        // follow the pictures (the production counters are written there).
        std::function<void()> counted;
    };

    SaveFialImageThread(ImageRecordTable& table, Options options, QObject* parent = nullptr);
    ~SaveFialImageThread() override;

    // Called on this thread when pictures stop being written (reason: the system's word for the
    // first failure) and when every folder that failed took a picture again: once per episode,
    // not per picture.
    std::function<void(const QString& reason)> writeFailed;
    std::function<void()> writeRecovered;

    // Asks the thread to end after the file in hand and waits for it.
    void stop();
    // The orderly end: stops the thread, then files every picture still pending on the calling
    // thread, without the pauses.
    void stopAndDrain();

    // One pass over every camera and detection; the thread repeats it. Returns the files written.
    int filePass();

    // Removes the oldest "*.jpg" files so that fewer than limit remain (limit - 1 kept).
    static void prune(const QString& dir, int limit);
    // "yyyy-MM-dd_hh.mm.ss", with "n_" in front when a failing region is known.
    static QString baseName(const QDateTime& when, int firstNgRegion);

protected:
    void run() override;

private:
    // Waits up to ms or until stop(); false when stopping.
    bool pause(int ms);
    bool stopping() const;
    bool writeJpeg(const QImage& image, const QString& dir, const QString& base);

    ImageRecordTable& m_table;
    Options m_options;
    std::vector<QImage> m_work;  // one work picture per camera, reused
    QSet<QString> m_reportedDirs;  // folders that could not be written, until they are again

    mutable std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stop = false;
    bool m_draining = false;
};

}  // namespace mm
