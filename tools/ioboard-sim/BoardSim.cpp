/*
 * Simulates an I/O board on a pseudo-terminal so the monitor can open it like a serial device,
 * optionally driving a molding machine whose cycle follows the board's outputs. open creates the
 * terminal pair and the link. run then loops: it runs queued script commands, reads host frames
 * and stdin, and steps the machine every few milliseconds. Host frames are six bytes and board
 * frames eight, each framed by kStart and kEnd with an additive checksum. Inputs (10 bits) come
 * from the script or the machine, outputs from the host's command 1. The machine reads output bits
 * 0 to 2 as clamp, ejector and alarm, and every event goes to stdout as one JSON line.
 */
#include "tools/ioboard-sim/BoardSim.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace iosim {

namespace {

// run checks this process-wide flag on every loop. It is atomic so requestQuit can set it from
// outside the loop.
std::atomic<bool> g_quit{false};

constexpr std::uint8_t kStart = 0x5F;
constexpr std::uint8_t kEnd = 0xF5;

bool parseNumber(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts "0x3FF" as hex, a leading 0 as octal and anything else as decimal. Trailing
    // text or overflow is rejected.
    const long v = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0') return false;
    *value = v;
    return true;
}

}  // namespace

void BoardSim::requestQuit() { g_quit.store(true); }

BoardSim::BoardSim() { m_start = nowMs(); }

BoardSim::~BoardSim() {
    removeLink();
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
}

std::int64_t BoardSim::nowMs() const {
    using namespace std::chrono;
    // Every t field in the printed events comes from here, in steady-clock milliseconds offset by
    // m_start.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() - m_start;
}

void BoardSim::print(const std::string& json) {
    std::fputs(json.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushing after each line lets a reader on a pipe see events as they happen.
    std::fflush(stdout);
}

bool BoardSim::open(const std::string& linkPath, std::string* error) {
    // grantpt and unlockpt must succeed before the terminal side can be opened by name.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ::ptsname(m_master);
    if (!name) {
        *error = "no name for the pseudo-terminal";
        return false;
    }
    m_device = name;
    // Holding the terminal side open keeps the line alive while the monitor reopens it, and raw
    // mode keeps the line discipline from echoing or translating bytes before the monitor sets it.
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave >= 0) {
        termios tio{};
        if (::tcgetattr(m_slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_slave, TCSANOW, &tio);
        }
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    if (!linkPath.empty()) {
        const std::string tmp = linkPath + ".new";
        ::unlink(tmp.c_str());
        // Linking a temporary name and renaming it over linkPath replaces an existing link in one
        // step, so the path is never missing.
        if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), linkPath.c_str()) != 0) {
            *error = "cannot link " + linkPath + ": " + std::strerror(errno);
            ::unlink(tmp.c_str());
            return false;
        }
        m_link = linkPath;
    }
    return true;
}

void BoardSim::removeLink() {
    if (m_link.empty()) return;
    char target[512] = {0};
    // readlink does not terminate the buffer, so only n bytes are compared.
    const ssize_t n = ::readlink(m_link.c_str(), target, sizeof target - 1);
    // Another simulator may have taken the path over; only our own link is removed.
    if (n > 0 && m_device == std::string(target, size_t(n))) ::unlink(m_link.c_str());
    m_link.clear();
}

void BoardSim::setInputs(std::uint32_t inputs) {
    // Only the low 10 bits are kept, and an unchanged value prints nothing.
    inputs &= 0x3FF;
    if (inputs == m_inputs) return;
    m_inputs = inputs;
    print("{\"t\":" + std::to_string(nowMs()) + ",\"event\":\"inputs\",\"value\":" + std::to_string(m_inputs) + "}");
}

void BoardSim::enableMachine(const MachineTiming& timing) {
    m_machine = true;
    m_timing = timing;
    setInputs(m_inputs | 4u);  // the ejector rests at its back end
    m_phase = Phase::Closed;
    m_phaseStart = nowMs();
}

void BoardSim::queueCommand(const std::string& line) { m_commands.push_back(line); }

void BoardSim::sendRaw(const std::vector<std::uint8_t>& bytes) {
    // Nobody reading the terminal side fills its buffer; the board then simply loses frames.
    if (!bytes.empty() && ::write(m_master, bytes.data(), bytes.size()) < 0 && errno != EAGAIN) {
        std::fprintf(stderr, "ioboard-sim: write failed: %s\n", std::strerror(errno));
    }
}

void BoardSim::sendBoardFrame(int type, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2, std::uint8_t d3) {
    std::vector<std::uint8_t> f = {kStart, std::uint8_t(type), d0, d1, d2, d3, 0, kEnd};
    // The checksum is the sum of the first six bytes modulo 256. For type 2 with d0=5 and the rest
    // zero it is 0x5F+0x02+0x05 = 0x66.
    f[6] = std::uint8_t(f[0] + f[1] + f[2] + f[3] + f[4] + f[5]);
    sendRaw(f);
}

void BoardSim::handleFrame(const std::uint8_t* f) {
    // A host frame is start, command, value low, value high, checksum of the first four bytes,
    // end. Command 2 with value 0 has checksum 0x61.
    const bool ok = std::uint8_t(f[0] + f[1] + f[2] + f[3]) == f[4];
    const int command = f[1];
    const unsigned value = unsigned(f[2]) | (unsigned(f[3]) << 8);
    // Only an output word that differs from the current one counts as a change, so repeated output
    // frames are not logged unless frame logging is on.
    const bool changesOutputs = ok && command == 1 && (value & 0x3FF) != m_outputs;
    if (m_logFrames || !ok || changesOutputs)
        print("{\"t\":" + std::to_string(nowMs()) + ",\"cmd\":" + std::to_string(command) +
              ",\"value\":" + std::to_string(value) + ",\"ok\":" + (ok ? "true" : "false") + "}");
    if (!ok) return;
    switch (command) {
    case 1:
        m_outputs = value & 0x3FF;
        // The first output command lets the machine leave Closed.
        m_hostSetOutputs = true;
        break;
    case 2:
        // This records, once per cycle, how long after opening finished the first status poll saw
        // the mold open end.
        if (m_openReportedMs < 0 && m_phase != Phase::Closed && m_phase != Phase::Opening && (m_inputs & 1u))
            m_openReportedMs = nowMs() - m_openAt;
        // The reply splits inputs and outputs into a low byte and the top two bits.
        sendBoardFrame(2, std::uint8_t(m_inputs & 0xFF), std::uint8_t((m_inputs >> 8) & 3),
                       std::uint8_t(m_outputs & 0xFF), std::uint8_t((m_outputs >> 8) & 3));
        break;
    case 3:
    case 4: {
        // Eight values per block; their meaning belongs to the board firmware, so the simulator
        // sends recognisable numbers: block, position and how many blocks were asked for.
        ++m_valueQueries;
        for (std::uint32_t i = 0; i < 8; ++i) {
            // For the third query, command 3 at position 5 gives v=0x03050003, sent as 03 00 05
            // 03.
            const std::uint32_t v = (std::uint32_t(command) << 24) | (i << 16) | (m_valueQueries & 0xFFFF);
            sendBoardFrame(command, std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24));
        }
        break;
    }
    default:
        break;
    }
}

void BoardSim::readHost() {
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        // The master side is non-blocking, so reading stops at EAGAIN or end of data.
        if (n <= 0) break;
        m_rx.insert(m_rx.end(), buf, buf + n);
    }
    size_t pos = 0;
    while (m_rx.size() - pos >= 6) {
        const std::uint8_t* f = m_rx.data() + pos;
        // Bytes that don't begin a frame are dropped one at a time. An incomplete frame of fewer
        // than six bytes stays in m_rx for the next read.
        if (f[0] != kStart || f[5] != kEnd) {
            ++pos;
            continue;
        }
        handleFrame(f);
        pos += 6;
    }
    m_rx.erase(m_rx.begin(), m_rx.begin() + long(pos));
}

bool BoardSim::runCommand(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    // Blank lines and lines starting with # succeed and do nothing.
    if (!(in >> word) || word[0] == '#') return true;
    std::string a, b;
    in >> a >> b;
    long v = 0;
    if (word == "inputs" && parseNumber(a, &v)) {
        setInputs(std::uint32_t(v));
    } else if (word == "input" && parseNumber(a, &v) && v >= 1 && v <= 10 && (b == "on" || b == "off")) {
        // "input 3 on" sets the bit of value 4.
        const std::uint32_t mask = 1u << (v - 1);
        setInputs(b == "on" ? (m_inputs | mask) : (m_inputs & ~mask));
    } else if (word == "wait" && parseNumber(a, &v) && v >= 0) {
        // runCommands holds the following lines until this time, while the machine keeps running.
        m_waitUntil = nowMs() + v;
    } else if (word == "outputs") {
        print("{\"t\":" + std::to_string(nowMs()) + ",\"event\":\"outputs\",\"value\":" + std::to_string(m_outputs) + "}");
    } else if (word == "send") {
        // Raw bytes to the monitor, for noise and broken frames: "send 00 5f 02 05 00 00 00 66 f5".
        std::vector<std::uint8_t> bytes;
        // The text after "send" is read as hex tokens, so "5f" becomes 0x5F. One bad token rejects
        // the whole line and nothing is sent.
        std::istringstream hex(line.substr(4));
        std::string byte;
        while (hex >> byte) {
            long x = 0;
            if (!parseNumber("0x" + byte, &x) || x < 0 || x > 255) {
                std::fprintf(stderr, "ioboard-sim: not a byte: %s\n", byte.c_str());
                return false;
            }
            bytes.push_back(std::uint8_t(x));
        }
        sendRaw(bytes);
    } else if (word == "start") {
        // The operator's cycle start of a machine in semi-automatic mode.
        ++m_startsPending;
    } else if (word == "quit") {
        m_quit = true;
    } else {
        std::fprintf(stderr, "ioboard-sim: unknown command: %s\n", line.c_str());
        return false;
    }
    return true;
}

void BoardSim::runCommands() {
    // Commands run until the queue is empty, a wait is pending or quit was given.
    while (!m_commands.empty() && nowMs() >= m_waitUntil && !m_quit) {
        const std::string line = m_commands.front();
        m_commands.pop_front();
        runCommand(line);
    }
}

void BoardSim::readStdinLines() {
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        m_readStdin = false;  // end of input: the board keeps running on its own
        return;
    }
    // An incomplete last line is kept until its newline arrives.
    m_stdinLine.append(buf, size_t(n));
    size_t nl;
    while ((nl = m_stdinLine.find('\n')) != std::string::npos) {
        m_commands.push_back(m_stdinLine.substr(0, nl));
        m_stdinLine.erase(0, nl + 1);
    }
}

// An output is active when its bit differs from the bit in m_idle, so m_idle sets the polarity.
bool BoardSim::active(int bit) const { return ((m_outputs >> bit) & 1u) != ((m_idle >> bit) & 1u); }

// The monitor prohibits by driving an interlock output active; idle is the permission.
bool BoardSim::permission(int bit) const { return !active(bit); }

bool BoardSim::waitForPermission(int bit, const char* what, std::int64_t now, std::int64_t inPhase) {
    if (m_doorOpenedAt >= 0) {
        // The operator closes the door again whatever the monitor does meanwhile.
        if (now - m_doorOpenedAt >= m_timing.doorMs) {
            setInputs(m_inputs & ~2u);
            m_doorOpenedAt = -1;
            m_stillSince = now;
        }
        return false;
    }
    const bool withdrawn = bit == 0 ? m_clampWithdrawn : m_ejectorWithdrawn;
    // Permission is granted when the interlock is idle. With freshOnly it must also have been
    // withdrawn during this open cycle, so a permission still standing from before is not enough.
    if (permission(bit) && (withdrawn || !m_timing.freshOnly)) return true;
    // The stopped event fires once per wait, after permissionMs in the phase, and n is the cycle
    // in progress.
    if (!m_waitStopped && inPhase >= m_timing.permissionMs) {
        m_waitStopped = true;
        m_stopped = true;
        m_stillSince = now;
        print("{\"t\":" + std::to_string(now) + ",\"event\":\"stopped\",\"n\":" + std::to_string(m_cycle + 1) +
              ",\"waiting\":\"" + what + "\",\"alarm\":" + (active(2) ? "true" : "false") + "}");
    }
    // Each further opening of the door while still waiting adds to m_doors.
    if (m_waitStopped && m_timing.operatorMs > 0 && now - m_stillSince >= m_timing.operatorMs) {
        // The operator looks into the mold: the safety door opens and, after a while, closes.
        ++m_doors;
        m_doorOpenedAt = now;
        setInputs(m_inputs | 2u);
    }
    return false;
}

void BoardSim::printCycle(std::int64_t now) {
    print("{\"t\":" + std::to_string(now) + ",\"event\":\"cycle\",\"n\":" + std::to_string(m_cycle) +
          ",\"ejector\":" + (m_ejectorInTime ? "true" : "false") + ",\"ejectorMs\":" + std::to_string(m_ejectorMs) +
          ",\"clamp\":" + (m_waitStopped ? "false" : "true") + ",\"clampMs\":" + std::to_string(now - m_openAt) +
          ",\"stopped\":" + (m_stopped ? "true" : "false") + ",\"alarm\":" + (m_alarmSeen ? "true" : "false") +
          ",\"doors\":" + std::to_string(m_doors) + ",\"ejectorFresh\":" + (m_ejectorWithdrawn ? "true" : "false") +
          ",\"clampFresh\":" + (m_clampWithdrawn ? "true" : "false") + ",\"openReportedMs\":" +
          std::to_string(m_openReportedMs) + ",\"ejectorGivenMs\":" +
          std::to_string(m_ejectorGivenMs) + ",\"clampGivenMs\":" + std::to_string(m_clampGivenMs) + "}");
}

void BoardSim::stepMachine() {
    if (!m_machine) return;
    const std::int64_t now = nowMs();
    const std::int64_t inPhase = now - m_phaseStart;
    auto enter = [&](Phase p) {
        m_phase = p;
        m_phaseStart = now;
    };
    // While the mold is open, the alarm and withdrawals are tracked. Each new clamp withdrawal
    // clears m_clampGivenMs, so it holds the last grant, while the ejector grant is recorded once
    // after its withdrawal, and only in WaitEjector.
    if (m_phase != Phase::Closed && m_phase != Phase::Opening) {
        if (active(2)) m_alarmSeen = true;
        if (m_phase == Phase::WaitEjector) {
            if (active(1)) m_ejectorWithdrawn = true;
            else if (m_ejectorWithdrawn && m_ejectorGivenMs < 0) m_ejectorGivenMs = now - m_openAt;
        }
        if (active(0)) {
            m_clampWithdrawn = true;
            m_clampGivenMs = -1;
        } else if (m_clampWithdrawn && m_clampGivenMs < 0) {
            m_clampGivenMs = now - m_openAt;
        }
    }
    switch (m_phase) {
    case Phase::Closed:
        // The phase timer stays at now until the host's first output command, so closeMs counts
        // from then.
        if (!m_hostSetOutputs) {
            m_phaseStart = now;
        } else if (inPhase >= m_timing.closeMs && (!m_timing.semiAuto || m_startsPending > 0)) {
            if (m_timing.semiAuto) --m_startsPending;
            setInputs(m_inputs & ~1u);
            enter(Phase::Opening);
        }
        break;
    case Phase::Opening:
        if (inPhase >= m_timing.openMs) {
            setInputs(m_inputs | 1u);  // mold open end
            m_openAt = now;
            m_ejectorInTime = false;
            m_ejectorMs = -1;
            m_stopped = false;
            m_waitStopped = false;
            // Per-cycle values are reset here. The withdrawn flags start from the current outputs,
            // so an interlock already active at opening counts as withdrawn.
            m_alarmSeen = active(2);
            m_ejectorWithdrawn = active(1);
            m_clampWithdrawn = active(0);
            m_ejectorGivenMs = m_clampGivenMs = -1;
            m_openReportedMs = -1;
            m_doors = 0;
            enter(Phase::WaitEjector);
        }
        break;
    case Phase::WaitEjector:
        // The machine wants to eject only after its ejector delay; a permission still standing
        // from the last cycle is taken then as a fresh one would be.
        if (inPhase >= m_timing.ejectDelayMs && waitForPermission(1, "ejector", now, inPhase)) {
            // The ejector was in time when no stopped event came during its wait. Clearing
            // m_waitStopped makes the clamp wait report on its own, while m_stopped carries into
            // the cycle line.
            m_ejectorInTime = !m_waitStopped;
            m_ejectorMs = now - m_openAt;
            m_waitStopped = false;
            setInputs(m_inputs & ~4u);  // ejector leaves its back end
            enter(Phase::Ejecting);
        }
        break;
    case Phase::Ejecting:
        if (inPhase >= m_timing.ejectMs) {
            setInputs(m_inputs | 4u);  // ejector back end
            enter(Phase::WaitClamp);
        }
        break;
    case Phase::WaitClamp:
        if (waitForPermission(0, "clamp", now, inPhase)) {
            ++m_cycle;
            printCycle(now);
            setInputs(m_inputs & ~1u);  // the mold closes
            enter(Phase::Closed);
            // A cycles value of 0 runs without end.
            if (m_timing.cycles > 0 && m_cycle >= m_timing.cycles) m_quit = true;
        }
        break;
    }
}

int BoardSim::run() {
    print("{\"t\":" + std::to_string(nowMs()) + ",\"event\":\"ready\",\"device\":\"" + m_device + "\",\"link\":\"" +
          m_link + "\"}");
    while (!m_quit && !g_quit.load()) {
        runCommands();
        if (m_quit) break;
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {m_master, POLLIN, 0};
        if (m_readStdin) fds[count++] = {STDIN_FILENO, POLLIN, 0};
        // Short waits keep the machine and the script steps within a few milliseconds.
        const int ready = ::poll(fds, count, 2);
        if (ready < 0) {
            // A poll interrupted by a signal is retried, and the loop head then checks g_quit.
            if (errno == EINTR) continue;
            std::fprintf(stderr, "ioboard-sim: poll failed: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) readHost();
        // POLLHUP is also read, so the end of stdin is noticed and stdin drops out of the poll
        // set.
        if (count > 1 && (fds[1].revents & (POLLIN | POLLHUP))) readStdinLines();
        // The machine acts on the newest output word: after a pause of this process the frames
        // the monitor sent meanwhile count before the machine takes a permission.
        stepMachine();
    }
    // The link is removed on a normal exit. The destructor's later call does nothing because
    // m_link is cleared.
    removeLink();
    return 0;
}

}  // namespace iosim
