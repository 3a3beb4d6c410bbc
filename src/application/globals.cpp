#include "application/globals.h"

namespace varneth {

int32_t startDemo = 0;
int32_t quitRequested = 0;
int32_t captureMode = 0;

} // namespace varneth
