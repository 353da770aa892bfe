#pragma once
// The main menu column: logo, system settings, area setting, statistics, temperature chart and
// the two manual snapshots (mold cavity, product).

#include <QWidget>

class QPushButton;

namespace mm {

class Main_MenuBtnWidget : public QWidget {
    Q_OBJECT
public:
    explicit Main_MenuBtnWidget(QWidget* parent = nullptr);

    QPushButton* button(const QString& objectName) const;

signals:
    void systemParams();
    void adjustArea();
    void statistics();
    void temperatureChart();
    // 1 mold-cavity detection, 0 product detection.
    void manualTrigger(int stage);
};

}  // namespace mm
