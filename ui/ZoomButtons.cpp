/*
 * Creates the seven picture buttons on the host in Button order. Their visibility follows two
 * flags, and apply() turns those flags into show and hide. Each press restarts the single-shot
 * collapse timer and emits pressed with the button's index. The timeout collapses the column to
 * the enlarge button, while hideAll hides everything and stops the timer.
 */
#include "ui/ZoomButtons.h"

#include "ui/ColorButton.h"

#include <QPixmap>
#include <QWidget>

namespace mm {

ZoomButtons::ZoomButtons(QWidget* host) : QObject(host) {
    // Both tables are indexed by Button, so their order must match the enum.
    static const char* const pictures[Count] = {"./images/EnlargeScale.png", "./images/Origin.png",
                                                "./images/ReductionScale.png", "./images/MoveUp.png",
                                                "./images/MoveDown.png",       "./images/MoveLeft.png",
                                                "./images/MoveRight.png"};
    static const char* const names[Count] = {"pBtnEnlargeScale", "pBtnOrigin",   "pBtnReductionScale", "pBtnMoveUp",
                                             "pBtnMoveDown",     "pBtnMoveLeft", "pBtnMoveRight"};
    for (int k = 0; k < Count; ++k) {
        auto* b = new ColorButton(QPixmap(QString::fromLatin1(pictures[k])), host);
        b->setObjectName(QString::fromLatin1(names[k]));
        connect(b, &QPushButton::clicked, this, [this, k] {
            // Restarting on each press makes the collapse come 30 s after the last press, not the
            // first.
            m_collapse.start(kCollapseMs);
            emit pressed(k);
        });
        m_buttons[size_t(k)] = b;
    }
    m_collapse.setSingleShot(true);
    connect(&m_collapse, &QTimer::timeout, this, &ZoomButtons::collapse);
    // The first apply shows only the enlarge button, since both flags start false.
    apply();
}

void ZoomButtons::place(int x, double yFactor) {
    for (int k = 0; k < Count; ++k) {
        // At factor 0.8, Enlarge sits at y = 240 and Right (k = 6) at (300 + 450) * 0.8 = 600.
        m_buttons[size_t(k)]->move(x, int((300 + 75 * k) * yFactor));
        m_buttons[size_t(k)]->raise();
    }
}

void ZoomButtons::showAll() {
    m_expanded = true;
    m_hidden = false;
    apply();
}

void ZoomButtons::collapse() {
    m_expanded = false;
    m_hidden = false;
    apply();
}

void ZoomButtons::hideAll() {
    m_hidden = true;
    m_collapse.stop();
    apply();
}

void ZoomButtons::apply() {
    // hidden overrides expanded.
    for (int k = 0; k < Count; ++k) m_buttons[size_t(k)]->setVisible(!m_hidden && (m_expanded || k == Enlarge));
}

}  // namespace mm
