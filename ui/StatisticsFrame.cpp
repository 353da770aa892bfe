/*
 * Builds the frameless statistics window: a title row with a close button, a filter row for
 * camera, detection, region and time range, and a stack holding a loading label and the result
 * page given to setResultPage. Searching turns the filter into a Live-mode ReportFilter and passes
 * it to search. Exporting picks a folder, asks for confirmation, stores the filter in the shared
 * TemperatureChartData and starts its export. m_exporting prevents a second start and decides
 * which exportFinished signals are reported.
 */
#include "ui/StatisticsFrame.h"

#include "params/SystemParams.h"
#include "records/TemperatureChartData.h"
#include "service/DialogService.h"
#include "text/TextTable.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDebug>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mm {

namespace {

// The region box always lists this many entries, whatever the camera setup.
constexpr int kMaxRegionsShown = 50;

const char* const kStyle =
    "QWidget#StatisticsWidget, QWidget#TemperatureChartWidget { background: #262E34; border: 2px solid #4A5A66; }"
    "QLabel { color: #FFFFFF; font: 14pt 'SimHei'; }"
    "QLabel#_lab_title { font: bold 18pt 'SimHei'; }"
    "QComboBox, QDateTimeEdit { min-height: 48px; font: 14pt 'SimHei'; background: #FFFFFF; }"
    "QPushButton { min-height: 52px; min-width: 120px; font: 14pt 'SimHei'; color: #FFFFFF;"
    " background: #3C6E9E; border-radius: 6px; }"
    "QPushButton#_btn_close { background: #D03030; min-width: 52px; max-width: 52px; font: bold 18pt; }";

// The minimum date-time is shown as a blank through the special value text; setRange writes it for
// an invalid bound, and selectedFilter reads it as no bound.
QDateTimeEdit* rangeEdit(const QString& name, QWidget* parent) {
    auto* e = new QDateTimeEdit(parent);
    e->setObjectName(name);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    e->setCalendarPopup(true);
    // The lowest value stands for an empty end of the range.
    e->setMinimumDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    e->setSpecialValueText(QStringLiteral(" "));
    e->setMinimumWidth(260);
    return e;
}

}  // namespace

StatisticsFrame::StatisticsFrame(TemperatureChartData& chartData, const QString& title, const QString& icon,
                                 const QString& searchText, int exportType, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_data(chartData), m_exportType(exportType) {
    setObjectName(QStringLiteral("StatisticsFrame"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QLatin1String(kStyle));
    // Kept as a member function object that onExport calls; an empty result counts as no folder
    // chosen.
    chooseDirectory = [this] { return QFileDialog::getExistingDirectory(this, QStringLiteral("choose directory")); };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 10, 20, 10);

    auto* titleRow = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(QPixmap(icon).scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("_lab_title"));
    auto* close = new QPushButton(QStringLiteral("×"), this);
    close->setObjectName(QStringLiteral("_btn_close"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    titleRow->addWidget(iconLabel);
    titleRow->addWidget(titleLabel);
    titleRow->addStretch();
    titleRow->addWidget(close);
    root->addLayout(titleRow);

    // The camera and detection counts are read once here, so the boxes do not follow later
    // changes; item 0 of each box means all.
    const int cameras = startupCopies().cameraCount;
    const int detections = startupCopies().detectSlotCount;
    auto* filterRow = new QHBoxLayout;
    m_camera = new QComboBox(this);
    m_camera->setObjectName(QStringLiteral("_combo_camera"));
    m_camera->addItem(QStringLiteral("全部"));
    for (int c = 1; c <= cameras; ++c) m_camera->addItem(tz("%1号相机").arg(c));
    m_detection = new QComboBox(this);
    m_detection->setObjectName(QStringLiteral("_combo_detect"));
    m_detection->addItem(QStringLiteral("全部"));
    for (int d = 1; d <= detections; ++d) m_detection->addItem(tz("%1 号检测").arg(d));
    m_region = new QComboBox(this);
    m_region->setObjectName(QStringLiteral("_combo_region"));
    m_region->addItem(QStringLiteral("全部"));
    for (int r = 1; r <= kMaxRegionsShown; ++r) m_region->addItem(tz("%1 号区域").arg(r));
    m_from = rangeEdit(QStringLiteral("_edit_from"), this);
    m_to = rangeEdit(QStringLiteral("_edit_to"), this);
    // The default range is the whole of today by the chart data's clock, from 00:00:00 to
    // 23:59:59.
    const QDate today = TemperatureChartData::hooks().now().date();
    setRange(QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(23, 59, 59)));
    auto* searchButton = new QPushButton(searchText, this);
    searchButton->setObjectName(QStringLiteral("_btn_search"));
    auto* exportButton = new QPushButton(tz("导出数据"), this);
    exportButton->setObjectName(QStringLiteral("_btn_export"));
    // Only the start edit gets a caption; the end edit follows a dash label.
    for (auto [label, widget] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"相机号", m_camera}, {"检测号", m_detection}, {"区域号", m_region}, {"日期时间", m_from}}) {
        filterRow->addWidget(new QLabel(QString::fromUtf8(label), this));
        filterRow->addWidget(widget);
    }
    filterRow->addWidget(new QLabel(QStringLiteral("-"), this));
    filterRow->addWidget(m_to);
    filterRow->addStretch();
    filterRow->addWidget(searchButton);
    filterRow->addWidget(exportButton);
    root->addLayout(filterRow);

    m_stack = new QStackedWidget(this);
    // The loading label is the only page until setResultPage inserts a page before it.
    m_stack->setFixedSize(1760, 800);
    m_loading = new QLabel(QStringLiteral("数据加载中"), m_stack);
    m_loading->setObjectName(QStringLiteral("_lab_loading"));
    static_cast<QLabel*>(m_loading)->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_loading);
    root->addWidget(m_stack, 0, Qt::AlignHCenter);

    connect(searchButton, &QPushButton::clicked, this, &StatisticsFrame::onSearch);
    connect(exportButton, &QPushButton::clicked, this, &StatisticsFrame::onExport);
    // Any exportFinished that arrives while m_exporting is false is ignored, so only exports
    // started by onExport are reported and signalled.
    connect(&m_data, &TemperatureChartData::exportFinished, this, [this](bool ok, const QString&) {
        if (!m_exporting) return;
        m_exporting = false;
        dialogs().note(ok ? tz("导出成功！") : QStringLiteral("导出失败"));
        emit exportDone(ok);
    });
}

// Inserting at 0 puts the result page ahead of the loading label, and showLoading(false) shows
// widget 0. A later call puts the newer page first and keeps the older one behind it.
void StatisticsFrame::setResultPage(QWidget* page) {
    m_stack->insertWidget(0, page);
    m_stack->setCurrentIndex(0);
}

void StatisticsFrame::showLoading(bool on) { m_stack->setCurrentWidget(on ? m_loading : m_stack->widget(0)); }

bool StatisticsFrame::loadingShown() const { return m_stack->currentWidget() == m_loading; }

void StatisticsFrame::setRange(const QDateTime& from, const QDateTime& to) {
    m_from->setDateTime(from.isValid() ? from : m_from->minimumDateTime());
    m_to->setDateTime(to.isValid() ? to : m_to->minimumDateTime());
}

ReportFilter StatisticsFrame::selectedFilter(int mode) const {
    ReportFilter f;
    // Index 0 is all, so subtracting one gives -1 for all and 0-based numbers otherwise; for
    // example, the entry for camera 3 gives 2.
    f.camera = m_camera->currentIndex() - 1;
    f.detection = m_detection->currentIndex() - 1;
    f.region = m_region->currentIndex() - 1;
    f.mode = mode;
    // A bound left at the minimum is not copied, so from or to keeps ReportFilter's own value;
    // onSearch and onExport both refuse a filter whose bound is not valid.
    if (m_from->dateTime() != m_from->minimumDateTime()) f.from = m_from->dateTime();
    if (m_to->dateTime() != m_to->minimumDateTime()) f.to = m_to->dateTime();
    return f;
}

void StatisticsFrame::onSearch() {
    // Search always uses Live mode, whatever mode the chart data holds.
    const ReportFilter f = selectedFilter(ReportFilter::Live);
    if (!f.from.isValid() || !f.to.isValid()) {
        dialogs().note(QStringLiteral("时间检索不能为空"));
        return;
    }
    search(f);
}

void StatisticsFrame::onExport() {
    // A press while an export is running does nothing. The folder and the question come first, so
    // a missing time bound is reported only after both.
    if (m_exporting) return;
    const QString folder = chooseDirectory ? chooseDirectory() : QString();
    if (folder.isEmpty()) {
        if (!noFolderText.isEmpty()) dialogs().note(noFolderText);
        return;
    }
    if (!dialogs().question(QStringLiteral("确定是否导出"))) return;
    // The export keeps the data's current mode and replaces the rest of its filter with the
    // selection.
    ReportFilter f = selectedFilter(m_data.filter().mode);
    if (!f.from.isValid() || !f.to.isValid()) {
        dialogs().note(QStringLiteral("时间检索不能为空"));
        return;
    }
    m_data.setFilter(f);
    // The flag is set before exportReport, so a finished signal emitted during that call is still
    // reported.
    m_exporting = true;
    m_data.exportReport(m_exportType, folder);
}

}  // namespace mm
