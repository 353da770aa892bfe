#pragma once
// Button and background pictures shared by the screens, loaded once at start-up.

#include <QPixmap>
#include <QString>

namespace mm {

class SharedPictures {
public:
    // Loads every shared picture; returns the number that could not be loaded.
    static int load();
    // The picture of that path (as loaded), or a null pixmap.
    static QPixmap get(const QString& path);
};

}  // namespace mm
