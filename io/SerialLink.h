#pragma once
// The IO board's serial line: 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control,
// reads and writes that wait at most 1 ms.
//
// QSerialPort objects belong to the thread that creates them, so the link creates its port in
// open(), which only the IO thread calls; every other call comes from that thread too. A port
// that is missing, busy or fails while running is closed and reported once per reason, so that
// the IO thread can keep retrying without filling the log.

#include <QString>

#include <cstdint>
#include <memory>

class QSerialPort;

namespace mm {

class SerialLink {
public:
    explicit SerialLink(QString device = QString());
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // The device that corresponds to the board's port number: "COM<n+1>" on Windows, the n-th
    // on-board serial device /dev/ttyS<n> elsewhere.
    static QString deviceForPort(int ioPort);

    QString device() const { return m_device; }
    bool isOpen() const;
    // Opens the device with the line settings; false (with one log line per new reason) when it
    // is missing, busy or refuses the settings.
    bool open();
    void close();

    // Reads what has arrived, waiting at most 1 ms for the first byte; 0 when nothing came, -1
    // when the device failed (it is closed then).
    int read(std::uint8_t* buffer, int capacity);
    // Writes the bytes, waiting at most 1 ms; false when the device failed (it is closed then).
    bool write(const std::uint8_t* data, int count);

    // How often the device was lost while open (for the tests and the log).
    int failures() const { return m_failures; }
    int opens() const { return m_opens; }

private:
    bool checkFailure(const char* during);
    void report(const QString& reason);

    QString m_device;
    std::unique_ptr<QSerialPort> m_port;
    QString m_lastReason;
    int m_failures = 0;
    int m_opens = 0;
};

}  // namespace mm
