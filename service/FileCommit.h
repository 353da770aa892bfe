#pragma once
// Files the monitor makes whole (provisioned databases and pictures, copies of the default
// parameter files) are written under a temporary name beside their final one and renamed into
// place once complete and on disk. A power loss or a full disk halfway leaves at most the
// temporary file, which the next attempt replaces; the final name never holds a half file.

#include <QString>
#include <functional>

class QSaveFile;

namespace mm {

class FileCommit {
public:
    // The temporary name used for finalPath ("<name>.part" beside it).
    static QString temporaryPath(const QString& finalPath);
    // Removes what an earlier interrupted attempt left under the temporary name (with SQLite's
    // side files); returns the temporary path, ready to be written.
    static QString prepare(const QString& finalPath);
    // Flushes the temporary file to disk and renames it to finalPath (replacing what is there),
    // then flushes the folder entry. False, with a log line, when any step fails; the temporary
    // file is removed then.
    static bool commit(const QString& finalPath);
    // Copies source to finalPath through the temporary name.
    static bool copy(const QString& source, const QString& finalPath);
    // Writes bytes to finalPath through the temporary name.
    static bool write(const QString& finalPath, const QByteArray& bytes);
    // Commits a whole-file write made through QSaveFile, after flushing it and checking that
    // nothing failed on the way: QSaveFile::commit() alone reports success when the last flush
    // fails (a full disk), and the file is then replaced empty or cut short. False, with a log
    // line naming what, when anything failed; the old file then stays as it was.
    static bool finish(QSaveFile& file, const QString& what);
    // Writes bytes to path through QSaveFile and finish().
    static bool replace(const QString& path, const QByteArray& bytes, const QString& what);
    // Moves an unusable file out of the way under "<path>.bad-<date-time>" (a number added when
    // that name is taken), so that nothing is overwritten. Returns the new name, empty on failure.
    static QString keepAside(const QString& path);

    // Test seam: asked before every rename with the final path; false stops that file there, as
    // an interruption would (the final file is not made, the temporary one stays).
    static std::function<bool(const QString& finalPath)>& beforeRename();
};

}  // namespace mm
