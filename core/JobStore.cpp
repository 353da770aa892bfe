/*
 * Carries out the operator's jobs on parameter groups, the factory reset and the data export. Each
 * job asks its questions through the dialog service before touching any file, and returns false
 * when declined or failed. Group work goes through a ParamGroupStore built on each call from the
 * groups and working folders, with camera and slot counts taken from the fields or, when those are
 * zero, from the startup copies. A successful backup or restore stores the group's list position
 * as the current group index in both parameter sets. The USB path passes the block-device listing
 * through usbCandidates, mounts the first candidate and confirms the mount from the mounts file.
 */
#include "core/JobStore.h"

#include "core/SystemControl.h"
#include "params/ParamGroupStore.h"
#include "params/SystemParamStore.h"
#include "params/SystemParams.h"
#include "service/DialogService.h"
#include "service/FileCommit.h"
#include "service/SystemActions.h"
#include "service/TreeCopy.h"
#include "text/TextTable.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace mm {

JobStore::JobStore() : JobStore(Places{}) {}

// blockDevices defaults to runBlkid; replacing it changes only where findUsbDisk gets its listing.
JobStore::JobStore(Places places) : blockDevices(&JobStore::runBlkid), m_places(std::move(places)) {}

// Fields at zero or below fall back to the startup copies.
int JobStore::cameraCount() const { return cameras > 0 ? cameras : startupCopies().cameraCount; }
int JobStore::slotCount() const { return detections > 0 ? detections : startupCopies().detectSlotCount; }

QStringList JobStore::groupList() const { return ParamGroupStore(m_places.groups, m_places.work).list(); }

bool JobStore::backup(const QString& name, const std::function<void()>& applySettings) {
    // The checks run in this order: empty name, invalid name, the default group (compared
    // case-insensitively, so any spelling of it is refused), then the confirmation.
    if (name.isEmpty()) {
        dialogs().note(tt(TextId::ParamGroupNameEmpty));
        return false;
    }
    if (!ParamGroupStore::validName(name)) {
        dialogs().note(tt(TextId::ParamGroupNameInvalid));
        return false;
    }
    if (name.compare(ParamGroupStore::defaultGroup(), Qt::CaseInsensitive) == 0) {
        dialogs().note(tt(TextId::DefaultGroupProtected));
        return false;
    }
    if (!dialogs().question(tt(TextId::ConfirmParamGroupBackup))) return false;
    // applySettings runs before the overwrite question, so it has already run if that question is
    // then declined.
    if (applySettings) applySettings();
    ParamGroupStore store(m_places.groups, m_places.work);
    // Overwriting an existing group takes a second question whose default answer is No.
    if (!store.find(name).isEmpty() && !dialogs().question(tt(TextId::ParamGroupNameExists), DefaultButton::No))
        return false;
    QString error;
    if (!store.backup(name, cameraCount(), slotCount(), &error)) {
        dialogs().note(tt(TextId::ParamGroupBackupFailed));
        return false;
    }
    qInfo().noquote() << "parameter group saved:" << name;
    // The index is the group's position in the name-ordered list after the save; live and edit
    // params get the same value before it is stored.
    liveParams().paramGroupIndex = store.list().indexOf(name);
    editParams().paramGroupIndex = liveParams().paramGroupIndex;
    SystemParamStore().saveGroupIndex(liveParams());
    return true;
}

bool JobStore::restore(const QString& name) {
    if (!dialogs().question(tt(TextId::ConfirmParamGroupRestore), DefaultButton::No)) return false;
    ParamGroupStore store(m_places.groups, m_places.work);
    QString error;
    // The group index moves only with the files: a failed restore leaves the job as it was.
    if (!store.restore(name, cameraCount(), slotCount(), &error)) {
        dialogs().note(tt(TextId::ParamGroupRestoreFailed));
        return false;
    }
    liveParams().paramGroupIndex = store.list().indexOf(name);
    editParams().paramGroupIndex = liveParams().paramGroupIndex;
    SystemParamStore().saveGroupIndex(liveParams());
    // The record and the flush come before the 3000 wait, the restart request and quit(0).
    SystemControl::hooks().record(tt(TextId::ParamGroupRestoredTo).arg(name));
    SystemControl::FLushAll();
    SystemControl::hooks().wait(3000);
    SystemControl::requestRestart();
    SystemControl::hooks().quit(0);
    return true;
}

bool JobStore::removeGroup(const QString& name) {
    // The default group is refused before any question is asked.
    if (name.compare(ParamGroupStore::defaultGroup(), Qt::CaseInsensitive) == 0) {
        dialogs().note(tt(TextId::DefaultGroupProtected));
        return false;
    }
    if (!dialogs().question(tt(TextId::ConfirmParamGroupDelete), DefaultButton::No)) return false;
    QString error;
    if (!ParamGroupStore(m_places.groups, m_places.work).remove(name, &error)) {
        dialogs().note(tt(TextId::ParamGroupDeleteFailed));
        return false;
    }
    qInfo().noquote() << "parameter group deleted:" << name;
    return true;
}

QStringList JobStore::stagedNames() {
    return {QStringLiteral("newupdate.tar.gz"), QStringLiteral("newupdate.tar.xz"), QStringLiteral("newupdate.tar"),
            QStringLiteral("newupdate.rar")};
}

bool JobStore::stagePackage(const QString& source, const QString& stagedName, QString* error) const {
    const QString target = m_places.work + QLatin1Char('/') + stagedName;
    if (!QFileInfo(source).isFile()) {
        if (error) *error = QStringLiteral("%1 is not a file").arg(source);
        return false;
    }
    // One package at a time: the update step must never have to choose between two.
    for (const QString& name : stagedNames())
        if (name != stagedName) QFile::remove(m_places.work + QLatin1Char('/') + name);
    if (!FileCommit::copy(source, target)) {
        if (error) *error = QStringLiteral("%1 could not be copied to %2").arg(source, target);
        return false;
    }
    qInfo().noquote() << "update package staged:" << source << "as" << target;
    return true;
}

bool JobStore::factoryReset() {
    if (!dialogs().question(tt(TextId::RestoreFactorySettings) + QStringLiteral("?"), DefaultButton::No)) return false;
    QString error;
    // Staging under newupdate.tar.gz also removes any package staged under one of the other names.
    if (!stagePackage(m_places.resetPackage, QStringLiteral("newupdate.tar.gz"), &error)) {
        qWarning().noquote() << "factory reset:" << error;
        dialogs().note(tt(TextId::FactoryResetFailed));
        return false;
    }
    return true;
}

QString JobStore::waitForUsbDisk() {
    // Each retry runs findUsbDisk again, so the mount point is freed and remounted on every
    // attempt.
    for (;;) {
        const QString mount = findUsbDisk();
        if (!mount.isEmpty()) return mount;
        if (!dialogs().question(tt(TextId::NoUsbDiskRetry))) return QString();
    }
}

bool JobStore::exportData() {
    if (!dialogs().question(tt(TextId::ConfirmExportData))) return false;
    const QString mount = waitForUsbDisk();
    if (mount.isEmpty()) return false;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    const QString work = QDir(m_places.work).absolutePath();
    // work is made absolute first, so a working folder of "." still yields its real folder name:
    // work /opt/mon gives <mount>/<stamp>/mon.
    const QString target = mount + QLatin1Char('/') + stamp + QLatin1Char('/') + QFileInfo(work).fileName();
    QString error;
    const bool copied = TreeCopy::copy(work, target, &error);
    if (!copied) {
        qWarning().noquote() << "export failed:" << error;
        // A partial copy on the disk would pass for an export.
        TreeCopy::remove(mount + QLatin1Char('/') + stamp);
    } else {
        // The raw images leave the machine only now that their copy is complete.
        for (const QString& folder : ParamGroupStore::jobFolders(cameraCount(), slotCount())) {
            // Only the contents are removed, hidden and system entries included; the folders
            // themselves stay, and a missing folder is skipped.
            QDir dir(m_places.originalImages + QLatin1Char('/') + folder);
            if (!dir.exists()) continue;
            for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                if (!TreeCopy::remove(dir.filePath(entry))) qWarning() << "export: cannot remove" << dir.filePath(entry);
        }
    }
    // sync and unmount run whether or not the copy succeeded, and the failure note is shown only
    // after both.
    systemActions().runTool(QStringLiteral("sync"), {}, true);
    if (!systemActions().unmount(m_places.mountPoint)) qWarning() << "export: the USB disk could not be unmounted";
    if (!copied) {
        dialogs().note(tt(TextId::ExportFailed));
        return false;
    }
    qInfo().noquote() << "data exported to" << target;
    dialogs().note(tt(TextId::ExportSucceeded));
    return true;
}

QString JobStore::runBlkid() {
    QByteArray output;
    // A blkid run that fails or passes 3000 still returns whatever output was gathered.
    if (!systemActions().runToolOutput(QStringLiteral("blkid"), {}, 3000, &output))
        qWarning() << "blkid gave no complete listing";
    return QString::fromLocal8Bit(output);
}

QStringList JobStore::usbCandidates(const QString& listing) {
    static const QRegularExpression partitionNumber(QStringLiteral("[0-9]+$"));
    QString systemDisk;
    QStringList candidates;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // Lines with nothing before a colon, such as empty lines, are skipped.
        if (colon <= 0) continue;
        const QString device = line.left(colon);
        // An ext4 line names the system disk with its trailing partition number stripped:
        // /dev/sda2 gives /dev/sda, so a later /dev/sda1 is refused and /dev/sdb1 accepted. A
        // later ext4 line replaces the earlier one.
        if (line.contains(QLatin1String("TYPE=\"ext4\""))) {
            systemDisk = device;
            systemDisk.remove(partitionNumber);
        } else if (line.contains(QLatin1String("TYPE=\"vfat\"")) || line.contains(QLatin1String("TYPE=\"ntfs\"")) ||
                   line.contains(QLatin1String("TYPE=\"exfat\""))) {
            // A vfat, ntfs or exfat partition listed before any ext4 line never becomes a
            // candidate.
            if (!systemDisk.isEmpty() && !device.contains(systemDisk)) candidates << device;
        }
    }
    return candidates;
}

int JobStore::mountCount(const QString& device) const {
    QFile mounts(m_places.mountsFile);
    // An unreadable mounts file counts as nothing mounted, which makes findUsbDisk report no disk.
    if (!mounts.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    int count = 0;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // simplified() collapses whitespace, so field 0 is the device and field 1 the mount point.
        if (fields.size() < 2 || QString::fromLocal8Bit(fields[1]) != m_places.mountPoint) continue;
        if (device.isEmpty() || QString::fromLocal8Bit(fields[0]) == device) ++count;
    }
    return count;
}

QString JobStore::findUsbDisk() {
    // With no listing function the listing is empty and no disk is found.
    const QStringList candidates = usbCandidates(blockDevices ? blockDevices() : QString());
    if (candidates.isEmpty()) return QString();
    // Whatever is mounted there (a disk pulled out without unmounting, stacked mounts) goes first.
    for (int i = mountCount(QString()); i > 0; --i)
        if (!systemActions().unmount(m_places.mountPoint)) qWarning() << "the mount point could not be freed";
    if (!systemActions().mount(candidates.first(), m_places.mountPoint))
        qWarning().noquote() << "the USB disk" << candidates.first() << "could not be mounted";
    // Success is judged from the mounts file, not from the result of the mount call.
    return mountCount(candidates.first()) > 0 ? m_places.mountPoint : QString();
}

}  // namespace mm
