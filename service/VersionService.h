#pragma once
// The update server's side of a software update: its listings of program versions and the
// download of one package. The server's base address (ending in "/monitor/") is a setting of the
// installation, kept in the side file updateserver.txt of the working folder.
//
// A listing is a document whose "multistage" (or else "body") element holds one entry per line:
// a name ending in "/" is a further listing level, read from the level's address + name; a name
// that begins with "V17" or "v17" and ends in ".gz", ".tar" or ".rar" is a package. Names are
// taken as single path segments: anything that would leave the level ("..", "\", "?", "#", or a
// "/" inside the name) is ignored.
//
// A download is written to a temporary name beside its target and renamed only when the server
// answered 200 and the whole announced body arrived before the time limit.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

class QIODevice;

namespace mm {

struct VersionPackage {
    QString name;   // the package's file name, for example "v17.4.0.16.tar.gz"
    QString level;  // the listing level it was found in ("" for the top, "2024/" and so on)
    QUrl address;
};

class VersionService {
public:
    static constexpr int kDefaultLimitMs = 30000;
    // Listing levels read below the top; deeper ones are left out.
    static constexpr int kMaxDepth = 3;

    explicit VersionService(QUrl base, int limitMs = kDefaultLimitMs);

    // The base address from updateserver.txt (in the current folder); invalid when the file is
    // missing or does not hold an http or https address.
    static QUrl configuredBase(const QString& file = QStringLiteral("updateserver.txt"));

    // Whether name is a package name of the listing rules.
    static bool isPackageName(const QString& name);
    // The entries of one listing document (the text of its multistage or body element).
    static QStringList entries(const QByteArray& document);

    // Reads the listing and its further levels. False when the top listing could not be read;
    // a level that cannot be read is left out with a log line.
    bool list(std::vector<VersionPackage>* packages, QString* error) const;
    // Downloads address into target (through target's temporary name). False with the reason
    // when the server did not answer 200 in time or the body is incomplete; target is then
    // untouched and no temporary file stays.
    bool download(const QUrl& address, const QString& target, QString* error) const;

    // A GET within the limit, its body into body or written to sink; false with the reason
    // unless the status is 200 and the whole body arrived (and was written).
    bool get(const QUrl& address, QByteArray* body, QString* error, QIODevice* sink = nullptr) const;

private:
    QUrl m_base;
    int m_limitMs;
};

}  // namespace mm
