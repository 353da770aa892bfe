#pragma once
// The faults of the monitor's own parts that the operator must know about (the IO board not
// answering, pictures that cannot be written, a camera whose picture size changed, a template
// that cannot be used, a re-check that could not run). Each fault has a key; it is raised once
// with its text in the operator's language and stays until the part works again. The main screen
// shows one line per active fault; the technical log keeps the details.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace mm {

class OperatorFaults : public QObject {
    Q_OBJECT
public:
    explicit OperatorFaults(QObject* parent = nullptr);

    // True when the fault was not active yet (the start of an episode); a new text for an active
    // fault replaces the old one without starting a new episode.
    bool raise(const QString& key, const QString& text);
    // True when the fault was active (the end of an episode).
    bool clear(const QString& key);
    // Clears every fault whose key begins with prefix.
    void clearPrefix(const QString& prefix);
    bool active(const QString& key) const;
    // The texts of the active faults, oldest first.
    QStringList lines() const;

signals:
    void changed();

private:
    struct Fault {
        QString key;
        QString text;
    };
    QVector<Fault> m_faults;
};

}  // namespace mm
