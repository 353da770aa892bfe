#pragma once
// The hardware configuration page: the rows of conf.txt (name and value split at tabs, "_" shown
// as a blank), rows without a value in cyan, the others in yellow; the row "Count" shows the
// camera count (0 when the first camera is the simulated one).

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace mm {

class HardwareConfigurationWidget : public QDialog {
    Q_OBJECT
public:
    struct Row {
        QString name;
        QString value;
    };
    // The rows of the file's text.
    static QList<Row> parse(const QString& text);

    HardwareConfigurationWidget(const QString& path, int cameraCount, QWidget* parent = nullptr);
    QTableWidget* table() const { return m_table; }

public slots:
    void slotConfirm();

private:
    QTableWidget* m_table;
};

}  // namespace mm
