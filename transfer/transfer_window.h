// The progress window of a send, on the local console only: file name,
// sizes, times, throughput, efficiency, errors and a progress bar, in the
// status bar's colours. It opens at the first status call of the send,
// is updated at every later one and closes at the last, putting the screen
// and the cursor back as they were.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/machine.h"
#include "transfer/transfer_record.h"

namespace transfer {

struct TransferWindow : pc::Service {
    explicit TransferWindow(pc::Machine&) {}
    std::string transferTitle = "DownLoading";
    // The transferred count at the previous update; kept from one send to
    // the next, it tells when the bar must be redrawn empty.
    uint32_t lastShownBytes = 0;
    std::array<uint8_t, 80 * 25 * 2> savedScreen{};
    uint8_t savedX = 1, savedY = 1, savedAttr = 0x07;
};

TransferWindow& Window();

// The statusProc of a send (installed by SendFile).
void TransferWindowStatus(TransferRecord& r, bool starting, bool ending);

// The line's abort check during a send: a waiting local key is read, and
// the answer is true when it is Esc; any other key read here is dropped.
bool EscPressed();

// The values of the two time fields: the whole transfer's estimated time
// and the time still to go, in seconds, from the remaining bytes and the
// throughput so far; -1 while there is no throughput to go by.
int32_t EstimatedSeconds(uint32_t elapsedSecs, uint32_t remaining, double cps);
int32_t RemainingSeconds(uint32_t remaining, double cps);

}  // namespace transfer
