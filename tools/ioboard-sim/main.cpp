// ioboard-sim: plays the monitor's IO board on a pseudo-terminal.
//
//   ioboard-sim [--link PATH] [--inputs WORD] [--script FILE] [--no-stdin] [--frames]
//               [--machine [--cycles N] [--open-ms MS] [--eject-delay-ms MS] [--eject-ms MS] [--close-ms MS]
//                          [--permission-ms MS] [--operator-ms MS] [--door-ms MS] [--fresh-permissions]
//                          [--semi-auto] [--idle WORD]]
//
// A frame received from the monitor is printed as one JSON line
// {"t":<ms since start>,"cmd":<command>,"value":<value>,"ok":<checksum ok>} when it changes the
// outputs or fails its checksum, every frame with --frames; events (ready, inputs, outputs,
// stopped, cycle) carry an "event" field. Commands, from stdin or a script, one per line:
//   inputs 0x005 | input 2 on | input 2 off | wait 300 | outputs | send 5f 02 .. | start | quit

#include "tools/ioboard-sim/BoardSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The handler only asks the simulator to quit; run() then ends and returns the exit code.
void onSignal(int) { iosim::BoardSim::requestQuit(); }

// Prints the reason, when there is one, and the usage text; returns 2 for a bad command line and 0
// for --help.
int usage(const char* why) {
    if (why) std::fprintf(stderr, "ioboard-sim: %s\n", why);
    std::fprintf(stderr,
                 "usage: ioboard-sim [--link PATH] [--inputs WORD] [--script FILE] [--no-stdin] [--frames]\n"
                 "                   [--machine [--cycles N] [--open-ms MS] [--eject-delay-ms MS] [--eject-ms MS]\n"
                 "                              [--close-ms MS]\n"
                 "                              [--permission-ms MS] [--operator-ms MS] [--door-ms MS]\n"
                 "                              [--fresh-permissions] [--semi-auto] [--idle WORD]]\n"
                 "--frames: print every received frame (default: only frames that change the outputs)\n"
                 "--idle: the monitor's idle output levels (bit k = outInitState of output k+1), default 0x004\n"
                 "--eject-delay-ms: the machine's ejector delay after the mold open end (default 300)\n"
                 "--permission-ms: a permission later than this stops the machine; it waits on for it\n"
                 "--operator-ms: a stopped machine brings the operator, who opens the safety door for\n"
                 "               --door-ms (default 300) and closes it again; 0 (default): nobody comes\n"
                 "--fresh-permissions: the machine takes a permission only once the monitor took it back\n"
                 "               after the mold opened (a machine that waits for the permission's edge)\n"
                 "--semi-auto: every cycle waits for the operator's cycle start, the command \"start\"\n");
    return why ? 2 : 0;
}

// strtol with base 0 accepts "0x005" as hex, a leading 0 as octal, and anything else as decimal.
// Empty text or trailing characters are refused, so "300ms" fails.
bool number(const char* text, long* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!end || *end != '\0' || end == text) return false;
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    iosim::BoardSim sim;
    iosim::MachineTiming timing;
    std::string link, script;
    bool machine = false;
    bool readStdin = true;
    bool logFrames = false;
    // -1 means "not given". intValue refuses negative values, so setInputs is called only when
    // --inputs was given.
    long inputs = -1;
    // The default matches BoardSim's own idle default; the value is always passed on, whether
    // given or not.
    long idle = 0x004;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long v = 0;
        // The next argument is consumed only when it parses as a non-negative number. Otherwise
        // the option falls through to "bad argument", so "--cycles -1" ends with exit code 2.
        auto intValue = [&](long* out) {
            if (!hasValue || !number(argv[i + 1], &v) || v < 0) return false;
            *out = v;
            ++i;
            return true;
        };
        long tmp = 0;
        // --help returns at once, whatever arguments follow it.
        if (arg == "--help" || arg == "-h") return usage(nullptr);
        // An option missing its value at the end of the command line fails hasValue and is
        // reported as a bad argument.
        if (arg == "--link" && hasValue) link = argv[++i];
        else if (arg == "--script" && hasValue) script = argv[++i];
        else if (arg == "--no-stdin") readStdin = false;
        else if (arg == "--frames") logFrames = true;
        else if (arg == "--fresh-permissions") timing.freshOnly = true;
        else if (arg == "--semi-auto") timing.semiAuto = true;
        else if (arg == "--machine") machine = true;
        else if (arg == "--inputs" && intValue(&inputs)) {}
        else if (arg == "--idle" && intValue(&idle)) {}
        else if (arg == "--cycles" && intValue(&tmp)) timing.cycles = int(tmp);
        else if (arg == "--open-ms" && intValue(&tmp)) timing.openMs = int(tmp);
        else if (arg == "--eject-ms" && intValue(&tmp)) timing.ejectMs = int(tmp);
        else if (arg == "--eject-delay-ms" && intValue(&tmp)) timing.ejectDelayMs = int(tmp);
        else if (arg == "--close-ms" && intValue(&tmp)) timing.closeMs = int(tmp);
        else if (arg == "--permission-ms" && intValue(&tmp)) timing.permissionMs = int(tmp);
        else if (arg == "--operator-ms" && intValue(&tmp)) timing.operatorMs = int(tmp);
        else if (arg == "--door-ms" && intValue(&tmp)) timing.doorMs = int(tmp);
        else return usage(("bad argument: " + arg).c_str());
    }

    // INT, TERM and HUP all end run() the same way, through requestQuit.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    // With SIGPIPE ignored, a write to a closed reader fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    // The terminal is opened before any state is set; a failure exits with code 1 before any
    // script is read.
    if (!sim.open(link, &error)) {
        std::fprintf(stderr, "ioboard-sim: %s\n", error.c_str());
        return 1;
    }
    if (inputs >= 0) sim.setInputs(std::uint32_t(inputs));
    sim.setIdleOutputs(std::uint32_t(idle));
    if (!script.empty()) {
        std::ifstream in(script);
        if (!in) {
            std::fprintf(stderr, "ioboard-sim: cannot read %s\n", script.c_str());
            return 1;
        }
        // Script lines are queued in file order, before stdin reading is configured.
        for (std::string line; std::getline(in, line);) sim.queueCommand(line);
    }
    sim.setReadStdin(readStdin);
    sim.setLogFrames(logFrames);
    // Machine mode is enabled last, after the inputs and idle levels are set.
    if (machine) sim.enableMachine(timing);
    return sim.run();
}
