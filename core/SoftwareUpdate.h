#pragma once
// Software update: a package from a USB disk or from the update server is only staged in the
// working folder as newupdate.<form>; the update step that runs before the program unpacks it at
// the next start. Before a staged download the working folder is archived beside itself as
// "<folder>-<yyyy-MM-dd-hh:mm:ss>.tar.gz", the one archive kept.

#include "service/VersionService.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

namespace mm {

class JobStore;

class SoftwareUpdate {
public:
    explicit SoftwareUpdate(JobStore& jobs);

    // Run once a package is staged (the databases are closed, as the next start reopens them).
    std::function<void()> closeDatabases;
    // The update server's base address (from updateserver.txt unless set) and the time limit of
    // each request.
    QUrl server;
    int limitMs = VersionService::kDefaultLimitMs;
    // Where the installation archive is written; the working folder's parent unless set.
    QString archiveFolder;

    // The staged name for a package file name ("newupdate.tar.gz", ".tar.xz", ".tar", ".rar"),
    // empty when its form is unknown.
    static QString stagedNameFor(const QString& fileName);

    // Mounts the USB disk, lets the operator choose a package there (chooseFile gets the mount
    // point and returns the chosen path, empty when none) and stages it after the question.
    bool updateFromUsb(const std::function<QString(const QString& folder)>& chooseFile);
    // The server's packages; tells "网络异常无法访问" when the listing cannot be read.
    bool listVersions(std::vector<VersionPackage>* packages);
    // Downloads package after the question, archives the installation and stages the package.
    // status gets "下载中..." while the download runs.
    bool download(const VersionPackage& package, const std::function<void(const QString&)>& status = {});

private:
    bool archiveInstallation(QString* error) const;

    JobStore& m_jobs;
};

}  // namespace mm
