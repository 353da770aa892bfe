/*
 * Reports each press through clicked before the normal pop-up handling, and ignores wheel events
 * so they pass on to the parent.
 */
#include "ui/ComboBox.h"

#include <QListView>
#include <QWheelEvent>

namespace mm {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    setFocusPolicy(Qt::NoFocus);
    setView(new QListView(this));
}

void ComboBox::mousePressEvent(QMouseEvent* event) {
    emit clicked();
    QComboBox::mousePressEvent(event);
}

void ComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace mm
