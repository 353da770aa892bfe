#pragma once
// The frame both result screens share: a title bar with a close button, the filter row (camera,
// detection, region, a date-time range, search and export) and a stacked area holding the
// screen's result page and the "数据加载中" page shown while the rows are read in the background.

#include "records/ReportRows.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace mm {

class TemperatureChartData;

class StatisticsFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1800;
    static constexpr int kHeight = 950;

    StatisticsFrame(TemperatureChartData& chartData, const QString& title, const QString& icon, const QString& searchText,
                    int exportType, QWidget* parent = nullptr);

    // The filter of the selectors and the range (index − 1: "全部" is −1); an invalid range end
    // leaves from or to invalid.
    ReportFilter selectedFilter(int mode) const;
    // Sets the range of the date-time picker; an invalid end empties that end.
    void setRange(const QDateTime& from, const QDateTime& to);
    bool loadingShown() const;

    // Where the export goes; the folder dialog unless a test sets it. Empty: nothing is exported.
    std::function<QString()> chooseDirectory;

signals:
    // After the exporter ended (ok when it reported "export finished").
    void exportDone(bool ok);

protected:
    // Adds the result page to the stacked area.
    void setResultPage(QWidget* page);
    void showLoading(bool on);
    TemperatureChartData& chartData() { return m_data; }
    QComboBox* cameraBox() const { return m_camera; }
    QComboBox* detectionBox() const { return m_detection; }
    QComboBox* regionBox() const { return m_region; }
    // The search button was pressed with a valid range.
    virtual void search(const ReportFilter& base) = 0;
    // Said when the export is asked without a folder (the temperature screen says so).
    QString noFolderText;

private:
    void onSearch();
    void onExport();

    TemperatureChartData& m_data;
    const int m_exportType;
    QComboBox* m_camera = nullptr;
    QComboBox* m_detection = nullptr;
    QComboBox* m_region = nullptr;
    QDateTimeEdit* m_from = nullptr;
    QDateTimeEdit* m_to = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    bool m_exporting = false;
};

}  // namespace mm
