#pragma once
// Copies and removes files and folders with Qt's file functions, for the jobs that move the
// operator's data around (parameter groups, data export). Every file is copied in full and its
// size checked against the source before the next one starts, so a copy that reports success is
// complete; the first failure stops the copy and says which file failed. Links are never followed:
// a link inside a copied folder is left out (and logged), so nothing outside the folder is read or
// written through it.

#include <QString>
#include <functional>

namespace mm {

class TreeCopy {
public:
    // Copies the file or folder from to the new path to (which must not exist yet; its parent
    // folder is made). False, with the reason in *error, when any file or folder could not be
    // copied; what was copied so far stays for the caller to remove.
    static bool copy(const QString& from, const QString& to, QString* error);
    // Removes a file, a link (not its target) or a whole folder. True when nothing is left.
    static bool remove(const QString& path);
    // Bytes of every regular file under path (a file: its own size).
    static qint64 size(const QString& path);

    // Test seam: copies one regular file (to does not exist yet) and returns false with a reason
    // when it cannot. The default writes in blocks and compares the written size with the source.
    using FileCopier = std::function<bool(const QString& from, const QString& to, QString* error)>;
    static FileCopier& fileCopier();
    static bool copyFile(const QString& from, const QString& to, QString* error);
};

}  // namespace mm
