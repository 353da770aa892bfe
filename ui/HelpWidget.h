#pragma once
// The help pages: the PNG pictures of ./help/ (Chinese interface) or ./help-en/ (every other
// language), sorted by name, at most 50; previous and next wrap around, "警报操作" jumps to the
// seventh page, "返回" closes.

#include <QDialog>
#include <QStringList>

class QLabel;

namespace mm {

class HelpWidget : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 50;
    explicit HelpWidget(const QString& folder, QWidget* parent = nullptr);
    // ./help/ for Simplified Chinese, ./help-en/ otherwise.
    static QString folderFor(int language);

    const QStringList& pages() const { return m_pages; }
    int page() const { return m_page; }

public slots:
    void previous();
    void next();
    void alarmPage();

private:
    void showPage(int page);
    QStringList m_pages;
    int m_page = 0;
    QLabel* m_picture;
};

}  // namespace mm
