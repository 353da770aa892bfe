#pragma once
// The parameter groups: named snapshots of one job (PARAM.db and the folders cammer<c><d> of the
// detections in use), one folder per group under ./paraGroup. The store only moves files; the
// questions, records and the restart belong to the caller.
//
// Nothing here ever leaves the working files or a group half written: a backup is made complete
// in a hidden folder of the store before it takes the group's name, and a restore copies the
// group into a hidden folder of the working folder and swaps the copies in only when every file
// arrived, putting the previous files back when a rename fails.

#include <QString>
#include <QStringList>

namespace mm {

class ParamGroupStore {
public:
    // root: the group store; work: the working folder holding the job's files.
    explicit ParamGroupStore(QString root = QStringLiteral("./paraGroup"), QString work = QStringLiteral("."));

    // Group names in name order (the store is made when missing; hidden folders are not groups).
    QStringList list() const;
    // The stored spelling of name (compared without regard to case), empty when there is none.
    QString find(const QString& name) const;
    // Whether name can name a group: it must be a plain folder name (no "/", "\", "..", quotes or
    // control characters, and no leading "." that would hide it from the list), since the name
    // becomes a path.
    static bool validName(const QString& name);
    // The group the factory files live in; it is never replaced or deleted from here.
    static QString defaultGroup() { return QStringLiteral("default"); }

    // The folder names cammer<c><d> of cameras 1..cameras and detections 1..detections.
    static QStringList jobFolders(int cameras, int detections);

    // Saves the job under name, replacing a group of that name (any case) as a whole. False,
    // with the reason in *error, when the name is refused or any file could not be copied; the
    // group as it was then stays untouched.
    bool backup(const QString& name, int cameras, int detections, QString* error);
    // Puts the group's files in place of the working ones: the job folders in use are taken away
    // and every entry of the group put in their place. False, with the working files as they
    // were, when the group is missing or a copy or rename fails.
    bool restore(const QString& name, int cameras, int detections, QString* error);
    // Deletes the group's folder.
    bool remove(const QString& name, QString* error);

    QString groupPath(const QString& name) const;

private:
    QString m_root;
    QString m_work;
};

}  // namespace mm
