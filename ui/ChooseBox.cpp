/*
 * Builds a frameless, modal yes/no dialog of fixed size. The constructor places the two buttons
 * along the bottom edge and connects them to accept and reject. showEvent centres the box each
 * time it is shown, and paintEvent draws the background, the wrapped message and a frame.
 * setMessage only stores the text and schedules a repaint, so the new text appears on the next
 * paint.
 */
#include "ui/ChooseBox.h"

#include "text/TextTable.h"
#include "ui/ColorButton.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace mm {

// Centres on the full screen geometry using the box's present size, so the box must already have
// its final size. If no screen is found, the box stays where it is.
void centreOnScreen(QWidget* box) {
    QScreen* screen = box->parentWidget() ? box->parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
}

ChooseBox::ChooseBox(int width, int height, const QString& message, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_message(message),
      m_background(QStringLiteral("./images/background.png")) {
    setObjectName(QStringLiteral("ChooseBox"));
    setModal(true);
    setFixedSize(width, height);
    m_yes = new ColorButton(tz("是"), ColorButton::Blue, this);
    m_no = new ColorButton(tz("否"), ColorButton::Red, this);
    m_yes->setObjectName(QStringLiteral("pBtnYes"));
    m_no->setObjectName(QStringLiteral("pBtnNo"));
    for (ColorButton* b : {m_yes, m_no}) b->setFixedSize(220, 100);
    // The buttons are 100 pixels high and sit 30 pixels above the bottom edge.
    const int y = height - 100 - 30;
    // Each 220-wide button is centred on a quarter point of the width. For a width of 800, yes
    // starts at x 90 (200 − 110) and no at x 490 (600 − 110).
    m_yes->move(width / 4 - 110, y);
    m_no->move(3 * width / 4 - 110, y);
    connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
}

void ChooseBox::setMessage(const QString& message) {
    m_message = message;
    update();
}

void ChooseBox::showEvent(QShowEvent* event) {
    // Centred before the base show so the box appears in place. This runs again on every show, so
    // a box whose parent has moved follows it to the new screen.
    centreOnScreen(this);
    QDialog::showEvent(event);
}

void ChooseBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A missing or unreadable background picture leaves a null pixmap, and a dark grey fill is
    // drawn instead.
    if (m_background.isNull())
        painter.fillRect(rect(), QColor(0x1E, 0x1E, 0x1E));
    else
        painter.drawPixmap(rect(), m_background);
    QFont font(QStringLiteral("SimHei"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::red);
    // The text rectangle leaves 20 pixels at the left, top and right and ends 150 pixels above the
    // bottom, clear of the button band that starts 130 pixels above it.
    painter.drawText(QRect(20, 20, width() - 40, height() - 170), Qt::AlignCenter | Qt::TextWordWrap, m_message);
    QPen frame(Qt::white);
    frame.setWidth(5);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // The 5-pixel pen is centred on the rectangle's edge, so the inset keeps the whole frame
    // inside the widget.
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

}  // namespace mm
