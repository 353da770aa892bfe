#pragma once
// The factory parameter set: the default PARAM.db, SN.db and ResStatistics.db a new machine
// starts from, and the values behind them.

#include "params/SystemParams.h"

#include <QString>

namespace mm {

// Sensible settings for a new standard machine.
SystemParams factorySystemParams();

// Each creates the file with its tables and rows; false (with a log line) when it cannot.
bool createParamDb(const QString& path);
bool createSerialDb(const QString& path);
bool createStatisticsDb(const QString& path);

// True when the file opens as SQLite and holds the named table.
bool sqliteHasTable(const QString& path, const QString& table);
// True when the file exists and reads as an SQLite database (an empty file counts as one).
bool sqliteReadable(const QString& path);

// Makes path with create() under a temporary name and renames it into place, so that the file
// is there whole or not at all.
bool makeWholeFile(const QString& path, bool (*create)(const QString&));

// Start-up check of the result statistics file: made when missing; moved aside and made again
// when it is not a database; given its missing tables and hour rows otherwise. *changed (when
// given) tells whether anything was made or added. False when the file cannot be made usable.
bool ensureStatisticsDb(const QString& path, bool* changed = nullptr);

}  // namespace mm
