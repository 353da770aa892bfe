#pragma once
// The monitor's database connections: "dbIn" on PARAM.db, "dbT" on SN.db and "dbRecord" on
// RECORD.db. A missing or unreadable parameter file is repaired from ./paraGroup/default; the bad
// file is kept aside under a new name, never overwritten in place. The caller tells the operator
// (paramFileErrorText) when a repair happened.

#include <QString>

namespace mm {

class Databases {
public:
    static constexpr const char* kParam = "dbIn";
    static constexpr const char* kRecord = "dbRecord";
    static constexpr const char* kSerial = "dbT";

    // The message shown before the language is known, so fixed in Chinese.
    static QString paramFileErrorText();

    // Opens PARAM.db and SN.db (repairing them as needed; *repaired tells whether a file was
    // restored). Returns false only when even the default copy cannot be opened.
    static bool openParamAndSerial(bool* repaired = nullptr);
    // Opens RECORD.db as "dbRecord" (the record log creates it first when missing).
    static bool openRecord();
    // FLushAll: closes the three connections.
    static void closeAll();

    // Checks that file holds table; otherwise moves it aside and copies the default (*repaired
    // is then set). Returns true when a usable file is in place afterwards.
    static bool repairFromDefault(const QString& file, const QString& table, bool* repaired = nullptr);
};

}  // namespace mm
