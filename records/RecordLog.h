#pragma once
// The operation record log: one row per operator action or notable event in RECORD.db (table
// RECORD: time of day, user level name, sentence), rotated into ./RECORD/<date>.db when the day
// changes. Runs in the GUI thread only.

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace mm {

class RecordLog {
public:
    // Where the current date and user level come from (tests drive the date through a seam).
    struct Sources {
        std::function<QDate()> today = [] { return QDate::currentDate(); };
        std::function<QString()> timeOfDay;  // "hh.mm.ss"; current local time when empty
        std::function<int()> userLevel = [] { return 0; };
        std::function<void(int ms)> wait;    // pause after a rotation; none when empty
    };
    static Sources& sources();

    // Creates the log file with its table and the marker row (used for RECORD.db and after rotation).
    static bool createLogFile(const QString& path);
    // Makes a missing log file whole under a temporary name; an existing one is reused.
    static bool makeLogFile(const QString& path);
    // Makes the log usable: a file that is not a database is kept aside, and a missing file or
    // table (an empty file) is made with its marker row. False when that fails.
    static bool ensureLogFile(const QString& path);
    // Start-up: make RECORD.db usable (ensureLogFile), open "dbRecord", create ./RECORD, read or
    // write time.txt and run the day check once.
    static void startup();
    // Appends one row with bound values; dropped (with a log line) when the log cannot be opened.
    static void InsertRecord(const QString& remarks);
    // Deletes every row of the live log.
    static void ClearRecord();
    // Rotates the live log when the date changed; true when it rotated.
    static bool SlotCheckDate();
    // The days to browse: today (the live log) first, then the archives newest first.
    static QStringList listDays();
    // The name of a user level in the given language (current when -1).
    static QString levelName(int level, int language = -1);
    // Date of the live log as held in memory.
    static QString liveDate();
};

}  // namespace mm
