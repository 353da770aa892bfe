/*
 * Turns a secret into a salted PBKDF2-HMAC-SHA256 key and stores it, with its salt and iteration
 * count, as one '$'-separated text. secretMatches reads those fields back, derives the key again
 * from the offered secret and compares. Stored text without the hash shape is compared as it
 * stands.
 */
#include "params/PasswordHash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace mm {

namespace {
constexpr int kIterations = 20000;
// Eight random bytes from the system generator, so equal secrets give different texts.
constexpr int kSaltBytes = 8;
constexpr int kKeyBytes = 32;
const QString kPrefix = QStringLiteral("pbkdf2");

QByteArray derive(const QByteArray& plain, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, plain, salt, iterations,
                                              kKeyBytes);
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Every byte pair is folded into diff, so the loop runs the full length wherever the first
    // difference is.
    for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

QString hashSecret(const QString& plain) {
    QByteArray salt(kSaltBytes, '\0');
    for (int i = 0; i < kSaltBytes; ++i) salt[i] = static_cast<char>(QRandomGenerator::system()->generate() & 0xff);
    const QByteArray key = derive(plain.toLatin1(), salt, kIterations);
    // Length example: "pbkdf2$20000$" is 13 characters, the salt adds 16 hex digits, the '$' 1 and
    // the key 64, giving 94.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kPrefix)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

bool isHashedSecret(const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Only the shape is checked: four fields and the prefix. The numbers and hex are read later.
    return parts.size() == 4 && parts[0] == kPrefix;
}

bool secretMatches(const QString& stored, const QString& plain) {
    if (!isHashedSecret(stored)) return constantTimeEqual(stored.toLatin1(), plain.toLatin1());
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The count comes from the stored text, so it is bounded to limit the work one check can cost.
    if (!ok || iterations <= 0 || iterations > 10000000) return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    // An empty salt or key field cannot match.
    if (salt.isEmpty() || expected.isEmpty()) return false;
    return constantTimeEqual(derive(plain.toLatin1(), salt, iterations), expected);
}

}  // namespace mm
