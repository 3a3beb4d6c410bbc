#include "resources/log_window_channel.h"

namespace varneth {

// Placeholder until the shared-memory channel lands: no viewer is ever found.
LogWindowChannel* OpenLogWindowChannel() { return nullptr; }
void CloseLogWindowChannel(LogWindowChannel*) {}
void SendLogRecord(LogWindowChannel*, uint32_t, uint32_t, const char*) {}

} // namespace varneth
