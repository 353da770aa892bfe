/*
 * Wraps one QSerialPort for the IO thread. open() checks the device, creates the port and applies
 * the line settings, while read() and write() move bytes with waits of at most 1 ms.
 * checkFailure() turns a port error into a closed link and one log line. report() keeps
 * m_lastReason so that a retry loop logs each new reason once; a successful open or a loss clears
 * it.
 */
#include "io/SerialLink.h"

#include <QDebug>
#include <QFileInfo>
#include <QSerialPort>

namespace mm {

SerialLink::SerialLink(QString device) : m_device(std::move(device)) {}

SerialLink::~SerialLink() = default;

QString SerialLink::deviceForPort(int ioPort) {
#ifdef Q_OS_WIN
    // Port numbers count from 0: port 0 gives COM1 on Windows and /dev/ttyS0 elsewhere.
    return QStringLiteral("COM%1").arg(ioPort + 1);
#else
    return QStringLiteral("/dev/ttyS%1").arg(ioPort);
#endif
}

bool SerialLink::isOpen() const { return m_port && m_port->isOpen(); }

void SerialLink::report(const QString& reason) {
    // A repeated reason is dropped, so a retry every few milliseconds logs only when the cause
    // changes.
    if (reason == m_lastReason) return;
    m_lastReason = reason;
    qWarning().noquote() << "IO board port" << m_device << "cannot be used:" << reason
                         << "- the IO thread idles until it can be opened";
}

bool SerialLink::open() {
    if (isOpen()) return true;
    if (m_device.isEmpty()) {
        report(QStringLiteral("no device configured"));
        return false;
    }
#ifndef Q_OS_WIN
    if (!QFileInfo::exists(m_device)) {
        report(QStringLiteral("the device does not exist"));
        return false;
    }
#endif
    // The port is created here so that it belongs to the thread calling open(); every failure
    // below resets it, leaving isOpen() false.
    m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(m_device);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QString why = m_port->error() == QSerialPort::PermissionError
                                ? QStringLiteral("busy or not permitted (%1)").arg(m_port->errorString())
                                : m_port->errorString();
        m_port.reset();
        report(why);
        return false;
    }
    // The && chain stops at the first setting the port refuses.
    const bool settled = m_port->setBaudRate(QSerialPort::Baud115200) && m_port->setDataBits(QSerialPort::Data8) &&
                         m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop) &&
                         m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!settled) {
        const QString why = QStringLiteral("line settings refused (%1)").arg(m_port->errorString());
        m_port->close();
        m_port.reset();
        report(why);
        return false;
    }
    // Bytes buffered before the open are discarded, so the parser starts on fresh data.
    m_port->clear();
    ++m_opens;
    // Clearing the reason lets the same cause log again if the port later fails after this
    // successful open.
    m_lastReason.clear();
    qInfo().noquote() << "IO board port" << m_device << "open at 115200 8N1";
    return true;
}

void SerialLink::close() {
    if (m_port) m_port->close();
    m_port.reset();
}

bool SerialLink::checkFailure(const char* during) {
    const QSerialPort::SerialPortError e = m_port->error();
    if (e == QSerialPort::NoError) return false;
    // waitForReadyRead(1) sets a timeout error when nothing arrived, which is no failure; clearing
    // it keeps it from showing at the next check.
    if (e == QSerialPort::TimeoutError) {
        m_port->clearError();
        return false;
    }
    const QString why = QStringLiteral("lost while %1 (%2)").arg(QLatin1String(during), m_port->errorString());
    ++m_failures;
    close();
    // A lost device is always worth one line, even when the previous loss had the same reason.
    m_lastReason.clear();
    report(why);
    return true;
}

int SerialLink::read(std::uint8_t* buffer, int capacity) {
    // A closed link gives -1 so that the caller reopens it, while an open link with no room gives
    // 0.
    if (!isOpen() || capacity <= 0) return isOpen() ? 0 : -1;
    if (m_port->bytesAvailable() == 0) {
        m_port->waitForReadyRead(1);
        if (checkFailure("reading")) return -1;
        if (m_port->bytesAvailable() == 0) return 0;
    }
    const qint64 n = m_port->read(reinterpret_cast<char*>(buffer), capacity);
    // A negative count with no port error still counts as a loss. When checkFailure already closed
    // the link it has counted the loss, so the count is not raised twice.
    if (n < 0 || checkFailure("reading")) {
        if (isOpen()) {
            ++m_failures;
            close();
        }
        return -1;
    }
    return int(n);
}

bool SerialLink::write(const std::uint8_t* data, int count) {
    if (!isOpen()) return false;
    const qint64 n = m_port->write(reinterpret_cast<const char*>(data), count);
    // A short write closes the link even when the port reports no error, so the next pass reopens
    // it.
    if (n != count) {
        checkFailure("writing");
        if (isOpen()) close();
        return false;
    }
    m_port->flush();
    if (m_port->bytesToWrite() > 0) m_port->waitForBytesWritten(1);
    return !checkFailure("writing");
}

}  // namespace mm
