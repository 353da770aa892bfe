/*
 * Copies a file or folder tree to a name that must not exist yet, removes trees and sums their
 * sizes. copy() checks both ends and makes the parent folder, then copyEntry() walks the source
 * depth-first. The walk leaves out links and special files and hands each regular file to
 * fileCopier(), a replaceable hook that defaults to copyFile(). The first failure stops the walk,
 * and its text goes to error when given.
 */
#include "service/TreeCopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mm {

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// Links are checked first because QFileInfo follows them for isDir() and isFile(), so a link to a
// folder is never entered.
bool copyEntry(const QFileInfo& source, const QString& to, QString* error) {
    if (source.isSymLink()) {
        qWarning() << "copy: the link" << source.filePath() << "is left out";
        return true;
    }
    if (source.isDir()) {
        if (!QDir().mkpath(to)) {
            setError(error, QStringLiteral("cannot make the folder %1").arg(to));
            return false;
        }
        const QFileInfoList entries = QDir(source.filePath())
                                          .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                             QDir::NoDotAndDotDot,
                                                         QDir::Name);
        // Entries are visited in name order; a failure part-way leaves what was already copied in
        // place.
        for (const QFileInfo& entry : entries)
            if (!copyEntry(entry, to + QLatin1Char('/') + entry.fileName(), error)) return false;
        return true;
    }
    if (!source.isFile()) {
        qWarning() << "copy: the special file" << source.filePath() << "is left out";
        return true;
    }
    return TreeCopy::fileCopier()(source.filePath(), to, error);
}

}  // namespace

bool TreeCopy::copyFile(const QString& from, const QString& to, QString* error) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
        return false;
    }
    QFile out(to);
    // NewOnly makes the open fail when to already exists, so nothing is overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        setError(error, QStringLiteral("cannot make %1: %2").arg(to, out.errorString()));
        return false;
    }
    qint64 copied = 0;
    while (!in.atEnd()) {
        // Copies in 1 MiB blocks, counting the bytes written.
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) {
            setError(error, QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
            return false;
        }
        if (out.write(block) != block.size()) {
            setError(error, QStringLiteral("cannot write %1: %2").arg(to, out.errorString()));
            return false;
        }
        copied += block.size();
    }
    if (!out.flush()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(to, out.errorString()));
        return false;
    }
    out.close();
    // A full disk can surface only at close; the size on disk is what counts.
    if (QFileInfo(to).size() != copied || copied != QFileInfo(from).size()) {
        setError(error, QStringLiteral("%1 is incomplete (%2 of %3 bytes)")
                            .arg(to)
                            .arg(QFileInfo(to).size())
                            .arg(QFileInfo(from).size()));
        return false;
    }
    return true;
}

TreeCopy::FileCopier& TreeCopy::fileCopier() {
    static FileCopier copier = &TreeCopy::copyFile;
    return copier;
}

bool TreeCopy::copy(const QString& from, const QString& to, QString* error) {
    const QFileInfo source(from);
    // A dangling link still counts as a source; copyEntry() then leaves it out with a warning.
    if (!source.exists() && !source.isSymLink()) {
        setError(error, QStringLiteral("%1 does not exist").arg(from));
        return false;
    }
    // A dangling link at to also counts as taken.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        setError(error, QStringLiteral("%1 exists already").arg(to));
        return false;
    }
    const QString parent = QFileInfo(to).absolutePath();
    if (!QDir().mkpath(parent)) {
        setError(error, QStringLiteral("cannot make the folder %1").arg(parent));
        return false;
    }
    return copyEntry(source, to, error);
}

bool TreeCopy::remove(const QString& path) {
    const QFileInfo info(path);
    // Qt removes a link inside a folder, never what it points at.
    if (info.isSymLink() || info.isFile()) QFile::remove(path);
    else if (info.isDir()) QDir(path).removeRecursively();
    const QFileInfo after(path);
    // Success is judged by what remains, so a path that never existed also returns true.
    return !after.exists() && !after.isSymLink();
}

qint64 TreeCopy::size(const QString& path) {
    const QFileInfo info(path);
    // A link adds nothing, so links inside folders are never followed. A plain file adds its size,
    // and a folder the sum of its entries.
    if (info.isSymLink()) return 0;
    if (info.isFile()) return info.size();
    qint64 total = 0;
    if (info.isDir()) {
        const QFileInfoList entries = QDir(path).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) total += size(entry.filePath());
    }
    return total;
}

}  // namespace mm
