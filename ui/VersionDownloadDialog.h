#pragma once
// The version library: the update server's packages, grouped by listing level, a page at a
// time; touching one asks whether to download it and stages it (SoftwareUpdate). The selection
// box v_SelectBox tells the progress. Questions and notes go through the dialog service.

#include "service/VersionService.h"

#include <QDialog>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace mm {

class SoftwareUpdate;

class VersionDownloadDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPageSize = 8;

    explicit VersionDownloadDialog(SoftwareUpdate& update, QWidget* parent = nullptr);

    // Reads the server's listing; false (after "网络异常无法访问") when it cannot be read.
    bool load();
    int page() const { return m_page; }
    int pageCount() const;
    // The package names shown on the current page ("level/name").
    QStringList shownNames() const;
    // Asks for and downloads the package shown at row of the current page.
    bool downloadRow(int row);

public slots:
    void slotToLastPage();
    void slotToNextPage();

private:
    void showPage();

    SoftwareUpdate& m_update;
    std::vector<VersionPackage> m_packages;
    int m_page = 0;
    bool m_busy = false;
    QListWidget* m_list = nullptr;
    QLabel* v_SelectBox = nullptr;
    QLabel* m_pageLabel = nullptr;
};

}  // namespace mm
