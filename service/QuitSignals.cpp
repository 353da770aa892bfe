/*
 * A signal handler writes one byte per signal into a nonblocking pipe, made once per process. A
 * socket notifier on the read end wakes the event loop, which drains the pipe and calls the quit
 * function once per byte. The destructor restores default handling.
 */
#include "service/QuitSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mm {

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int number) {
    // errno is saved and restored so the interrupted code never sees a value changed by write().
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // A full pipe already holds a request to quit; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

const int kSignals[] = {SIGTERM, SIGINT};

}  // namespace

QuitSignals::QuitSignals(std::function<void(const QString&)> quit, QObject* parent)
    : QObject(parent), m_quit(std::move(quit)) {
    // If the pipe cannot be made, neither the notifier nor the handlers are installed.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "no pipe for the quit signals:" << std::strerror(errno)
                   << "; SIGTERM ends the program uncleanly";
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    if (!m_notifier) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

void QuitSignals::readSignals() {
    char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            // Any byte other than SIGTERM is named SIGINT, the only other signal installed.
            const QString name = bytes[i] == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
            m_requested = true;
            if (m_quit) m_quit(name);
        }
    }
}

}  // namespace mm
