/*
 * Holds the replay folders and frame rate for the whole process behind one mutex. It checks the
 * folders given on the command line and turns each folder into one camera record. A record's index
 * is the folder's position in the list, its address is the absolute path, and its serial is
 * derived from that path. ReplayCamera reads the folders and rate when it is constructed.
 */
#include "cameras/replay/ReplayFamily.h"

#include "cameras/replay/ReplayCamera.h"
#include "inspection/BmpIO.h"
#include "params/Limits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace mm {

namespace {
std::mutex g_sourceMutex;
QStringList g_folders;
// This rate holds until setSources is called.
double g_fps = 5.0;
}  // namespace

void ReplayFamily::setSources(const QStringList& folders, double fps) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_folders = folders;
    g_fps = fps;
}

QStringList ReplayFamily::sourceFolders() {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    return g_folders;
}

double ReplayFamily::sourceFps() {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    return g_fps;
}

QByteArray ReplayFamily::serialForFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).absoluteFilePath();
    // SHA-1 of the absolute path; the first 10 hex digits are upper-cased after "REPLAY", which
    // gives a 16-character serial.
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QByteArrayLiteral("REPLAY") + hash.left(10).toUpper();
}

QStringList ReplayFamily::pictureFiles(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return {};
    const QStringList patterns{"*.bmp", "*.png", "*.jpg", "*.jpeg", "*.BMP", "*.PNG", "*.JPG", "*.JPEG"};
    QStringList names = dir.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name);
    // A file matched by more than one of the patterns appears only once.
    names.removeDuplicates();
    QStringList paths;
    for (const QString& n : names) paths.append(dir.filePath(n));
    return paths;
}

bool ReplayFamily::checkSources(QStringList* folders, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Checks stop at the first failing folder. Folders before it have already been made absolute
    // in place.
    if (!folders || folders->isEmpty()) return fail(QStringLiteral("--camera-replay needs at least one folder"));
    if (folders->size() > kMaxCameras)
        return fail(QStringLiteral("--camera-replay takes at most %1 folders, one per camera; %2 were given")
                        .arg(kMaxCameras)
                        .arg(folders->size()));
    for (QString& folder : *folders) {
        const QFileInfo info(folder);
        if (!info.exists()) return fail(QStringLiteral("replay folder %1 does not exist").arg(folder));
        if (!info.isDir()) return fail(QStringLiteral("replay folder %1 is not a folder").arg(folder));
        const QStringList pictures = pictureFiles(folder);
        if (pictures.isEmpty())
            return fail(QStringLiteral("replay folder %1 holds no BMP, PNG or JPEG pictures").arg(folder));
        QString firstProblem;
        bool usable = false;
        for (const QString& p : pictures) {
            QString why;
            // Only the header is checked here; a picture that passes may still fail to decode when
            // the camera opens.
            if (checkImageHeader(p, nullptr, &why)) {
                usable = true;
                break;
            }
            // Only the first failing picture's reason goes into the message.
            if (firstProblem.isEmpty()) firstProblem = QStringLiteral("%1: %2").arg(QFileInfo(p).fileName(), why);
        }
        if (!usable)
            return fail(QStringLiteral("replay folder %1 holds no usable picture (%2)").arg(folder, firstProblem));
        folder = info.absoluteFilePath();
    }
    return true;
}

QList<CameraInfo> ReplayFamily::enumerate() {
    QList<CameraInfo> list;
    const QStringList folders = sourceFolders();
    for (int i = 0; i < folders.size(); ++i) {
        CameraInfo info;
        info.index = i;
        // The address holds the absolute path, which ReplayCamera reads as its folder when the
        // index is outside the folder list.
        info.sequence = -1;
        info.iid = iid();
        info.setSerialNumber(serialForFolder(folders.at(i)));
        info.setAddress(QFileInfo(folders.at(i)).absoluteFilePath().toUtf8());
        list.append(info);
    }
    return list;
}

CameraInterface* ReplayFamily::createCamera(const CameraInfo& info) { return new ReplayCamera(info); }

}  // namespace mm
