/*
 * Lists the update server's packages eight to a page and downloads the one touched. load() refills
 * m_packages through SoftwareUpdate and returns to the first page. showPage() rebuilds the list
 * widget from m_page and m_packages, and the page buttons move m_page only within pageCount(). A
 * click turns the row back into a package index through the page, and downloadRow() hands that
 * package to SoftwareUpdate, whose progress texts land in v_SelectBox.
 */
#include "ui/VersionDownloadDialog.h"

#include "core/SoftwareUpdate.h"
#include "text/TextTable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mm {

VersionDownloadDialog::VersionDownloadDialog(SoftwareUpdate& update, QWidget* parent)
    : QDialog(parent), m_update(update) {
    setObjectName(QStringLiteral("VersionDownloadDialog"));
    setWindowTitle(tt(TextId::VersionLibrary));
    setFont(QFont(QStringLiteral("SimHei"), 20));
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("pVersionList"));
    layout->addWidget(m_list, 1);
    v_SelectBox = new QLabel(this);
    v_SelectBox->setObjectName(QStringLiteral("v_SelectBox"));
    layout->addWidget(v_SelectBox);
    auto* buttons = new QHBoxLayout;
    auto* last = new QPushButton(QStringLiteral("<"), this);
    last->setObjectName(QStringLiteral("pBtnLastPage"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    auto* next = new QPushButton(QStringLiteral(">"), this);
    next->setObjectName(QStringLiteral("pBtnNextPage"));
    auto* close = new QPushButton(tz("确定"), this);
    close->setObjectName(QStringLiteral("pCButtonReturn"));
    for (QPushButton* b : {last, next, close}) b->setMinimumSize(120, 60);
    buttons->addWidget(last);
    buttons->addWidget(m_pageLabel, 1);
    buttons->addWidget(next);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(last, &QPushButton::clicked, this, &VersionDownloadDialog::slotToLastPage);
    connect(next, &QPushButton::clicked, this, &VersionDownloadDialog::slotToNextPage);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The row counts from the top of the current page; downloadRow adds the page offset.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { downloadRow(m_list->row(item)); });
}

bool VersionDownloadDialog::load() {
    m_packages.clear();
    m_page = 0;
    // showPage runs whether or not the read succeeded, so the list always shows whatever
    // m_packages holds afterwards, starting at page 1.
    const bool ok = m_update.listVersions(&m_packages);
    showPage();
    return ok;
}

int VersionDownloadDialog::pageCount() const {
    // Ceiling division with a floor of one page, so an empty listing still reads "1 / 1": 17
    // packages give (17 + 7) / 8 = 3 pages, and 16 give 2.
    return std::max(1, int((m_packages.size() + kPageSize - 1) / kPageSize));
}

QStringList VersionDownloadDialog::shownNames() const {
    QStringList names;
    for (int i = 0; i < m_list->count(); ++i) names << m_list->item(i)->text();
    return names;
}

void VersionDownloadDialog::showPage() {
    m_list->clear();
    // Page 2 (m_page 1) starts at package 8 and stops at 15 or at the end of the listing,
    // whichever comes first.
    const size_t first = size_t(m_page) * kPageSize;
    for (size_t i = first; i < m_packages.size() && i < first + kPageSize; ++i)
        m_list->addItem(m_packages[i].level + m_packages[i].name);
    m_pageLabel->setText(QStringLiteral("%1 / %2").arg(m_page + 1).arg(pageCount()));
}

void VersionDownloadDialog::slotToLastPage() {
    if (m_page == 0) return;
    --m_page;
    showPage();
}

void VersionDownloadDialog::slotToNextPage() {
    if (m_page + 1 >= pageCount()) return;
    ++m_page;
    showPage();
}

bool VersionDownloadDialog::downloadRow(int row) {
    // Row 3 on the second page (m_page 1) is package 8 + 3 = 11.
    const size_t index = size_t(m_page) * kPageSize + size_t(row);
    // The download waits in an event loop; a second touch meanwhile must not start another.
    if (row < 0 || row >= m_list->count() || index >= m_packages.size() || m_busy) return false;
    m_busy = true;
    const bool done = m_update.download(m_packages[index], [this](const QString& text) {
        v_SelectBox->setText(text);
        // The label must show "下载中..." before the download holds the thread.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // The flag clears once download returns, whether it succeeded or failed.
    m_busy = false;
    return done;
}

}  // namespace mm
