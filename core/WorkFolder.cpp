/*
 * Creates and enters the working folder and fills it with what the monitor needs. That means
 * factory copies of PARAM.db and SN.db under paraGroup/default, live copies of them for a new
 * folder, the statistics database, and interface pictures drawn in code. provision() keeps a
 * marker file while a fresh folder is being filled and removes it only after every step succeeded,
 * so an interrupted run counts as fresh at the next start. Pictures are written through
 * FileCommit's prepare and commit, and drawPicture picks the artwork from the file name alone.
 */
#include "core/WorkFolder.h"

#include "params/FactoryDefaults.h"
#include "service/FileCommit.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace mm {

// mkpath also succeeds when the folder already exists. setCurrent changes the process's working
// directory, so every relative path resolves inside dir from then on.
bool WorkFolder::enter(const QString& dir, QString* error) {
    if (!QDir().mkpath(dir)) {
        if (error) *error = QStringLiteral("cannot create the work folder %1").arg(dir);
        return false;
    }
    if (!QDir::setCurrent(dir)) {
        if (error) *error = QStringLiteral("cannot enter the work folder %1").arg(dir);
        return false;
    }
    return true;
}

// Sixteen paths, all under images/, each matched by drawPicture through its file name.
QStringList WorkFolder::pictureFiles() {
    return {"images/logo.bmp",     "images/background.png", "images/title.png",         "images/line.png",
            "images/edit.png",     "images/buttonu.png",    "images/buttond.png",       "images/OUT1.png",
            "images/OUT0.png",     "images/Origin.png",     "images/MoveUp.png",        "images/MoveDown.png",
            "images/MoveLeft.png", "images/MoveRight.png",  "images/EnlargeScale.png", "images/ReductionScale.png"};
}

namespace {

// The round blue face of the zoom and move buttons.
QImage roundButtonFace() {
    // A 64 by 64 transparent image with a 60-pixel circle inset by 2 on each side.
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 90, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 60, 60);
    return img;
}

// The arrow is drawn pointing up around the centre (32,32) and then rotated clockwise, so 0 points
// up, 90 right, 180 down and 270 left.
QImage drawArrow(int angleDegrees) {
    QImage img = roundButtonFace();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.translate(32, 32);
    p.rotate(angleDegrees);
    QPainterPath arrow;
    arrow.moveTo(0, -20);
    arrow.lineTo(16, 2);
    arrow.lineTo(6, 2);
    arrow.lineTo(6, 20);
    arrow.lineTo(-6, 20);
    arrow.lineTo(-6, 2);
    arrow.lineTo(-16, 2);
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return img;
}

// Vertical gradient from top to bottom, a 2-pixel border in the bottom colour darkened by
// darker(130), and 10-pixel corners inside a rectangle inset by 1.
QImage drawRoundButton(const QColor& top, const QColor& bottom, QSize size) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(QPen(bottom.darker(130), 2));
    p.drawRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 10, 10);
    return img;
}

// Names not matched above fall through to the round face. Origin.png gets a ring of radius 12,
// EnlargeScale.png a plus sign, and any other name a minus sign.
QImage drawPicture(const QString& name) {
    if (name == "logo.bmp") {
        QImage img(200, 60, QImage::Format_RGB32);
        img.fill(QColor(20, 40, 80));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Sans"), 20, QFont::Bold));
        p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("MOLD EYE"));
        return img;
    }
    if (name == "background.png") {
        QImage img(1024, 768, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 768);
        g.setColorAt(0, QColor(30, 50, 80));
        g.setColorAt(1, QColor(10, 20, 35));
        p.fillRect(img.rect(), g);
        return img;
    }
    if (name == "title.png") return drawRoundButton(QColor(60, 100, 160), QColor(25, 50, 90), QSize(1024, 48));
    if (name == "line.png") {
        QImage img(1024, 4, QImage::Format_RGB32);
        img.fill(QColor(90, 140, 200));
        return img;
    }
    if (name == "edit.png") return drawRoundButton(Qt::white, QColor(225, 225, 225), QSize(160, 40));
    if (name == "buttonu.png") return drawRoundButton(QColor(90, 140, 210), QColor(40, 80, 150), QSize(135, 60));
    if (name == "buttond.png") return drawRoundButton(QColor(40, 80, 150), QColor(20, 40, 90), QSize(135, 60));
    if (name == "OUT1.png" || name == "OUT0.png") {
        QImage img(32, 32, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(name == "OUT1.png" ? QColor(40, 220, 60) : QColor(90, 90, 90));
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(3, 3, 26, 26);
        return img;
    }
    if (name == "MoveUp.png") return drawArrow(0);
    if (name == "MoveRight.png") return drawArrow(90);
    if (name == "MoveDown.png") return drawArrow(180);
    if (name == "MoveLeft.png") return drawArrow(270);
    QImage img = roundButtonFace();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
    if (name == "Origin.png") {
        p.drawEllipse(QPointF(32, 32), 12, 12);
    } else {
        p.drawLine(18, 32, 46, 32);
        if (name == "EnlargeScale.png") p.drawLine(32, 18, 32, 46);
    }
    return img;
}

}  // namespace

bool WorkFolder::writePicture(const QString& relativePath) {
    QDir().mkpath(QFileInfo(relativePath).path());
    const QImage img = drawPicture(QFileInfo(relativePath).fileName());
    // The format comes from the suffix in upper case, so "x.png" is saved as PNG and "logo.bmp" as
    // BMP.
    const QByteArray format = QFileInfo(relativePath).suffix().toUpper().toLatin1();
    // Through a temporary name: a picture cut short by a power loss never stays in place.
    const QString tmp = FileCommit::prepare(relativePath);
    // Either a failed save or a failed commit returns false, and provision() then counts the
    // provisioning as incomplete.
    if (!img.save(tmp, format.constData()) || !FileCommit::commit(relativePath)) {
        FileCommit::prepare(relativePath);
        qWarning() << "cannot write picture" << relativePath;
        return false;
    }
    return true;
}

namespace {
// Lies in a folder whose first provisioning has begun and not yet ended.
const char* const kUnfinishedMark = ".provisioning";
}  // namespace

// The factory copies are checked first, so that a fresh folder can copy its live databases from
// them.
QStringList WorkFolder::provision() {
    QStringList created;
    bool complete = true;
    const QString defaults = QStringLiteral("paraGroup/default");
    QDir().mkpath(defaults);
    // A folder is new when it holds none of the live files yet, or when its first provisioning
    // was interrupted (power loss, full disk): then it is completed now.
    const bool noLiveFile = !QFile::exists("PARAM.db") && !QFile::exists("SN.db") && !QFile::exists("RECORD.db") &&
                            !QFile::exists("ResStatistics.db");
    // Example: a folder holding only RECORD.db is not fresh unless the marker is present, so its
    // live PARAM.db and SN.db are left alone.
    const bool fresh = noLiveFile || QFile::exists(kUnfinishedMark);
    // Opening for writing creates the marker as an empty file.
    if (fresh) QFile(kUnfinishedMark).open(QIODevice::WriteOnly);
    struct Db {
        const char* file;
        bool (*create)(const QString&);
    };
    // Each database pairs a file name with the function that builds it; both are checked for the
    // sysparam table.
    const Db dbs[] = {{"PARAM.db", &createParamDb}, {"SN.db", &createSerialDb}};
    for (const Db& db : dbs) {
        const QString factory = defaults + "/" + db.file;
        // A factory copy that is not a database with its table is as good as missing.
        if (!sqliteHasTable(factory, QStringLiteral("sysparam"))) {
            if (QFile::exists(factory)) qWarning() << factory << "is not a usable database; made again";
            if (makeWholeFile(factory, db.create))
                created << factory;
            else
                complete = false;
        }
        // A live database is copied from its factory copy only in a fresh folder, and only when it
        // lacks the sysparam table.
        if (fresh && !sqliteHasTable(db.file, QStringLiteral("sysparam"))) {
            if (FileCommit::copy(factory, db.file))
                created << db.file;
            else
                complete = false;
        }
    }
    bool statisticsMade = false;
    // The statistics database is checked on every run; statisticsMade tells whether it was created
    // now.
    if (!ensureStatisticsDb(QStringLiteral("ResStatistics.db"), &statisticsMade)) complete = false;
    if (statisticsMade) created << QStringLiteral("ResStatistics.db");
    for (const QString& picture : pictureFiles()) {
        // An empty or cut picture is drawn again, as a missing one is.
        if (!QImage(picture).isNull()) continue;
        if (writePicture(picture))
            created << picture;
        else
            complete = false;
    }
    // Any failed step leaves the marker, so the next start runs as fresh and retries.
    if (fresh && complete) QFile::remove(kUnfinishedMark);
    if (!created.isEmpty()) qInfo() << "work folder provisioned:" << created.join(", ");
    // The list is empty when nothing had to be made.
    return created;
}

}  // namespace mm
