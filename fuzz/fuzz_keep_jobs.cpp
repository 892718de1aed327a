// The agent's Keep job file as the application reads it, from any bytes: whether a transfer is under way
// (before an update restarts the application) and whether the file holds work (before an older
// installation's file may replace it). A file that lists an active transfer always holds work.

#include "state/keep_state_adoption.h"
#include "state/keep_transfers.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    if (kelvane::keepJobsListActiveTransfer(text) && !kelvane::keepJobsTextHoldsWork(text)) {
        std::abort();
    }
    return 0;
}
