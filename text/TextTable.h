#pragma once
// The operator texts in four languages, filled once at start-up from the table data compiled
// into the program (resources/texts.json), and the process-wide language index.

#include "text/TextIds.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace mm {

enum Language : int { SimplifiedChinese = 0, English = 1, TraditionalChinese = 2, Japanese = 3 };

class TextTable {
public:
    static constexpr int kLanguages = 4;

    // Loads the table data; safe to call again (the second call changes nothing).
    static bool fillTextTables();
    static bool isFilled();
    // Replaces the table with the one in json (the layout of resources/texts.json: "entries",
    // "inputNames", "outputNames", each an object per entry with "zh", "en", "tw", "ja"). False,
    // and the table unchanged, when json is not such a document. For tables made by tests.
    static bool loadJson(const QByteArray& json);
    // The table data compiled into the program.
    static QByteArray builtInJson();

    static int entryCount();
    static QString text(TextId entry);
    static QString text(TextId entry, int language);
    static QString text(int entry, int language);
    // Entry index of a Simplified Chinese text (first match), or -1.
    static int find(const QString& zh);

    // The 16 input and 14 output signal names, in the given language (current when -1).
    static QString inputName(int index, int language = -1);
    static QString outputName(int index, int language = -1);
    static int inputNameCount();
    static int outputNameCount();

    static int language();
    // Values outside 0..3 are kept as given here; loading the settings repairs them.
    static void setLanguage(int index);

private:
    static QString pick(const std::vector<QString>& strings, int index, int language);
};

// Short form used by the screens and records: the entry in the current language.
inline QString tt(TextId entry) { return TextTable::text(entry); }
// The entry whose Simplified Chinese text is zh, in the given language (current when -1); the
// Chinese text itself, with a log line, when the table lacks it.
QString tz(const char* zh, int language = -1);

}  // namespace mm
