#pragma once
// Replay cameras: one camera per folder of pictures given with --camera-replay, streaming them the
// way a real camera streams. The family is searched after the makers' families, and only when
// folders were given.

#include "cameras/CameraFamily.h"

#include <QStringList>

namespace mm {

class ReplayFamily : public CameraFamily {
public:
    static constexpr const char* kIid = "replaycamera_IID";

    // The folders (one camera each) and the frame rate the family serves.
    static void setSources(const QStringList& folders, double fps);
    static QStringList sourceFolders();
    static double sourceFps();
    // Checks the folders of --camera-replay before start-up and makes them absolute (relative to
    // the current folder, before the monitor enters its work folder): at most kMaxCameras, each an
    // existing folder holding at least one usable picture. False with a message naming the first
    // folder that fails and why.
    static bool checkSources(QStringList* folders, QString* error);
    // The stable serial number of a folder: the same folder gives the same camera number.
    static QByteArray serialForFolder(const QString& folder);
    // The BMP, PNG and JPEG files of a folder, sorted by name.
    static QStringList pictureFiles(const QString& folder);

    QString iid() const override { return QString::fromLatin1(kIid); }
    QList<CameraInfo> enumerate() override;
    int deviceCount() override { return sourceFolders().size(); }
    CameraInterface* createCamera(const CameraInfo& info) override;
};

}  // namespace mm
