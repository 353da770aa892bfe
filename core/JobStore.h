#pragma once
// The operator's jobs on whole parameter sets: back up, restore and delete parameter groups,
// stage the factory reset, export the data to a USB disk, and find and mount that disk. Questions
// and notes go through the dialog service, the restore's record through the operation log,
// mounting, syncing and the restart through the system actions; files are copied with Qt's file
// functions, each file checked, and nothing is deleted before its copy is known to be complete.

#include <QString>
#include <QStringList>
#include <functional>

namespace mm {

class JobStore {
public:
    // Where the jobs work; the defaults are the monitor's own places.
    struct Places {
        QString work = QStringLiteral(".");                     // the working (installation) folder
        QString groups = QStringLiteral("./paraGroup");          // the parameter group store
        QString originalImages = QStringLiteral("./originalimage");
        QString resetPackage = QStringLiteral("./paraGroup/default/20clearsh.tar.gz");
        QString mountPoint = QStringLiteral("/mnt");
        QString mountsFile = QStringLiteral("/proc/mounts");
    };

    JobStore();
    explicit JobStore(Places places);

    // The block-device listing (blkid's output); tests give canned listings.
    std::function<QString()> blockDevices;
    // The job folders in use; defaults to the cameras and detection slots of this start.
    int cameras = 0;
    int detections = 0;

    const Places& places() const { return m_places; }

    // Group names in name order (the store is made when missing).
    QStringList groupList() const;

    // Saves the job under name after the questions; applySettings runs once confirmed, before the
    // copy, so that the group holds what the operator sees. True when the group was saved (its
    // position is then the current group index, stored in sysadd.txt).
    bool backup(const QString& name, const std::function<void()>& applySettings = {});
    // Restores the group after the question, records it and ends the program for a restart.
    // False when declined or when the restore failed (the working files are then unchanged).
    bool restore(const QString& name);
    // Deletes the group after the question; the current group index is left as it is.
    bool removeGroup(const QString& name);
    // Stages the factory-reset package for the update step of the next start.
    bool factoryReset();
    // Copies the working folder to <mount>/<yyyy-MM-dd_hh.mm.ss>/ and, once that copy is
    // complete, empties the raw-image folders of the detections in use.
    bool exportData();

    // Mounts the first USB partition at the mount point: the mount point, or empty when there is
    // none or mounting failed.
    QString findUsbDisk();
    // Asks to plug a disk in until one is found or the operator declines (then empty).
    QString waitForUsbDisk();
    // The USB partitions of a blkid listing, in listing order: vfat, ntfs or exfat partitions
    // that lie on another disk than the system's ext4 one named before them.
    static QStringList usbCandidates(const QString& listing);
    // Puts a copy of source under the staging name in the working folder, replacing any package
    // staged before; the name exists only once the copy is complete.
    bool stagePackage(const QString& source, const QString& stagedName, QString* error) const;
    // The names a staged package may have.
    static QStringList stagedNames();

    // Runs blkid through the system actions and returns its merged output.
    static QString runBlkid();

private:
    int cameraCount() const;
    int slotCount() const;
    // Mounts at the mount point (of device, or of anything when device is empty).
    int mountCount(const QString& device) const;

    Places m_places;
};

}  // namespace mm
