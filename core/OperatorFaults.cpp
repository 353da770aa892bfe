/*
 * Keeps the active operator faults in a vector in the order they were first raised, at most one
 * per key, and emits changed whenever the shown set or a text changes.
 */
#include "core/OperatorFaults.h"

#include <QDebug>

namespace mm {

OperatorFaults::OperatorFaults(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("OperatorFaults")); }

bool OperatorFaults::raise(const QString& key, const QString& text) {
    for (Fault& f : m_faults) {
        if (f.key != key) continue;
        // Same key and same text: nothing to show anew, so no signal.
        if (f.text == text) return false;
        f.text = text;
        emit changed();
        return false;
    }
    // Appending keeps lines() oldest first.
    m_faults.append({key, text});
    qWarning().noquote() << "shown to the operator:" << text;
    emit changed();
    return true;
}

bool OperatorFaults::clear(const QString& key) {
    for (int i = 0; i < m_faults.size(); ++i) {
        if (m_faults[i].key != key) continue;
        qInfo().noquote() << "no longer shown to the operator:" << m_faults[i].text;
        m_faults.remove(i);
        emit changed();
        return true;
    }
    return false;
}

void OperatorFaults::clearPrefix(const QString& prefix) {
    // Keys are gathered first because clear removes entries from m_faults, which would disturb a
    // loop over it.
    QStringList keys;
    for (const Fault& f : m_faults)
        if (f.key.startsWith(prefix)) keys << f.key;
    for (const QString& k : keys) clear(k);
}

bool OperatorFaults::active(const QString& key) const {
    for (const Fault& f : m_faults)
        if (f.key == key) return true;
    return false;
}

QStringList OperatorFaults::lines() const {
    QStringList out;
    for (const Fault& f : m_faults) out << f.text;
    return out;
}

}  // namespace mm
