#pragma once
// Prepares the working folder: every relative path of the monitor lives there. A new folder gets
// the factory parameter set and the pictures; a folder in use only gets what it lacks of the
// factory set itself (never its live PARAM.db or SN.db, whose loss start-up reports and repairs),
// its statistics file or tables, and pictures that are missing or unreadable. Every file is made
// under a temporary name and renamed when whole; an interrupted first provisioning is completed
// at the next start.

#include <QString>
#include <QStringList>

namespace mm {

class WorkFolder {
public:
    // Creates (when needed) and enters dir. Returns false with a reason in *error.
    static bool enter(const QString& dir, QString* error);
    // Provisions the current folder; returns the names of the files it created.
    static QStringList provision();
    // The shared pictures, relative to the working folder.
    static QStringList pictureFiles();
    // Draws the picture of that name (plain artwork) and writes it; false when it cannot.
    static bool writePicture(const QString& relativePath);
};

}  // namespace mm
