#pragma once
// The codes that open the user levels: the operator password (kept hashed in SystemParams) and the
// advanced code of the service staff. The advanced code is a setting of its own, row 'advancedCode'
// of sysparam, kept hashed like the password; a database without the row gets the factory code.

#include "params/SystemParams.h"

#include <QDateTime>
#include <QString>

namespace mm {

class UserCodes {
public:
    static constexpr const char* kFactoryAdvancedCode = "8461";

    // Reads the advanced code row of "dbIn", creating it with the factory code when missing.
    static void load(const QString& connection = QStringLiteral("dbIn"));
    // Replaces the advanced code (stored hashed); false when the database refused.
    static bool setAdvancedCode(const QString& code, const QString& connection = QStringLiteral("dbIn"));

    // With the password protection off the advanced code alone opens level 2; with it on only the
    // code followed by the month, day and hour of `now` ("MMddhh") does.
    static bool isAdvancedEntry(const QString& entry, bool passwordEnabled, const QDateTime& now);
    // The level an entry of the login box gives: 2 advanced, 1 operator password, 0 wrong.
    static int levelFor(const QString& entry, const SystemParams& params, const QDateTime& now);
};

}  // namespace mm
