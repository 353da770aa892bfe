/*
 * Loads the work folder's picture files, as "./" plus each name, and three resource pictures into
 * one process-wide table keyed by that path; get must use the same path string.
 */
#include "app/SharedPictures.h"

#include "core/WorkFolder.h"

#include <QDebug>
#include <QHash>

namespace mm {

namespace {
QHash<QString, QPixmap>& pictures() {
    static QHash<QString, QPixmap> p;
    return p;
}
}  // namespace

int SharedPictures::load() {
    int missing = 0;
    QStringList paths;
    for (const QString& f : WorkFolder::pictureFiles()) paths << QStringLiteral("./") + f;
    paths << ":/slideru.png" << ":/sliderd.png" << ":/slidert.png";
    for (const QString& path : paths) {
        QPixmap pix(path);
        if (pix.isNull()) {
            qWarning() << "picture missing:" << path;
            ++missing;
        }
        // A failed load is still stored as a null pixmap, which get also returns for unknown
        // paths.
        pictures().insert(path, pix);
    }
    return missing;
}

QPixmap SharedPictures::get(const QString& path) { return pictures().value(path); }

}  // namespace mm
