/*
 * Keeps a driver's features in the order they were added, each paired with the callback that
 * applies a value and, for Data features, one that answers requests. The add methods append
 * entries and every lookup is a linear search by exact name. set validates, applies and then
 * records a value, while store records a value the device reports with no check at all.
 */
#include "cameras/CameraFeature.h"

namespace mm {

void FeatureTable::addInteger(const QString& name, int minimum, int maximum, int initial, Apply apply) {
    m_entries.push_back({{name, CameraFeature::Kind::Integer, minimum, maximum, initial}, std::move(apply), {}});
}

void FeatureTable::addBoolean(const QString& name, bool initial, Apply apply) {
    // Boolean uses the range 0..1, so set's range check takes true or false as 1 or 0 and rejects
    // 2.
    m_entries.push_back({{name, CameraFeature::Kind::Boolean, 0, 1, initial ? 1 : 0}, std::move(apply), {}});
}

void FeatureTable::addCommand(const QString& name, Apply run) {
    m_entries.push_back({{name, CameraFeature::Kind::Command, 0, 0, 0}, std::move(run), {}});
}

void FeatureTable::addData(const QString& name, Apply take, Answer answer) {
    m_entries.push_back({{name, CameraFeature::Kind::Data, 0, 0, 0}, std::move(take), std::move(answer)});
}

FeatureTable::Entry* FeatureTable::find(const QString& name) {
    // When a name was added twice, the first entry wins and the later one is never reached.
    for (Entry& e : m_entries)
        if (e.feature.name == name) return &e;
    return nullptr;
}

const FeatureTable::Entry* FeatureTable::find(const QString& name) const {
    for (const Entry& e : m_entries)
        if (e.feature.name == name) return &e;
    return nullptr;
}

QList<CameraFeature> FeatureTable::list() const {
    QList<CameraFeature> out;
    for (const Entry& e : m_entries) out.append(e.feature);
    return out;
}

bool FeatureTable::contains(const QString& name) const { return find(name) != nullptr; }

bool FeatureTable::set(const QString& name, const QVariant& value, QString* reason) {
    Entry* e = find(name);
    if (!e) {
        if (reason) *reason = QStringLiteral("the camera has no feature %1").arg(name);
        return false;
    }
    CameraFeature& f = e->feature;
    const bool numeric = f.kind == CameraFeature::Kind::Integer || f.kind == CameraFeature::Kind::Boolean;
    int number = 0;
    if (numeric) {
        bool ok = false;
        number = value.toInt(&ok);
        // Only Integer and Boolean values must convert to int and lie in range: Gain 65 against
        // 0..64 fails here, before the device is touched.
        if (!ok || number < f.minimum || number > f.maximum) {
            if (reason)
                *reason = QStringLiteral("%1 = %2 is outside %3..%4").arg(name, value.toString()).arg(f.minimum).arg(f.maximum);
            return false;
        }
    }
    // A missing callback counts as accepted. Command and Data features get the value untouched,
    // and nothing of them is stored.
    if (e->apply && !e->apply(numeric ? QVariant(number) : value)) {
        if (reason) *reason = QStringLiteral("the device refused %1 = %2").arg(name, value.toString());
        return false;
    }
    // The value is recorded only after the device accepted it, so a refusal leaves the old value
    // in place.
    if (numeric) f.value = number;
    return true;
}

QVariant FeatureTable::query(const QString& name, const QVariant& request) const {
    const Entry* e = find(name);
    if (!e || !e->answer) return {};
    return e->answer(request);
}

// Unknown names are ignored, and the value is not range-checked.
void FeatureTable::store(const QString& name, int value) {
    if (Entry* e = find(name)) e->feature.value = value;
}

}  // namespace mm
