/*
 * Implements the settings record's reset, its password handling and the derivation of the run
 * flags, plus the field-by-field comparison and the process-wide instances. compareParams expands
 * the same MM_SYSPARAM lists that declare the fields, so a field added to a list is also compared
 * with no change here. restartNoticeFor then reduces the resulting changes to the strongest
 * notice. Each accessor returns a function-local static that is created on its first call.
 */
#include "params/SystemParams.h"

#include "params/PasswordHash.h"

#include <cstring>

namespace mm {

void SystemParams::reset() {
    // Zeroing the raw bytes clears every numeric field, the derived flags and the password at
    // once; this relies on the record holding only int32_t and char members.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (int32_t& v : outInitState) v = 1;
    detectEnable[1] = 1;
    detectCount = 2;
}

QString SystemParams::passwordText() const {
    // strnlen stops at kPasswordBytes, so a buffer with no zero byte is read for at most 100
    // bytes.
    return QString::fromLatin1(password, static_cast<int>(strnlen(password, kPasswordBytes)));
}

bool SystemParams::setPasswordText(const QString& stored) {
    const QByteArray bytes = stored.toLatin1();
    // Refusing 100 bytes or more keeps at least one zero byte at the end; for example, 99 bytes
    // plus the terminator fit.
    if (bytes.size() >= kPasswordBytes) return false;
    // Clears what is left of a longer earlier text before the shorter one is copied in.
    std::memset(password, 0, sizeof(password));
    std::memcpy(password, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

void SystemParams::setPlainPassword(const QString& plain) {
    const QString cut = plain.left(32);
    // An empty entry stores the empty form, which means no password; passwordMatches then accepts
    // only an empty entry.
    setPasswordText(cut.isEmpty() ? QString() : hashSecret(cut));
}

void SystemParams::migratePlainPassword(const QString& plain) {
    setPasswordText(plain.isEmpty() ? QString() : hashSecret(plain));
}

bool SystemParams::passwordMatches(const QString& entry) const {
    const QString stored = passwordText();
    if (stored.isEmpty()) return entry.isEmpty();
    return secretMatches(stored, entry);
}

int SystemParams::deriveRunFlags() {
    // Any nonzero productDetectEnabled counts as 1 in the enable flags.
    const int32_t p = productDetectEnabled != 0 ? 1 : 0;
    if (machineType == 0) {
        detectEnable[0] = p;
        detectEnable[1] = 1;
        detectTrigger[0] = 0;
        detectTrigger[1] = semiAuto ? 2 : 0;
        return 2;
    }
    // An out-of-range moldSide is written back as 0 (left). The values 2 and 3 are neither left
    // nor right, so both sides are enabled and the triggers become 255. For example, moldSide 1
    // gives enable {0,0,p,1}; machine type 1 then gives trigger[1] = 3, and the other types give
    // {3, semiAuto ? 2 : 3}.
    if (moldSide < 0 || moldSide > 3) moldSide = 0;
    const bool left = moldSide == 0;
    const bool right = moldSide == 1;
    detectEnable[0] = right ? 0 : p;
    detectEnable[1] = right ? 0 : 1;
    detectEnable[2] = left ? 0 : p;
    detectEnable[3] = left ? 0 : 1;
    if (machineType == 1) {
        detectTrigger[0] = 0;
        detectTrigger[1] = left ? 2 : right ? 3 : 255;
    } else {
        const int32_t side = left ? 0 : right ? 3 : 255;
        detectTrigger[0] = side;
        detectTrigger[1] = semiAuto ? 2 : side;
    }
    return 4;
}

std::vector<FieldChange> compareParams(const SystemParams& a, const SystemParams& b, bool* passwordChanged) {
    std::vector<FieldChange> out;
// #n turns the field name into the FieldChange name; scalars use index -1.
#define MM_CMP_ARRAY(n, c, r)                                                                  \
    for (int i = 0; i < (c); ++i)                                                              \
        if (a.n[i] != b.n[i]) out.push_back({#n, i, a.n[i], b.n[i], RestartNotice::r});
#define MM_CMP_SCALAR(n, r) \
    if (a.n != b.n) out.push_back({#n, -1, a.n, b.n, RestartNotice::r});
    MM_SYSPARAM_ARRAYS(MM_CMP_ARRAY)
    MM_SYSPARAM_SCALARS(MM_CMP_SCALAR)
#undef MM_CMP_ARRAY
#undef MM_CMP_SCALAR
    if (passwordChanged) *passwordChanged = std::strncmp(a.password, b.password, kPasswordBytes) != 0;
    return out;
}

RestartNotice restartNoticeFor(const std::vector<FieldChange>& changes) {
    RestartNotice strongest = RestartNotice::None;
    for (const FieldChange& c : changes)
        if (static_cast<int>(c.restart) > static_cast<int>(strongest)) strongest = c.restart;
    return strongest;
}

SystemParams& liveParams() {
    static SystemParams instance;
    return instance;
}

SystemParams& editParams() {
    static SystemParams instance;
    return instance;
}

StartupCopies& startupCopies() {
    static StartupCopies instance;
    return instance;
}

QStringList& cameraSerials() {
    // Eight "0" entries stand until the serial numbers are read.
    static QStringList serials = QStringList{"0", "0", "0", "0", "0", "0", "0", "0"};
    return serials;
}

QStringList& customSignalNames() {
    static QStringList names;
    return names;
}

}  // namespace mm
