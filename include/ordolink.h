/* Ordolink: the POS client library. POS programs load it to send requests to the
 * terminal program over the local link. Texts are NUL-terminated CP949. */
#ifndef ORDOLINK_H_
#define ORDOLINK_H_

#if defined(_WIN32)
#define ORDOLINK_CALL __stdcall
#define ORDOLINK_API __declspec(dllexport)
#else
#define ORDOLINK_CALL
#define ORDOLINK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1 ready, 0 not ready or failed, -1 terminal program not running. */
ORDOLINK_API int ORDOLINK_CALL OrdovanGetStatus(const char* server_ip, int server_port);

#ifdef __cplusplus
}
#endif

#endif /* ORDOLINK_H_ */
