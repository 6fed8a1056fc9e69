// The serial layer's status word, CommStatus: 0 after every operation that
// succeeded, a code otherwise. A code that went through a port's error sink
// (RaisePortError) carries 10000 more than the plain code, unless the port
// has plainCodes set. The file-transfer code keeps its own codes in the
// same word.
#pragma once

#include <cstdint>

namespace comm {

enum CommCode : uint16_t {
    CommOk = 0,
    OutOfMemory = 8,
    NoFreeEntry = 2900,  // no free entry in OpenPorts, or no free interrupt entry
    OverrunError = 2901,
    ParityError = 2902,
    FramingError = 2903,
    BufferFull = 2921,   // no room for output, or received characters were lost
    BufferEmpty = 2922,  // nothing to read, or fewer characters than asked for
    TimedOut = 2923,
    Aborted = 2926,
    NoFossil = 2950,
    FossilRefusedParams = 8900,
    BadBufferSize = 8901,
    FossilBadSpeed = 8903,
    FossilBadFlow = 8904,
    NoDriver = 8905,
    NoUart = 8906,
    FossilBadParity = 8907,
    BadThresholds = 18901,
    BadSpeed = 18903,
    BadArgument = 18904,
    NotSupported = 18911,
};

// What RaisePortError adds to a plain code.
inline constexpr uint16_t Raised = 10000;

uint16_t GetCommStatus();
void SetCommStatus(uint16_t code);

}  // namespace comm
