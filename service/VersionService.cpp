/*
 * Reads the update server's listings and downloads its packages over HTTP, each request waiting in
 * a local event loop that a single-shot timer bounds. list walks the listing levels breadth-first
 * from the base address, splitting each document with entries and keeping only folder names that
 * pass plainSegment and package names that pass isPackageName. Every fetch goes through get, which
 * fails on anything but a complete 200 answer. download streams get's body into the temporary name
 * FileCommit::prepare gives and commits it only when get succeeded.
 */
#include "service/VersionService.h"

#include "service/FileCommit.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace mm {

namespace {

// Logs the failure even when error is null, so a caller that passes no error still leaves a log
// line.
void setError(QString* error, const QString& text) {
    qWarning().noquote() << "update server:" << text;
    if (error) *error = text;
}

// Text of the first element called name (its tags removed), or a null string.
QString elementText(const QString& document, const QString& name) {
    // Lazy matching ends the capture at the first closing tag of that name, and
    // DotMatchesEverything lets it span lines; for example "<body class=x>a<br>b</body>" captures
    // "a<br>b".
    const QRegularExpression element(QStringLiteral("<%1(\\s[^>]*)?>(.*)</%1\\s*>").arg(name),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::DotMatchesEverythingOption |
                                         QRegularExpression::InvertedGreedinessOption);
    const QRegularExpressionMatch m = element.match(document);
    if (!m.hasMatch()) return QString();
    QString text = m.captured(2);
    // Every tag ends a line, so markup around the names never joins two of them.
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral("\n"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // Decoded last, so "&amp;lt;" becomes the text "&lt;" and not "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

bool plainSegment(const QString& name) {
    // Any "..", even inside a name such as "a..b", is refused, as is "%", so a name can never
    // carry its own percent-encoding.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String(".."))) return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') || c == QLatin1Char('#') ||
            c == QLatin1Char('%') || c.category() == QChar::Other_Control || c.isSpace())
            return false;
    return true;
}

}  // namespace

VersionService::VersionService(QUrl base, int limitMs) : m_base(std::move(base)), m_limitMs(limitMs) {
    if (m_base.isValid() && !m_base.path().endsWith(QLatin1Char('/'))) m_base.setPath(m_base.path() + QLatin1Char('/'));
}

QUrl VersionService::configuredBase(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QUrl();
    // Only the first line of the file is read; surrounding whitespace and the line end are trimmed
    // before parsing.
    const QUrl url(QString::fromUtf8(f.readLine()).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        qWarning() << "updateserver.txt holds no http address";
        return QUrl();
    }
    return url;
}

bool VersionService::isPackageName(const QString& name) {
    return (name.startsWith(QLatin1String("V17")) || name.startsWith(QLatin1String("v17"))) &&
           (name.endsWith(QLatin1String(".gz")) || name.endsWith(QLatin1String(".tar")) ||
            name.endsWith(QLatin1String(".rar"))) &&
           plainSegment(name);
}

QStringList VersionService::entries(const QByteArray& document) {
    const QString text = QString::fromUtf8(document);
    QString list = elementText(text, QStringLiteral("multistage"));
    // The body element is read only when no multistage element matches.
    if (list.isNull()) list = elementText(text, QStringLiteral("body"));
    QStringList out;
    // Splitting on runs of CR and LF, then trimming and dropping blanks, accepts both line-end
    // styles and empty lines.
    for (const QString& line : list.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty()) out << entry;
    }
    return out;
}

bool VersionService::get(const QUrl& address, QByteArray* body, QString* error, QIODevice* sink) const {
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        setError(error, QStringLiteral("no valid server address"));
        return false;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    // A package is fetched from where it was listed, never from where a redirect points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The manager and the reply live only for this call; every path after this line deletes the
    // reply before returning.
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    // Starts true and turns false on any short write to sink, checked only after the status and
    // length checks.
    bool written = true;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    qint64 received = 0;
    // Chunks are handed on as they arrive, so a package streamed to sink is never held whole in
    // memory; when sink is given, body is left untouched.
    QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
        const QByteArray bytes = reply->readAll();
        received += bytes.size();
        if (sink) {
            if (sink->write(bytes) != bytes.size()) written = false;
        } else if (body) {
            body->append(bytes);
        }
    });
    // The limit covers the whole answer, not idle time, so a slow but steady download still fails
    // after m_limitMs.
    limit.start(m_limitMs);
    if (!reply->isFinished()) loop.exec();
    if (timedOut) {
        reply->abort();
        delete reply;
        setError(error, QStringLiteral("%1: no complete answer within %2 ms").arg(address.toString()).arg(m_limitMs));
        return false;
    }
    // Bytes still buffered when finished fires have not passed through readyRead, so they are
    // collected here.
    const QByteArray rest = reply->readAll();
    received += rest.size();
    if (sink) {
        if (sink->write(rest) != rest.size()) written = false;
    } else if (body) {
        body->append(rest);
    }
    // A redirect is not followed and comes back as its own 3xx status, which the 200 check below
    // refuses.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QNetworkReply::NetworkError failure = reply->error();
    const QString reason = reply->errorString();
    delete reply;
    if (failure != QNetworkReply::NoError) {
        setError(error, QStringLiteral("%1: %2").arg(address.toString(), reason));
        return false;
    }
    if (status != 200) {
        setError(error, QStringLiteral("%1: the server answered %2").arg(address.toString()).arg(status));
        return false;
    }
    // Checked only when the server sent a Content-Length: a header of 1000 with 600 bytes received
    // gives "600 of 1000 bytes arrived".
    if (length.isValid() && length.toLongLong() != received) {
        setError(error, QStringLiteral("%1: %2 of %3 bytes arrived").arg(address.toString()).arg(received).arg(length.toLongLong()));
        return false;
    }
    if (!written) {
        setError(error, QStringLiteral("%1: the download could not be written").arg(address.toString()));
        return false;
    }
    return true;
}

bool VersionService::list(std::vector<VersionPackage>* packages, QString* error) const {
    struct Level {
        QString path;
        int depth;
    };
    // levels grows while it is walked by index, making it a breadth-first queue; the top level has
    // an empty path and depth 0.
    std::vector<Level> levels{{QString(), 0}};
    bool top = true;
    for (size_t i = 0; i < levels.size(); ++i) {
        // Copied rather than referenced, because push_back below can reallocate the vector.
        const Level level = levels[i];
        const QUrl address = m_base.resolved(QUrl(level.path));
        QByteArray document;
        QString why;
        if (!get(address, &document, &why)) {
            // Only a failed top listing ends the walk; deeper levels that fail are skipped,
            // already logged by get.
            if (top) {
                setError(error, why);
                return false;
            }
            continue;
        }
        top = false;
        for (const QString& entry : entries(document)) {
            if (entry.endsWith(QLatin1Char('/'))) {
                const QString name = entry.chopped(1);
                // Levels of depth up to kMaxDepth are read; the percent-encoded name stays one
                // path segment when resolved.
                if (plainSegment(name) && level.depth < kMaxDepth)
                    levels.push_back({level.path + QString::fromUtf8(QUrl::toPercentEncoding(name)) + QLatin1Char('/'),
                                      level.depth + 1});
            } else if (isPackageName(entry) && packages) {
                // The level is kept decoded, for example "2024/", while the address keeps the
                // encoded path; with packages null the levels are still walked.
                packages->push_back({entry, QUrl::fromPercentEncoding(level.path.toUtf8()),
                                     m_base.resolved(QUrl(level.path + QString::fromUtf8(QUrl::toPercentEncoding(entry))))});
            }
        }
    }
    return true;
}

bool VersionService::download(const QUrl& address, const QString& target, QString* error) const {
    const QString temporary = FileCommit::prepare(target);
    QFile out(temporary);
    // Truncate drops anything left under the temporary name by an earlier attempt.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setError(error, QStringLiteral("%1 cannot be written: %2").arg(temporary, out.errorString()));
        return false;
    }
    const bool ok = get(address, nullptr, error, &out);
    out.close();
    if (!ok) {
        // The target is never touched on failure; only the temporary file is removed.
        QFile::remove(temporary);
        return false;
    }
    if (!FileCommit::commit(target)) {
        setError(error, QStringLiteral("%1 could not be put in place").arg(target));
        return false;
    }
    return true;
}

}  // namespace mm
