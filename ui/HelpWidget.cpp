/*
 * Fills the primary screen with a frameless dialog that pages through the PNG pictures of one
 * folder. The constructor collects up to kMaxPages file names sorted by name and builds its
 * buttons from a small table of label and slot pairs. It then shows the first picture. Every
 * navigation slot goes through showPage, which keeps m_page as the current index.
 */
#include "ui/HelpWidget.h"

#include "text/TextTable.h"
#include "ui/ColorButton.h"
#include "ui/StyleSheets.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace mm {

QString HelpWidget::folderFor(int language) {
    // Language 0 selects ./help/, and every other value selects ./help-en/.
    return language == 0 ? QStringLiteral("./help/") : QStringLiteral("./help-en/");
}

HelpWidget::HelpWidget(const QString& folder, QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("helpWidget"));
    setStyleSheet(baseStyleSheet());
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    const QDir dir(folder);
    // Both extension cases are listed so the filter works on case-sensitive file systems. Because
    // the list is sorted, the cap keeps the first 50 names.
    for (const QString& name : dir.entryList({QStringLiteral("*.png"), QStringLiteral("*.PNG")}, QDir::Files, QDir::Name))
        if (m_pages.size() < kMaxPages) m_pages << dir.filePath(name);
    auto* column = new QVBoxLayout(this);
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    column->addWidget(m_picture, 1);
    auto* buttons = new QHBoxLayout;
    const struct {
        const char* label;
        void (HelpWidget::*slot)();
    } keys[] = {{"上一步", &HelpWidget::previous}, {"下一步", &HelpWidget::next}, {"警报操作", &HelpWidget::alarmPage}};
    for (const auto& k : keys) {
        auto* b = new ColorButton(tz(k.label));
        // The object name is the raw label text.
        b->setObjectName(QString::fromUtf8(k.label));
        b->setFixedSize(180, 60);
        connect(b, &QPushButton::clicked, this, k.slot);
        buttons->addWidget(b);
    }
    auto* back = new ColorButton(tz("返回"));
    back->setObjectName(QStringLiteral("返回"));
    back->setFixedSize(180, 60);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(back);
    column->addLayout(buttons);
    showPage(0);
}

void HelpWidget::showPage(int page) {
    // With no pictures the label is cleared, and m_page is left unchanged.
    if (m_pages.isEmpty()) {
        m_picture->clear();
        return;
    }
    // The index is not range-checked here. The callers shown pass 0 only after finding pages, a
    // modulo of the page count, or 6 only when there are more than six pages.
    m_page = page;
    const QPixmap picture(m_pages[page]);
    // A file that fails to load shows a blank picture. The others are scaled to fit within 1800 by
    // 950 pixels while keeping their aspect ratio.
    m_picture->setPixmap(picture.isNull() ? QPixmap() : picture.scaled(1800, 950, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void HelpWidget::previous() {
    // The count is added before subtracting, so page 0 wraps to the last page; with 10 pages, (0 +
    // 10 - 1) % 10 = 9.
    if (!m_pages.isEmpty()) showPage((m_page + int(m_pages.size()) - 1) % int(m_pages.size()));
}

void HelpWidget::next() {
    if (!m_pages.isEmpty()) showPage((m_page + 1) % int(m_pages.size()));
}

void HelpWidget::alarmPage() {
    // Index 6 is the seventh page; with six pages or fewer nothing happens.
    if (m_pages.size() > 6) showPage(6);
}

}  // namespace mm
