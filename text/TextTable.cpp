/*
 * Loads the operator texts from a JSON resource into flat per-language vectors and answers lookups
 * by entry index, by Simplified Chinese text, and for the input and output signal names. Each JSON
 * object adds four strings in the order zh, en, tw, ja, so entry e in language l sits at 4e + l,
 * and pick does that arithmetic with bounds checks. The text and name lookups fill the table on
 * first use. The language index is a process-wide atomic used when a lookup is given no language
 * or -1. loadJson builds a whole new table aside and moves it in only on success, so an unreadable
 * document leaves the old table in place.
 */
#include "text/TextTable.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

// Resources of a static library must be registered by hand.
static void initTextResources() { Q_INIT_RESOURCE(texts); }

namespace mm {

namespace {
// filled marks a loaded table. byChinese maps each zh text to the first entry that carries it.
struct Data {
    bool filled = false;
    std::vector<QString> entries;  // entry e in language l at 4e + l
    std::vector<QString> inputs;
    std::vector<QString> outputs;
    QHash<QString, int> byChinese;
};
// The table is a function-local static, built on first call.
Data& data() {
    static Data d;
    return d;
}
std::atomic<int> g_language{0};

const char* const kLangKeys[TextTable::kLanguages] = {"zh", "en", "tw", "ja"};

// A missing language key yields an empty string, so each object adds exactly four strings and the
// 4e + l layout stays aligned.
void appendStrings(std::vector<QString>& out, const QJsonObject& o) {
    for (const char* key : kLangKeys) out.push_back(o.value(QLatin1String(key)).toString());
}
}  // namespace

QByteArray TextTable::builtInJson() {
    initTextResources();
    QFile f(QStringLiteral(":/texts.json"));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// This returns at once when a table is already loaded. An entry count that differs from
// TextId::Count is only logged: the table is kept and true is returned.
bool TextTable::fillTextTables() {
    if (data().filled) return true;
    const QByteArray json = builtInJson();
    if (json.isEmpty()) {
        qCritical() << "text table data missing from the program resources";
        return false;
    }
    if (!loadJson(json)) return false;
    if (entryCount() != static_cast<int>(TextId::Count))
        qCritical() << "text table has" << entryCount() << "entries, the program expects"
                    << static_cast<int>(TextId::Count);
    return true;
}

bool TextTable::loadJson(const QByteArray& json) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (!doc.isObject()) {
        qCritical() << "text table data unreadable:" << err.errorString();
        return false;
    }
    Data d;
    const QJsonObject root = doc.object();
    const QJsonArray entries = root.value(QStringLiteral("entries")).toArray();
    d.entries.reserve(static_cast<size_t>(entries.size()) * kLanguages);
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject o = entries[i].toObject();
        appendStrings(d.entries, o);
        const QString zh = o.value(QStringLiteral("zh")).toString();
        // A duplicate zh text keeps its first index, so find returns the earliest entry.
        if (!d.byChinese.contains(zh)) d.byChinese.insert(zh, i);
    }
    for (const QJsonValue& v : root.value(QStringLiteral("inputNames")).toArray())
        appendStrings(d.inputs, v.toObject());
    for (const QJsonValue& v : root.value(QStringLiteral("outputNames")).toArray())
        appendStrings(d.outputs, v.toObject());
    d.filled = true;
    // The new table replaces the old one only here, after the whole document has been read.
    data() = std::move(d);
    return true;
}

bool TextTable::isFilled() { return data().filled; }

int TextTable::entryCount() { return static_cast<int>(data().entries.size() / kLanguages); }

// A language outside 0..3 falls back to 0. A negative index, or a position past the end, gives an
// empty QString. For example, index 2 in language 1 reads position 9.
QString TextTable::pick(const std::vector<QString>& strings, int index, int language) {
    if (language < 0 || language >= kLanguages) language = 0;
    const size_t at = static_cast<size_t>(index) * kLanguages + static_cast<size_t>(language);
    if (index < 0 || at >= strings.size()) return QString();
    return strings[at];
}

QString TextTable::text(TextId entry) { return text(static_cast<int>(entry), language()); }
QString TextTable::text(TextId entry, int lang) { return text(static_cast<int>(entry), lang); }
QString TextTable::text(int entry, int lang) {
    if (!data().filled) fillTextTables();
    return pick(data().entries, entry, lang);
}

int TextTable::find(const QString& zh) {
    if (!data().filled) fillTextTables();
    return data().byChinese.value(zh, -1);
}

QString TextTable::inputName(int index, int lang) {
    if (!data().filled) fillTextTables();
    return pick(data().inputs, index, lang < 0 ? language() : lang);
}
QString TextTable::outputName(int index, int lang) {
    if (!data().filled) fillTextTables();
    return pick(data().outputs, index, lang < 0 ? language() : lang);
}
// These counts do not fill the table, so they return 0 before it is loaded.
int TextTable::inputNameCount() { return static_cast<int>(data().inputs.size() / kLanguages); }
int TextTable::outputNameCount() { return static_cast<int>(data().outputs.size() / kLanguages); }

// An unknown text returns zh itself after a warning, so the screens still show the Chinese.
QString tz(const char* zh, int lang) {
    const QString key = QString::fromUtf8(zh);
    const int entry = TextTable::find(key);
    if (entry < 0) {
        qWarning() << "text table has no entry" << key;
        return key;
    }
    return TextTable::text(entry, lang < 0 ? TextTable::language() : lang);
}

// Relaxed ordering is used because only the index itself is shared; no other data is published
// with it.
int TextTable::language() { return g_language.load(std::memory_order_relaxed); }
void TextTable::setLanguage(int index) { g_language.store(index, std::memory_order_relaxed); }

}  // namespace mm
