#pragma once
// Reads and writes the machine-wide settings: table sysparam of PARAM.db ("dbIn"), the camera
// serial numbers in SN.db ("dbT"), and the side files sysadd.txt and name.txt.

#include "params/SystemParams.h"

#include <QString>
#include <QStringList>

namespace mm {

class SystemParamStore {
public:
    // Connection names of PARAM.db and SN.db; both must be open before load or save.
    explicit SystemParamStore(QString paramConnection = QStringLiteral("dbIn"),
                              QString serialConnection = QStringLiteral("dbT"));

    // Reads sysadd.txt, every sysparam row, name.txt and the serial-number rows, repairs
    // out-of-range values and derives the run flags. Returns the detection slots per camera.
    int load(SystemParams& params);
    // Rows of the last load that drive the outputs and were missing or could not be read whole,
    // and so were restored from the saved parameter group or the factory settings (the caller
    // tells the operator).
    const QStringList& restoredRows() const { return m_restoredRows; }
    // Writes every row from params in one transaction. Returns false when the database refused.
    bool save(const SystemParams& params);
    // Rewrites sysadd.txt with paramGroupIndex.
    bool saveGroupIndex(const SystemParams& params);
    // Writes the serial-number rows of SN.db from cameraSerials().
    bool saveSerialNumbers();

    // Text of one row as save() would write it (values joined by single blanks).
    static QString rowText(const SystemParams& params, const QString& row);
    // Row names in the order save() writes them.
    static QStringList saveOrder();
    static QStringList loadOrder();

    // Copies the start-up-only settings into the process-wide copies.
    static void publishStartupCopies(const SystemParams& params, int slotCount);

private:
    // Every value of the row is there and is a 32-bit number.
    static bool readsWhole(const QString& row, const QString& text);
    // The row's text from ./paraGroup/default/PARAM.db when it reads whole there, else from the
    // factory settings; *source names which.
    static QString restoredRowText(const QString& row, QString* source);
    void parseRow(SystemParams& params, const QString& row, const QString& text);
    void applyChecks(SystemParams& params);
    void readCustomNames(const SystemParams& params);
    void readSerialNumbers(SystemParams& params);

    QString m_param;
    QString m_serial;
    QStringList m_restoredRows;
};

}  // namespace mm
