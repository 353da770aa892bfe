#pragma once
// The camera-ordering dialog: for every camera on the screen the position it shall take at the
// next start. Confirming refuses a position chosen twice and otherwise saves the serial numbers
// in the new order.

#include <QDialog>
#include <QStringList>
#include <QVector>

class QPushButton;

namespace mm {

class CameraRegistry;
class ComboBox;
class SystemParamStore;

class WidgetChangeCamera : public QDialog {
    Q_OBJECT
public:
    // viewSerials: the serial numbers of the cameras in screen order.
    WidgetChangeCamera(CameraRegistry& registry, SystemParamStore& store, const QStringList& viewSerials,
                       QWidget* parent = nullptr);

    ComboBox* choice(int camera) const { return m_choices.value(camera); }
    QPushButton* confirmButton() const { return m_confirm; }

public slots:
    // Saves the order unless a position is chosen twice; true when saved.
    bool SlotConfirm();

signals:
    // The order is saved; it takes effect at the next start.
    void confirmed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CameraRegistry& m_registry;
    SystemParamStore& m_store;
    QStringList m_serials;
    QVector<ComboBox*> m_choices;
    QPushButton* m_confirm;
};

}  // namespace mm
