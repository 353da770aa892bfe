#pragma once
// Salted, iterated hashes for the operator password and the advanced code, so that neither is
// kept in the clear in PARAM.db.

#include <QString>

namespace mm {

// "pbkdf2$<iterations>$<salt hex>$<key hex>"; under 100 bytes so it fits the password field.
QString hashSecret(const QString& plain);
bool isHashedSecret(const QString& stored);
// True when plain matches the stored form. A stored text that is not a hash is compared as
// plain text (older databases kept the password that way).
bool secretMatches(const QString& stored, const QString& plain);

}  // namespace mm
