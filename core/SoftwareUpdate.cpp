/*
 * Brings a new program package into the work folder under a fixed staged name, either copied from
 * a USB disk or downloaded from the version service. stagedNameFor picks that name from the
 * package's extension, and both paths give up when it yields none. The USB path leaves the copy to
 * the job store and then closes the databases. The download writes to a temporary file and
 * archives the current installation. Only after both succeed does it remove every other staged
 * package and put the new one in place, so a failure at any step leaves the old staged state
 * untouched.
 */
#include "core/SoftwareUpdate.h"

#include "core/JobStore.h"
#include "core/SystemControl.h"
#include "service/DialogService.h"
#include "service/FileCommit.h"
#include "service/SystemActions.h"
#include "text/TextTable.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mm {

// closeDatabases and server are public members a caller may replace before use.
SoftwareUpdate::SoftwareUpdate(JobStore& jobs)
    : closeDatabases(&SystemControl::FLushAll), server(VersionService::configuredBase()), m_jobs(jobs) {}

// The compound endings are tested first with contains; ".tar" alone must end the name. For
// example, "pkg.rar" gives newupdate.rar and "pkg.zip" gives an empty name.
QString SoftwareUpdate::stagedNameFor(const QString& fileName) {
    if (fileName.contains(QLatin1String(".tar.gz"))) return QStringLiteral("newupdate.tar.gz");
    if (fileName.contains(QLatin1String(".tar.xz"))) return QStringLiteral("newupdate.tar.xz");
    if (fileName.contains(QLatin1String(".rar"))) return QStringLiteral("newupdate.rar");
    if (fileName.endsWith(QLatin1String(".tar"))) return QStringLiteral("newupdate.tar");
    return QString();
}

bool SoftwareUpdate::updateFromUsb(const std::function<QString(const QString& folder)>& chooseFile) {
    const QString mount = m_jobs.waitForUsbDisk();
    if (mount.isEmpty()) return false;
    const QString path = chooseFile ? chooseFile(mount) : QString();
    // An empty or very short path from the chooser is taken as no choice.
    if (path.size() <= 2) return false;
    if (!dialogs().question(tt(TextId::ConfirmUpdateProgram))) return false;
    // Without a slash, lastIndexOf gives -1 and the whole path is taken as the file name.
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString staged = stagedNameFor(fileName);
    if (staged.isEmpty()) {
        qWarning().noquote() << "update: the package" << fileName << "has no known form; nothing staged";
        return false;
    }
    QString error;
    if (!m_jobs.stagePackage(path, staged, &error)) {
        qWarning().noquote() << "update:" << error;
        dialogs().note(tt(TextId::UpdateCopyFailed));
        return false;
    }
    // Waits before the databases are closed, giving the staged copy time to settle.
    SystemControl::hooks().wait(300);
    if (closeDatabases) closeDatabases();
    return true;
}

bool SoftwareUpdate::listVersions(std::vector<VersionPackage>* packages) {
    QString error;
    if (!VersionService(server, limitMs).list(packages, &error)) {
        dialogs().note(tt(TextId::NetworkUnreachable));
        return false;
    }
    return true;
}

bool SoftwareUpdate::archiveInstallation(QString* error) const {
    const QFileInfo work(QDir(m_jobs.places().work).absolutePath());
    // By default the archive goes beside the work folder, in its parent, not inside it.
    const QString folder = archiveFolder.isEmpty() ? work.absolutePath() : archiveFolder;
    const QString prefix = work.fileName() + QLatin1Char('-');
    const QString archive = QStringLiteral("%1/%2%3.tar.gz")
                                .arg(folder, prefix, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss")));
    // Staged packages and their partial downloads are no part of the installation.
    const QStringList args{QStringLiteral("--force-local"), QStringLiteral("--exclude=newupdate*"),
                           QStringLiteral("-C"), work.absolutePath(), QStringLiteral("-czf"), archive, work.fileName()};
    if (!systemActions().runTool(QStringLiteral("tar"), args, true)) {
        // A partial archive from a failed run is removed so that it is never kept as the newest.
        QFile::remove(archive);
        if (error) *error = QStringLiteral("the installation could not be archived into %1").arg(archive);
        return false;
    }
    // Only the newest archive stays.
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (name.startsWith(prefix) && name.endsWith(QLatin1String(".tar.gz")) && folder + QLatin1Char('/') + name != archive)
            if (!QFile::remove(folder + QLatin1Char('/') + name)) qWarning() << "update: cannot remove the old archive" << name;
    qInfo().noquote() << "installation archived into" << archive;
    return true;
}

bool SoftwareUpdate::download(const VersionPackage& package, const std::function<void(const QString&)>& status) {
    if (!dialogs().question(tt(TextId::ConfirmDownloadVersion))) return false;
    const QString staged = stagedNameFor(package.name);
    if (staged.isEmpty()) {
        qWarning().noquote() << "update: the package" << package.name << "has no form the update step unpacks";
        dialogs().note(tt(TextId::DownloadFailed));
        return false;
    }
    if (status) status(tt(TextId::Downloading));
    const QString target = m_jobs.places().work + QLatin1Char('/') + staged;
    const QString temporary = FileCommit::prepare(target);
    QFile out(temporary);
    QString error;
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!ok) error = out.errorString();
    // The download runs only when the temporary file opened, and the error text comes from
    // whichever step failed first.
    ok = ok && VersionService(server, limitMs).get(package.address, nullptr, &error, &out);
    // Closed before archiving, so the archive step never runs while the download file is still
    // open.
    out.close();
    ok = ok && archiveInstallation(&error);
    if (ok) {
        for (const QString& name : JobStore::stagedNames())
            if (name != staged) QFile::remove(m_jobs.places().work + QLatin1Char('/') + name);
        ok = FileCommit::commit(target);
        if (!ok) error = QStringLiteral("%1 could not be put in place").arg(target);
    }
    if (!ok) {
        QFile::remove(temporary);
        qWarning().noquote() << "update: download of" << package.name << "failed:" << error;
        if (status) status(tt(TextId::DownloadFailed));
        dialogs().note(tt(TextId::DownloadFailed));
        return false;
    }
    qInfo().noquote() << "update:" << package.name << "staged as" << target;
    if (status) status(tt(TextId::DownloadSucceeded));
    dialogs().note(tt(TextId::DownloadSucceeded));
    return true;
}

}  // namespace mm
