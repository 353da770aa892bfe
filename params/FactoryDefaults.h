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

}  // namespace mm
