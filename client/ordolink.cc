#include "include/ordolink.h"

extern "C" {

ORDOLINK_API int ORDOLINK_CALL OrdovanGetStatus(const char* server_ip, int server_port) {
  (void)server_ip;
  (void)server_port;
  return -1;  // the local link comes with the terminal program's server
}

}  // extern "C"
