#pragma once
// The IO board as the monitor sees it, on the master side of a pseudo-terminal: it answers every
// poll with a status frame (inputs and the echo of the outputs last set), applies command 1,
// answers commands 3 and 4 with eight value frames each, and prints every frame it receives as
// one JSON line. Input changes come from commands (stdin or a script); the machine mode plays a
// moulding machine that waits for the monitor's permissions.
//
// A permission is an interlock output at its idle level (the monitor drives output 1, clamp, and
// output 2, ejector, active to prohibit); --idle tells the simulator the idle levels. The machine
// starts its first cycle once the monitor has set the outputs: a board without a monitor keeps
// its outputs off, which would read as permissions.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace iosim {

struct MachineTiming {
    int openMs = 300;        // mold opening before input 1 (mold open end) comes on
    int ejectDelayMs = 300;  // the machine's own ejector delay after the mold open end
    int ejectMs = 200;       // ejector forward and back
    int closeMs = 500;       // clamp closed before the next opening
    int permissionMs = 5000; // a permission later than this stops the machine (it keeps waiting)
    int operatorMs = 0;      // a stopped machine brings the operator after this; 0: nobody comes
    int doorMs = 300;        // how long the operator holds the safety door open
    bool freshOnly = false;  // a permission counts only once it was taken back after the mold opened
    bool semiAuto = false;   // every cycle waits for the operator's cycle start (command "start")
    int cycles = 0;          // 0: run until stopped
};

class BoardSim {
public:
    BoardSim();
    ~BoardSim();

    // Opens the pseudo-terminal pair; links linkPath (when not empty) to the terminal's device.
    bool open(const std::string& linkPath, std::string* error);
    std::string device() const { return m_device; }

    void setIdleOutputs(std::uint32_t idle) { m_idle = idle & 0x3FF; }
    void setInputs(std::uint32_t inputs);
    void enableMachine(const MachineTiming& timing);
    // Command lines to run in order ("inputs 0x005", "input 2 on", "wait 300", "send 5f 02 ...").
    void queueCommand(const std::string& line);
    void setReadStdin(bool on) { m_readStdin = on; }
    // Every received frame printed (on), or only those that change the outputs or fail their
    // checksum (off, the default: a poll every few milliseconds would fill a log without end).
    void setLogFrames(bool on) { m_logFrames = on; }

    // Runs until quit, a signal, or the machine's cycles are done; returns the exit code.
    int run();

    static void requestQuit();

private:
    std::int64_t nowMs() const;
    void print(const std::string& json);
    void readHost();
    void handleFrame(const std::uint8_t* f);
    void sendBoardFrame(int type, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2, std::uint8_t d3);
    void sendRaw(const std::vector<std::uint8_t>& bytes);
    void runCommands();
    bool runCommand(const std::string& line);
    void readStdinLines();
    void stepMachine();
    // Waits in the current phase for the permission on output bit; true once it came. Past the
    // permission time the machine stands still and the operator, when configured, opens and
    // closes the safety door now and then.
    bool waitForPermission(int bit, const char* what, std::int64_t now, std::int64_t inPhase);
    void printCycle(std::int64_t now);
    bool permission(int bit) const;
    bool active(int bit) const;
    void removeLink();

    int m_master = -1;
    int m_slave = -1;
    std::string m_device;
    std::string m_link;
    std::int64_t m_start = 0;
    std::vector<std::uint8_t> m_rx;
    std::uint32_t m_inputs = 0;
    std::uint32_t m_outputs = 0;
    std::uint32_t m_idle = 0x004;
    std::uint32_t m_valueQueries = 0;
    std::deque<std::string> m_commands;
    std::int64_t m_waitUntil = 0;
    bool m_readStdin = true;
    std::string m_stdinLine;
    bool m_quit = false;
    bool m_logFrames = false;

    bool m_hostSetOutputs = false;  // the monitor sent its first output word

    // Machine mode.
    enum class Phase { Closed, Opening, WaitEjector, Ejecting, WaitClamp };
    bool m_machine = false;
    MachineTiming m_timing;
    Phase m_phase = Phase::Closed;
    std::int64_t m_phaseStart = 0;
    std::int64_t m_openAt = 0;
    int m_cycle = 0;
    int m_startsPending = 0;  // cycle starts given in semi-automatic mode, not yet taken
    bool m_ejectorWithdrawn = false;  // prohibited at some moment after the mold opened
    bool m_clampWithdrawn = false;
    std::int64_t m_openReportedMs = -1;  // first status frame that told the monitor of the opening
    std::int64_t m_ejectorGivenMs = -1;  // when it last went from prohibited to permitted
    std::int64_t m_clampGivenMs = -1;
    bool m_ejectorInTime = false;
    std::int64_t m_ejectorMs = -1;
    bool m_waitStopped = false;   // the present wait went past the permission time
    bool m_stopped = false;       // this cycle stood still for a permission
    bool m_alarmSeen = false;     // the alarm output was active during this cycle
    int m_doors = 0;              // door openings by the operator in this cycle
    std::int64_t m_stillSince = 0;  // start of the standstill, or of the last door closing
    std::int64_t m_doorOpenedAt = -1;
};

}  // namespace iosim
