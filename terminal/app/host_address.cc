/*
 * Finds the machine's first non-loopback IPv4 address through getifaddrs and formats it for
 * display beside the loopback address.
 */
#include "terminal/app/host_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace ordovan {

std::string FirstIpv4Address() {
  ifaddrs* list = nullptr;
  // A failed interface query is treated like having no address: the empty string.
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  // The loop ends at the first address that converts, in the order getifaddrs lists interfaces.
  for (ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (i->ifa_flags & IFF_LOOPBACK) continue;
    char text[INET_ADDRSTRLEN] = {0};
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  freeifaddrs(list);
  return found;
}

std::string ConnectionAddressText(const std::string& address) {
  if (address.empty()) return "127.0.0.1";
  return address + " [ 127.0.0.1 ]";
}

}  // namespace ordovan
