/* Ordolink: the POS client library. POS programs load it to send requests to the terminal
 * program over the local link (TCP on 127.0.0.1, SERVER_PORT, default 19011) and to
 * control it. Texts are NUL-terminated CP949. Every call is synchronous and opens and
 * closes its own connection; the library keeps no state between calls.
 *
 * Result codes of the link (the terminal program's own codes arrive as their negatives,
 * e.g. -13 for an unknown transaction code, -23 when it received nothing in time):
 *   -1     request message shorter than 12 characters, or a missing argument
 *   -1010  no connection (terminal program not running or busy with another POS)
 *   -1011  ENQ run not received          -1012  bytes received are no ENQ run
 *   -1013  request not sent              -1014  no response length within 180 s
 *   -1015  response length incomplete    -1016  response length not 1..4096
 *   -1017  response not received         -1018  malformed error response
 *   -1019  EOT run not sent              -1020  no ACK run after the second EOT run
 *   -1030  request frame longer than 4096 bytes
 *   -1031  SETPORT refused               -1032  SETPORT link failure
 *   -1040  GETSIGN failure */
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

/* Result codes of the link, as named constants. */
#define ORDOLINK_ERR_ARGUMENT (-1)          /* request shorter than 12 characters, or no argument */
#define ORDOLINK_ERR_CONNECT (-1010)        /* no connection */
#define ORDOLINK_ERR_RECV_ENQ (-1011)       /* ENQ run not received */
#define ORDOLINK_ERR_ENQ (-1012)            /* bytes received are no ENQ run */
#define ORDOLINK_ERR_SEND (-1013)           /* request not sent */
#define ORDOLINK_ERR_RECV_LENGTH (-1014)    /* no response length in time */
#define ORDOLINK_ERR_LENGTH (-1015)         /* response length incomplete */
#define ORDOLINK_ERR_LENGTH_VALUE (-1016)   /* response length not 1..4096 */
#define ORDOLINK_ERR_RECV (-1017)           /* response not received */
#define ORDOLINK_ERR_ERROR_MSG (-1018)      /* malformed error response */
#define ORDOLINK_ERR_SEND_EOT (-1019)       /* EOT run not sent */
#define ORDOLINK_ERR_RECV_ACK (-1020)       /* no ACK run after the second EOT run */
#define ORDOLINK_ERR_FRAME_TOO_LONG (-1030) /* request frame longer than 4096 bytes */
#define ORDOLINK_ERR_SETPORT_REFUSED (-1031)
#define ORDOLINK_ERR_SETPORT_LINK (-1032)
#define ORDOLINK_ERR_GETSIGN (-1040)
#define ORDOLINK_ERR_UNKNOWN_CODE (-13) /* terminal program: unknown code (or too old) */
#define ORDOLINK_ERR_NO_ANSWER (-23)    /* terminal program received nothing in time */

/* Size of the response buffers callers pass. */
#define ORDOLINK_RESPONSE_SIZE 4096

/* A transaction with explicit devices: sign pad port text ("K" for the on-screen prompts,
 * empty or "0" for the configured one) and speed, reader port text and speed. `response`
 * (ORDOLINK_RESPONSE_SIZE bytes, zeroed by the caller) receives exactly the response bytes,
 * without a terminating NUL. Returns the response length (> 0) or a negative code;
 * nothing is written to `response` then. */
ORDOLINK_API int ORDOLINK_CALL OrdovanD(const char* server_ip, int server_port,
                                        const char* sign_port, int sign_baud,
                                        const char* reader_port, int reader_baud,
                                        const char* request, char* response);
/* A transaction with the configured devices. */
ORDOLINK_API int ORDOLINK_CALL OrdovanS(const char* server_ip, int server_port, const char* request,
                                        char* response);
/* A transaction with the customer prompts on the terminal's screen (kiosk). */
ORDOLINK_API int ORDOLINK_CALL OrdovanK(const char* server_ip, int server_port, const char* request,
                                        char* response);

/* Stores the device ports in the terminal program's configuration.
 * 1 done, -1031 refused, -1032 link failed, -1030 frame too long. */
ORDOLINK_API int ORDOLINK_CALL OrdovanSetPort(const char* server_ip, int server_port,
                                              const char* sign_port, int sign_baud,
                                              const char* reader_port, int reader_baud);

/* Sign data of the last signed transaction into `out` (at least 2048 bytes). The number
 * of bytes written, -1040 failure, -1030 frame too long. */
ORDOLINK_API int ORDOLINK_CALL OrdovanGetSign(const char* server_ip, int server_port, char* out);

/* 1 ready, 0 not ready or failed, -13 terminal program too old, -1 terminal program not
 * running. */
ORDOLINK_API int ORDOLINK_CALL OrdovanGetStatus(const char* server_ip, int server_port);

/* Ends a device operation of the running terminal program (type 1 or 2, else 0). */
ORDOLINK_API void ORDOLINK_CALL OrdovanStopProcess(int type);

/* Operates the running terminal program: 1 start server, 2 stop server, 3 show settings,
 * 4 minimise, 5 quit. Ignored while it serves a transaction. */
ORDOLINK_API void ORDOLINK_CALL OrdovanOperateSystem(int type);

#ifdef __cplusplus
}
#endif

#endif /* ORDOLINK_H_ */
