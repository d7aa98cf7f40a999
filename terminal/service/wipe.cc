/*
 * Forwards the service-level Wipe to the platform's secure wipe.
 */
#include "terminal/service/wipe.h"

#include "platform/wipe.h"

namespace ordovan {

void Wipe(std::string* s) { platform::SecureWipe(s); }

}  // namespace ordovan
