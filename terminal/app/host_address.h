#ifndef TERMINAL_APP_HOST_ADDRESS_H_
#define TERMINAL_APP_HOST_ADDRESS_H_

#include <string>

namespace ordovan {

// The PC's first IPv4 address that is not a loopback one, "" when there is none.
std::string FirstIpv4Address();
// What the main window shows as "접속 IP": "<address> [ 127.0.0.1 ]", or "127.0.0.1" alone
// without an address.
std::string ConnectionAddressText(const std::string& address);

}  // namespace ordovan

#endif  // TERMINAL_APP_HOST_ADDRESS_H_
