/*
 * Builds one label and combo box per camera, up to kMaxCameras, where each box picks the position
 * for that screen slot and writes the choice straight into the registry's order array. Confirming
 * hands that order and the screen-order serials to the registry. A duplicate it reports becomes a
 * note through the dialog service. Only a saved order emits confirmed() and closes the dialog.
 */
#include "ui/WidgetChangeCamera.h"

#include "service/DialogService.h"

#include "cameras/CameraRegistry.h"
#include "text/TextTable.h"
#include "ui/ComboBox.h"
#include "ui/StyleSheets.h"

#include <QLabel>
#include <QPushButton>

namespace mm {

namespace {
constexpr int kTop = 20;
constexpr int kPitch = 60;  // a 50-pixel row and the 10 between rows
}  // namespace

WidgetChangeCamera::WidgetChangeCamera(CameraRegistry& registry, SystemParamStore& store,
                                       const QStringList& viewSerials, QWidget* parent)
    : QDialog(parent), m_registry(registry), m_store(store), m_serials(viewSerials) {
    setObjectName(QStringLiteral("WidgetChangeCamera"));
    setWindowTitle(QStringLiteral("相机排序"));
    setModal(true);
    const int count = std::min(registry.cameraCount(), kMaxCameras);
    // The Japanese text gets a wider dialog; the label width below is width - 230, so 320 or 520
    // pixels.
    const int width = TextTable::language() == Japanese ? 750 : 550;
    // The button stands below the last row, so that eight cameras leave it free.
    const int buttonY = kTop + kPitch * count + 10;
    setFixedSize(width, std::max(560, buttonY + 50 + 20));
    setStyleSheet(baseStyleSheet() + QStringLiteral("QLabel,QComboBox{font-family:SimHei;font-size:32px;color:white;}"
                                                    "QComboBox{background-color:#616161;}"));
    for (int k = 0; k < count; ++k) {
        // The dialog starts from the screen order, as its choices show.
        registry.order()[size_t(k)] = k;
        auto* label = new QLabel(tz("屏幕%1号相机切换成：").arg(k + 1), this);
        label->setGeometry(30, kTop + kPitch * k, width - 30 - 160 - 40, 50);
        auto* box = new ComboBox(this);
        box->setObjectName(QStringLiteral("pComboCamera%1").arg(k + 1));
        for (int n = 1; n <= count; ++n) box->addItem(tz("%1  号").arg(n));
        // The index is set before the connect, so this does not write the order; the reset line
        // above already matches it.
        box->setCurrentIndex(k);
        box->setGeometry(width - 160 - 30, kTop + kPitch * k, 160, 50);
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, k](int index) { m_registry.order()[size_t(k)] = index; });
        m_choices.append(box);
    }
    m_confirm = new QPushButton(tz("确定"), this);
    m_confirm->setObjectName(QStringLiteral("okBtn"));
    m_confirm->setGeometry(30, buttonY, width - 60, 50);
    m_confirm->setFocusPolicy(Qt::NoFocus);
    connect(m_confirm, &QPushButton::clicked, this, &WidgetChangeCamera::SlotConfirm);
}

bool WidgetChangeCamera::SlotConfirm() {
    const CameraRegistry::OrderConfirmation result = m_registry.confirmOrder(m_serials, m_store);
    // The note appears before the saved test, so the user learns of the duplicate even when
    // nothing was saved.
    if (result.duplicate != 0) dialogs().note(CameraRegistry::duplicateText(result.duplicate));
    // On failure the dialog stays open so the choices can be changed.
    if (!result.saved) return false;
    emit confirmed();
    accept();
    return true;
}

void WidgetChangeCamera::showEvent(QShowEvent* event) {
    // Centres over the parent by mapping the parent's centre to global coordinates, since the
    // dialog is a top-level window; without a parent, Qt's default placement stands.
    if (QWidget* p = parentWidget()) move(p->mapToGlobal(p->rect().center()) - rect().center());
    QDialog::showEvent(event);
}

}  // namespace mm
