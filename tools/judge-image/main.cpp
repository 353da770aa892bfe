// judge-image: judges one image file against a work folder's templates and regions for one
// camera and detection and prints the region values and verdicts as JSON.
// Exit code 0: OK, 1: NG, 2: the input could not be used.

#include "tools/judge-image/JudgeImage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>

// Maps the command line to a JudgeRequest, always prints judgeImage's JSON to stdout (an error
// object included) and turns the verdict into the exit code.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("judge-image"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Judges IMAGE against the templates and regions of a work folder, as the monitor would: "
        "corrected as the settings ask (found offset, angle, score and homography are printed), "
        "then inspected; prints the region values and verdicts as JSON. Camera and detection "
        "count from 1."));
    parser.addHelpOption();
    const QCommandLineOption workdir(QStringLiteral("workdir"),
                                     QStringLiteral("Work folder of the monitor."),
                                     QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption camera(QStringLiteral("camera"), QStringLiteral("Camera, 1..8."),
                                    QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption detection(QStringLiteral("detection"),
                                       QStringLiteral("Detection, 1..8."), QStringLiteral("N"),
                                       QStringLiteral("1"));
    const QCommandLineOption compact(QStringLiteral("compact"),
                                     QStringLiteral("One line of JSON instead of indented."));
    parser.addOptions({workdir, camera, detection, compact});
    parser.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("Image file to judge."));
    // process() itself ends the program on --help or an unknown option, so the checks below only
    // see known options.
    parser.process(app);
    // Exactly one IMAGE is needed; none or two print the help text to stderr and give exit code 2,
    // like any input that cannot be used.
    if (parser.positionalArguments().size() != 1) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }
    mm::JudgeRequest request;
    bool cameraOk = false, detectionOk = false;
    request.workdir = parser.value(workdir);
    // toInt accepts only whole numbers, so "two" or "2.5" clears the flag; values outside 1..8 are
    // passed on, and judgeImage reports bad input through "error".
    request.camera = parser.value(camera).toInt(&cameraOk);
    request.detection = parser.value(detection).toInt(&detectionOk);
    request.imagePath = parser.positionalArguments().first();
    if (!cameraOk || !detectionOk) {
        std::fputs("judge-image: camera and detection must be numbers\n", stderr);
        return 2;
    }
    const QJsonObject result = mm::judgeImage(request);
    const QByteArray text = QJsonDocument(result).toJson(
        parser.isSet(compact) ? QJsonDocument::Compact : QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // An "error" key wins over any verdict; after that only the exact string "OK" gives 0, so a
    // missing or different verdict counts as NG.
    if (result.contains(QStringLiteral("error"))) return 2;
    return result.value(QStringLiteral("verdict")).toString() == QStringLiteral("OK") ? 0 : 1;
}
