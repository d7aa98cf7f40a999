#ifndef TERMINAL_SERVICE_WIPE_H_
#define TERMINAL_SERVICE_WIPE_H_

#include <string>

namespace ordovan {

// Overwrites every byte the string owns (its whole capacity, not just its length) with a
// wipe the compiler cannot drop, then empties it. For buffers that held card data, PIN
// blocks or VAN messages.
void Wipe(std::string* s);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_WIPE_H_
