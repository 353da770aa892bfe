/*
 * Keeps named snapshots of the job's working files as folders under the store root and swaps them
 * in and out. Each snapshot holds PARAM.db and the cammer folders that exist. backup builds a
 * complete copy in a hidden staging folder of the store and gives it the group's name only after
 * every file arrived, setting a group it replaces aside until then. restore copies the group into
 * a hidden folder of the working folder, moves the current entries into a second hidden folder,
 * then moves the copies in, moving everything back when a rename fails. Names pass validName
 * before they become paths.
 */
#include "params/ParamGroupStore.h"

#include "service/TreeCopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mm {

namespace {

// Every failure is logged; the text reaches the caller only when it passed a non-null error
// pointer.
void setError(QString* error, const QString& text) {
    qWarning().noquote() << "parameter groups:" << text;
    if (error) *error = text;
}

bool exists(const QString& path) {
    const QFileInfo info(path);
    // QFileInfo::exists follows a symbolic link and reports false for a broken one, so isSymLink
    // keeps such a link counted and it is still copied or moved instead of being left behind.
    return info.exists() || info.isSymLink();
}

// Moves the entries names from one folder to another; on failure puts back what it moved.
bool moveEntries(const QStringList& names, const QString& from, const QString& to, QString* failed) {
    // Names already moved, in order, so a failure part way can move exactly these back to where
    // they came from.
    QStringList moved;
    for (const QString& name : names) {
        if (!QDir().rename(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name)) {
            if (failed) *failed = name;
            for (const QString& back : moved) QDir().rename(to + QLatin1Char('/') + back, from + QLatin1Char('/') + back);
            return false;
        }
        moved << name;
    }
    return true;
}

QStringList entriesOf(const QString& folder) {
    // Hidden and system entries are included, so nothing the group brings stays behind in staging.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}  // namespace

ParamGroupStore::ParamGroupStore(QString root, QString work) : m_root(std::move(root)), m_work(std::move(work)) {}

// name is joined as given; callers check it with validName first.
QString ParamGroupStore::groupPath(const QString& name) const { return m_root + QLatin1Char('/') + name; }

QStringList ParamGroupStore::list() const {
    QDir dir(m_root);
    // The store is created the first time it is listed. Without QDir::Hidden, dot folders such as
    // the ".name.new" and ".name.old" work folders are not listed as groups.
    if (!dir.exists() && !QDir().mkpath(m_root)) qWarning() << "the parameter group store cannot be made:" << m_root;
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString ParamGroupStore::find(const QString& name) const {
    // Returns the first case-insensitive match in name order, e.g. asking for "JOB1" gives a
    // stored "Job1".
    for (const QString& group : list())
        if (group.compare(name, Qt::CaseInsensitive) == 0) return group;
    return QString();
}

bool ParamGroupStore::validName(const QString& name) {
    // A leading dot is refused, which also covers ".." and "../x". A ".." elsewhere, e.g. "a..b",
    // is refused on the next line.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) return false;
    if (name.contains(QLatin1String(".."))) return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('\'') ||
            c == QLatin1Char('`'))
            return false;
        // Control and invisible format characters, such as a zero-width space, are refused so that
        // two names that look alike cannot both exist.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return false;
    }
    return true;
}

QStringList ParamGroupStore::jobFolders(int cameras, int detections) {
    QStringList folders;
    for (int c = 1; c <= cameras; ++c)
        for (int d = 1; d <= detections; ++d) folders << QStringLiteral("cammer%1%2").arg(c).arg(d);
    return folders;
}

bool ParamGroupStore::backup(const QString& name, int cameras, int detections, QString* error) {
    if (!validName(name)) {
        setError(error, QStringLiteral("the group name \"%1\" is refused").arg(name));
        return false;
    }
    const QString previous = find(name);
    // Both the stored spelling and the requested one are checked, so "Default" cannot replace
    // "default" either.
    if (previous.compare(defaultGroup(), Qt::CaseInsensitive) == 0 ||
        name.compare(defaultGroup(), Qt::CaseInsensitive) == 0) {
        setError(error, QStringLiteral("the factory group is not replaced"));
        return false;
    }
    // The staging folder is hidden from list(). Anything already under that name is cleared first,
    // so the copy starts empty.
    const QString staging = groupPath(QStringLiteral(".%1.new").arg(name));
    TreeCopy::remove(staging);
    if (!QDir().mkpath(staging)) {
        setError(error, QStringLiteral("cannot make %1").arg(staging));
        return false;
    }
    QStringList items = jobFolders(cameras, detections);
    // The database is copied next to the job folders, under the same name.
    items << QStringLiteral("PARAM.db");
    for (const QString& item : items) {
        const QString source = m_work + QLatin1Char('/') + item;
        if (!exists(source)) continue;  // a detection never set up has no folder yet
        QString why;
        if (!TreeCopy::copy(source, staging + QLatin1Char('/') + item, &why)) {
            TreeCopy::remove(staging);
            setError(error, QStringLiteral("backup of \"%1\" failed: %2").arg(name, why));
            return false;
        }
    }
    // The new group takes the requested spelling. The group it replaces is set aside under the
    // stored spelling, e.g. "Job1" moves to ".JOB1.old" when "JOB1" is saved.
    const QString target = groupPath(name);
    const QString old = groupPath(QStringLiteral(".%1.old").arg(name));
    if (!previous.isEmpty()) {
        TreeCopy::remove(old);
        // The previous group is only renamed, not deleted, until the new one has its name, so it
        // can be put back.
        if (!QDir().rename(groupPath(previous), old)) {
            TreeCopy::remove(staging);
            setError(error, QStringLiteral("the group \"%1\" cannot be replaced").arg(previous));
            return false;
        }
    }
    if (!QDir().rename(staging, target)) {
        // The previous group takes its name back, so a failed backup leaves the store as it was.
        if (!previous.isEmpty()) QDir().rename(old, groupPath(previous));
        TreeCopy::remove(staging);
        setError(error, QStringLiteral("the group \"%1\" cannot be named").arg(name));
        return false;
    }
    // The new group is in place by now, so leftover old files only cause a warning and the backup
    // still succeeds.
    if (!previous.isEmpty() && !TreeCopy::remove(old))
        qWarning() << "parameter groups: the replaced group stays in" << old;
    return true;
}

bool ParamGroupStore::restore(const QString& name, int cameras, int detections, QString* error) {
    const QString source = groupPath(name);
    // The factory group is not guarded here: restoring it is allowed.
    if (!validName(name) || !QFileInfo(source).isDir()) {
        setError(error, QStringLiteral("there is no group \"%1\"").arg(name));
        return false;
    }
    // Both hidden folders sit inside the working folder, so every later step is a rename inside it
    // rather than a copy.
    const QString staging = m_work + QStringLiteral("/.paraGroup-restore");
    const QString aside = m_work + QStringLiteral("/.paraGroup-previous");
    TreeCopy::remove(staging);
    QString why;
    // The whole group is copied before anything in the working folder is touched. A failed copy
    // leaves the working files unchanged.
    if (!TreeCopy::copy(source, staging, &why)) {
        TreeCopy::remove(staging);
        setError(error, QStringLiteral("restore of \"%1\" failed, the working files are unchanged: %2").arg(name, why));
        return false;
    }
    // Everything the group brings, and the job folders in use, leave the working folder first.
    const QStringList incoming = entriesOf(staging);
    QStringList outgoing;
    // Job folders in use leave even when the group lacks them. Example: with 1 camera and 2
    // detections and a group holding cammer11 and PARAM.db, cammer11, cammer12 and PARAM.db leave,
    // each once, and only those present.
    for (const QString& item : jobFolders(cameras, detections) + incoming)
        if (!outgoing.contains(item) && exists(m_work + QLatin1Char('/') + item)) outgoing << item;
    TreeCopy::remove(aside);
    if (!QDir().mkpath(aside) || !moveEntries(outgoing, m_work, aside, &why)) {
        TreeCopy::remove(staging);
        setError(error, QStringLiteral("restore of \"%1\" failed, the working files are unchanged: %2 cannot be moved")
                            .arg(name, why));
        return false;
    }
    // When this fails, moveEntries has already returned the incoming entries it moved to staging.
    // The outgoing ones then return from aside.
    if (!moveEntries(incoming, staging, m_work, &why)) {
        moveEntries(outgoing, aside, m_work, nullptr);
        TreeCopy::remove(staging);
        setError(error, QStringLiteral("restore of \"%1\" failed, the working files are unchanged: %2 cannot be moved")
                            .arg(name, why));
        return false;
    }
    TreeCopy::remove(staging);
    // The restore has succeeded by now, so files left in the aside folder only cause a warning.
    if (!TreeCopy::remove(aside)) qWarning() << "parameter groups: the replaced files stay in" << aside;
    return true;
}

bool ParamGroupStore::remove(const QString& name, QString* error) {
    if (!validName(name) || name.compare(defaultGroup(), Qt::CaseInsensitive) == 0) {
        setError(error, QStringLiteral("the group \"%1\" is not deleted").arg(name));
        return false;
    }
    // The path uses name as given, not the stored spelling that find would return. The result of
    // TreeCopy::remove alone decides success.
    if (!TreeCopy::remove(groupPath(name))) {
        setError(error, QStringLiteral("the group \"%1\" could not be deleted completely").arg(name));
        return false;
    }
    return true;
}

}  // namespace mm
