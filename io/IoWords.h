#pragma once
// The words the GUI thread and the IO thread exchange, guarded by ioLock() (service/ProcessLocks.h).
// Process-wide like the lock; tests put them back with resetIoWords().

#include <cstdint>

namespace mm {

struct IoWords {
    std::uint32_t desiredOutputs = 0;  // written by ControlPort::publishOutputs, sent by the IO thread
    std::uint32_t boardInputs = 0;     // last input word of a status frame, written by the IO thread
    std::uint32_t lastPublished = 0;   // GUI thread only: decides when ControlPort::sigIOChange fires
};

IoWords& ioWords();
void resetIoWords();

}  // namespace mm
