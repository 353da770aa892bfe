// An operator at the touch screen, on a real X server (Xvfb) with password protection on: the
// settings button's way (--open settings) shows the login box, the finger taps the password field,
// the number pad's digits and OK at their places on the screen (xdotool clicks, as a touch would
// arrive), and the settings open at the operator's level. Skipped with its reason where no X
// server or xdotool is available.

#include "params/PasswordHash.h"
#include "support/TestWorkdir.h"
#include "support/VirtualScreen.h"
#include "ui/NumberKeyPad.h"
#include "ui/inputbox.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

using mmtest::programWindows;
using mmtest::TopWindow;
using mmtest::VirtualScreen;
using mmtest::waitUntil;

const QSize kScreen(1920, 1080);

QString programPath() { return qEnvironmentVariable("MM_BUILD_DIR") + QStringLiteral("/app/mold-monitor"); }

// A work folder provisioned by the program itself, then given password protection and the
// operator password 4711 (kept hashed, as the settings keep it).
bool protectedFolder(const QString& folder) {
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(programPath(), {"--workdir", folder, "--unattended", "--dry-run-system", "--io-device",
                                folder + QStringLiteral("/no-board"), "--quit-after", "0", "-platform", "offscreen"});
    if (!first.waitForFinished(120000) || first.exitCode() != 0) return false;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("touch-login"));
        db.setDatabaseName(folder + QStringLiteral("/PARAM.db"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("update sysparam set value='1' where name='isPswUsed'")) &&
                 q.numRowsAffected() == 1;
            q.prepare(QStringLiteral("update sysparam set value=? where name='password'"));
            q.addBindValue(mm::hashSecret(QStringLiteral("4711")));
            ok = ok && q.exec() && q.numRowsAffected() == 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("touch-login"));
    return ok;
}

TEST(TouchOnXServer, AnOperatorLogsInByTappingTheNumberPadAndTheSettingsOpen) {
    mmtest::TestWorkdir workdir;
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/install-deps.sh installs it)";
    VirtualScreen x;
    const QString why = x.start(kScreen);
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString folder = workdir.file(QStringLiteral("w"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(protectedFolder(folder));

    QProcess program;
    program.setProcessEnvironment(x.environment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(programPath(), {"--workdir", folder, "--dry-run-system", "--io-device",
                                  folder + QStringLiteral("/no-board"), "--open", "settings", "--quit-after", "300"});
    ASSERT_TRUE(program.waitForStarted(10000));
    // What the program logged: its technical log in the work folder.
    QByteArray said;
    auto heard = [&](const char* text) {
        said.clear();
        const QDir logs(folder + QStringLiteral("/cnt_net/workspace/LOG"));
        for (const QString& name : logs.entryList({QStringLiteral("log*.log")}, QDir::Files)) {
            QFile f(logs.filePath(name));
            if (f.open(QIODevice::ReadOnly)) said += f.readAll();
        }
        return said.contains(text);
    };

    // The login box: a mapped top-level window of its size.
    TopWindow box;
    const bool shown = waitUntil(
        [&] {
            if (program.state() == QProcess::NotRunning) return true;
            for (const TopWindow& w : programWindows(x))
                if (w.geometry.size() == QSize(750, 550) &&
                    x.run(QStringLiteral("xwininfo"), {"-id", w.id}).contains(QStringLiteral("IsViewable"))) {
                    box = w;
                    return true;
                }
            return false;
        },
        120000);
    ASSERT_TRUE(shown && !box.id.isEmpty()) << "no login box; the program said:\n" << program.readAll().toStdString();

    auto tapAt = [&](const QPoint& p) {
        x.run(QStringLiteral("xdotool"), {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    };
    const QRect field = mm::inputbox::fieldRect().translated(box.geometry.topLeft());
    tapAt(field.center());
    // The pad opens below the field inside the box (the placement rule of every keypad).
    const QPoint pad = box.geometry.topLeft() +
                       mm::keypadPosition(mm::inputbox::fieldRect(), box.geometry.size(), mm::NumberKeyPad::padSize(),
                                          kScreen.height() - box.geometry.top());
    // The X server queues the taps in order and the program takes them in that order.
    for (const char digit : {'4', '7', '1', '1'}) {
        const int index = digit == '0' ? 9 : digit - '1';
        tapAt(pad + mm::NumberKeyPad::keyRect(index).center());
    }
    tapAt(mm::inputbox::okRect().translated(box.geometry.topLeft()).center());

    EXPECT_TRUE(waitUntil([&] { return heard("settings opened at user level 1"); }, 60000))
        << "the program said:\n" << said.toStdString();
    EXPECT_FALSE(said.contains("wrong entry")) << said.toStdString();
    // The settings dialog is on the screen.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const TopWindow& w : programWindows(x))
                if (w.geometry.size() == QSize(1800, 950) &&
                    x.run(QStringLiteral("xwininfo"), {"-id", w.id}).contains(QStringLiteral("IsViewable")))
                    return true;
            return false;
        },
        60000));

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
