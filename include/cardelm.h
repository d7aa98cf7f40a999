/* Cardelm: the security module's C interface.
 *
 * Every function takes NUL-terminated CP949 texts and caller-owned output buffers, and
 * returns an int: above 0 success (often a length), 0 or below a failure code. The module
 * keeps no pointer to a caller's buffer after it returns. No exception leaves an export: an
 * unexpected internal fault is logged and any int export returns KALO_ERR_INTERNAL. */
#ifndef CARDELM_H_
#define CARDELM_H_

#if defined(_WIN32)
#define KALO_CALL __stdcall
#if defined(CARDELM_BUILD)
#define KALO_API __declspec(dllexport)
#else
#define KALO_API __declspec(dllimport)
#endif
#else
#define KALO_CALL
#define KALO_API __attribute__((visibility("default")))
#endif

/* Result codes callers test, by family. -1 means what its family says. */
#define KALO_OK 1 /* done (many calls return a length instead) */
/* Any int export: an unexpected internal fault. Logged as "<export> exception: <what>";
 * nothing was left open or held. */
#define KALO_ERR_INTERNAL (-199)

/* Configuration file. */
#define KALO_ERR_SYS_TYPE (-80) /* TYPE is neither TEST nor REAL */

/* Approval interface: request checks. */
#define KALO_ERR_REQUEST (-1)          /* request too short, or no FS where one must be */
#define KALO_ERR_CPOS_HOST (-10)       /* KaloCPos: no host configured */
#define KALO_ERR_PREFIXED (-11)        /* request already carries the security prefix */
#define KALO_ERR_NO_LENGTH (-13)       /* length digits missing or zero */
#define KALO_ERR_LENGTH_MISMATCH (-14) /* length digits disagree with the request */
#define KALO_ERR_SIGN_CONVERT (-17)    /* sign data conversion failed */
#define KALO_ERR_NOT_OPENED (-18)      /* terminal not opened with the VAN host */
#define KALO_ERR_CPOS_LENGTH (-30)     /* KaloCPos: length outside 4..8191 */
#define KALO_ERR_SIGN_BASE64 (-35)     /* sign data is not valid Base64 */
#define KALO_ERR_CHIP_FIELDS (-37)     /* chip data fields malformed */
#define KALO_ERR_CHIP_MISSING (-38)    /* chip request without chip data */
#define KALO_ERR_CHIP_BASE64 (-39)     /* chip data is not valid Base64 */
#define KALO_ERR_LAYOUT (-90)          /* request layout refused */
#define KALO_ERR_REFUSED_CODE (-92)    /* transaction code not served here */
#define KALO_ERR_OPENING_FIELDS (-93)  /* opening request fields missing */
/* Approval interface: the VAN exchange. */
#define KALO_ERR_CONNECT_INCOMPLETE (-21)  /* connection to the host not completed */
#define KALO_ERR_RECV_TIMEOUT (-23)        /* host answered nothing in time */
#define KALO_ERR_CANCELLED_LOST_EOT (-40)  /* closing EOT lost; the approval was cancelled */
#define KALO_ERR_CLOSING_WITHOUT_EOT (-41) /* host closed without EOT */
#define KALO_ERR_NO_HOST (-43)             /* no VAN host configured */
#define KALO_ERR_RESPONSE_BODY (-47)       /* answer body lost or too long */
#define KALO_ERR_DECRYPT (-48)             /* answer did not decrypt */
#define KALO_ERR_UNCONFIRMED (-52)         /* closing EOT lost; the answer is returned anyway */
/* Approval interface: cancels and inquiries. */
#define KALO_ERR_FORCE_NO_GS (-131)          /* forced cancel: no GS block in the request */
#define KALO_ERR_CANCEL_DECLINED (-132)      /* the host declined the cancel */
#define KALO_ERR_CANCEL_NOT_EXCHANGED (-133) /* the cancel never reached the host */
#define KALO_ERR_NOT_CANCELLABLE (-134)      /* not approved, or a code that is not cancelled */
#define KALO_ERR_INQUIRY_TYPE (-172)         /* inquiry type neither 0 nor 1 */

/* Reader maintenance and serial devices. */
#define KALO_ERR_READER_ANSWER (-1)      /* another command or a result other than "00" */
#define KALO_ERR_PORT_NOT_SET (-101)     /* port number 0 or less */
#define KALO_ERR_PORT_OPEN (-102)        /* port did not open */
#define KALO_ERR_IC_CLASS (-103)         /* reader command without an open port */
#define KALO_ERR_IC_PARAMETER (-104)     /* bad parameter, nothing sent */
#define KALO_ERR_IC_SEND (-105)          /* frame not taken by the driver in time */
#define KALO_ERR_READ_NO_PORT (-110)     /* read without a port */
#define KALO_ERR_READ_HEADER (-111)      /* fewer than 3 header bytes */
#define KALO_ERR_READ_STX (-112)         /* first byte not STX */
#define KALO_ERR_READ_BODY (-113)        /* nothing after the header */
#define KALO_ERR_PARSE_STX (-114)        /* frame without STX */
#define KALO_ERR_PARSE_ETX (-115)        /* frame without ETX */
#define KALO_ERR_PARSE_BCC (-116)        /* check byte wrong */
#define KALO_ERR_INTEGRITY_RESULT (-152) /* integrity answer result not "00" */
#define KALO_ERR_INTEGRITY_CODE (-153)   /* answer is not an integrity answer */
#define KALO_ERR_READER_NOT_RUNNING (-160)
#define KALO_ERR_READER_BUSY (-161)  /* another call holds the reader */
#define KALO_ERR_SIGNPAD_BUSY (-162) /* another call holds the sign pad */

/* Sign files (KaloGetSignFromImage, KaloGetSignFromData, KaloGetBmpFileFromSign,
 * KaloGetSignData). */
#define KALO_SIGN_TEXT_MAX 4096    /* size of the out buffer of the sign file exports */
#define KALO_SIGN_IMAGE_BYTES 1024 /* KaloGetSignData: 64 rows of 16 bytes */
#define KALO_ERR_SIGN_OPEN (-96)   /* file cannot be opened or written */
#define KALO_ERR_SIGN_EMPTY (-97)  /* empty file or no data */
#define KALO_ERR_SIGN_SHORT (-98)  /* too short for a 128 by 64 image */
#define KALO_ERR_SIGN_IMAGE (-99)  /* not a 1-bit 128 by 64 BMP, or undecodable sign data */

/* Sign pad, PIN pad and signature capture. */
#define KALO_ERR_PAD_NO_ANSWER (-76)     /* the pad answered nothing */
#define KALO_ERR_PAD_REFUSED (-78)       /* the pad answered NAK or ESC */
#define KALO_ERR_SIGN_PORT_NOT_SET (-81) /* SIGN_PORT below 1 */
#define KALO_ERR_PAD_READ (-83)          /* read error on the pad port */
#define KALO_ERR_PAD_CANCELLED (-84)     /* the operator cancelled (or the stop command) */
#define KALO_ERR_PAD_ENTRY_TIMEOUT (-85) /* on-screen signature or pad entry timed out */
#define KALO_ERR_PAD_OPEN (-86)          /* the pad port did not open */
#define KALO_ERR_PAD_HANDSHAKE (-87)     /* the pad did not answer its presence handshake */
#define KALO_ERR_PAD_SEND (-88)          /* the command was not sent */
#define KALO_ERR_PAD_TIMEOUT (-89)       /* the pad timed out or gave up */
#define KALO_ERR_PAD_WRONG_ANSWER (-100) /* the pad answered another command */
#define KALO_ERR_PAD_PARSE_STX (-167)    /* pad answer without STX */
#define KALO_ERR_PAD_PARSE_ETX (-168)    /* pad answer without ETX where its length says */
#define KALO_ERR_PAD_PARSE_BCC (-169)    /* pad answer's check byte wrong */

/* PIN and number entry (the pad's codes are above): the on-screen keypad. */
#define KALO_ERR_KEYPAD_CANCELLED (-4) /* keypad cancelled, timed out, or no screen */
#define KALO_ERR_KEYPAD_NO_INPUT (-95) /* keypad PIN without input text */

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration file access. KaloGetFlag copies the value of [section] key into `out`
 * (at most size - 1 characters; an empty text when missing) and returns 1. KaloSetFlag
 * writes the value and returns 1. Both create the configuration file with its defaults
 * when it is missing. */
KALO_API int KALO_CALL KaloGetFlag(const char* section, const char* key, char* out, int size);
KALO_API int KALO_CALL KaloSetFlag(const char* section, const char* key, const char* value);
/* Several values of [section] of the configuration file at one look at it: out[i] gets the
 * value of keys[i] as KaloGetFlag would copy it into a buffer of `size` bytes. At most 64
 * keys. Returns 1, or 0 when an argument is missing or out of range; the given buffers then
 * hold an empty text wherever `count` and `size` are valid. */
KALO_API int KALO_CALL KaloGetFlags(const char* section, int count, const char* const* keys,
                                    char* const* out, int size);

/* The same on any INI file given by `path`, optionally protected (encrypted, then stored as
 * Base64 text). KaloSetFlagEx writes `length` bytes of `value` (any bytes when `protect` is
 * not 0 and `length` > 0; otherwise the text of `value`) and returns 1, or 0 when the file
 * cannot be written. KaloGetFlagEx with `protect` 0 copies the text like KaloGetFlag and
 * returns 1; with `protect` not 0 it returns the length of the value it decrypted into `out`
 * (NUL-terminated when there is room), or 0 when nothing is stored, the text does not
 * decrypt, or the value is longer than `size`. */
KALO_API int KALO_CALL KaloGetFlagEx(const char* section, const char* key, char* out, int size,
                                     const char* path, int protect);
KALO_API int KALO_CALL KaloSetFlagEx(const char* section, const char* key, const char* value,
                                     int length, const char* path, int protect);
/* Several values of one section in one replacement of the file, so that a crash leaves all of
 * them or none: keys[i] gets values[i] as KaloSetFlagEx would write it with lengths[i] and
 * protect[i]. At most 64 values. Returns 1, or 0 when the file cannot be written or an
 * argument is missing. */
KALO_API int KALO_CALL KaloSetFlagsEx(const char* section, int count, const char* const* keys,
                                      const char* const* values, const int* lengths,
                                      const int* protect, const char* path);

/* Reader maintenance. Reader index 1 is the main IC reader (READER_PORT), 2 the second
 * (READER_PORT2); the KaloRf forms drive the contactless reader on the sign-pad port.
 * Results: 1 (32 for the authentication information), -1 when the reader answered with
 * another command or a result other than "00", -101 port not configured, -102 port did
 * not open, -103/-105/-110..-116 command, write, read and parse failures, -161 reader busy,
 * -199 an unexpected internal fault. Integrity adds -152 (result not "00") and -153
 * (answer not an integrity answer).
 *
 * Status outputs receive the reader's field without a terminator, at most 16 bytes: pass
 * zeroed buffers of 17 bytes. extStatus receives 83 characters and a terminator (84).
 * Integrity `result` receives up to 512 bytes without a terminator. authInfo receives 32
 * characters and a terminator (33); `extra` the reader's module ID like a status output. */
KALO_API int KALO_CALL KaloIcReaderInit(void);
KALO_API int KALO_CALL KaloIcReaderInitEx(const char* mediaType);
KALO_API int KALO_CALL KaloIcReaderSetTime(void);
KALO_API int KALO_CALL KaloIcReaderSetTimeIdx(int readerIdx);
KALO_API int KALO_CALL KaloIcReaderStatus(char* hwState, char* status1, char* status2,
                                          char* readerName, char* readerVersion, char* moduleId);
KALO_API int KALO_CALL KaloIcReaderStatusEx(char* hwState, char* status1, char* status2,
                                            char* readerName, char* readerVersion, char* moduleId,
                                            char* extStatus);
KALO_API int KALO_CALL KaloIcReaderStatusIdx(int readerIdx, char* hwState, char* status1,
                                             char* status2, char* readerName, char* readerVersion,
                                             char* moduleId);
KALO_API int KALO_CALL KaloIcReaderStatusIdxEx(int readerIdx, char* hwState, char* status1,
                                               char* status2, char* readerName, char* readerVersion,
                                               char* moduleId, char* extStatus);
KALO_API int KALO_CALL KaloIcReaderIntegrity(char* result);
KALO_API int KALO_CALL KaloIcReaderIntegrityIdx(int readerIdx, char* result);
KALO_API int KALO_CALL KaloIcReaderGetAuthInfo(const char* posId, const char* posVersion,
                                               char* authInfo, char* extra);
KALO_API int KALO_CALL KaloIcReaderGetAuthInfoIdx(int readerIdx, const char* posId,
                                                  const char* posVersion, char* authInfo,
                                                  char* extra);
KALO_API int KALO_CALL KaloIcReaderSettingDevice(const char* settingType, const char* settingValue);
KALO_API int KALO_CALL KaloIcReaderSettingDevice_2nd(const char* settingType,
                                                     const char* settingValue);
KALO_API int KALO_CALL KaloRfReaderInit(void);
KALO_API int KALO_CALL KaloRfReaderInitEx(const char* mediaType);
KALO_API int KALO_CALL KaloRfReaderSetTime(void);
KALO_API int KALO_CALL KaloRfReaderStatus(char* hwState, char* status1, char* status2,
                                          char* readerName, char* readerVersion, char* moduleId);
KALO_API int KALO_CALL KaloRfReaderIntegrity(char* result);
KALO_API int KALO_CALL KaloRfReaderGetAuthInfo(const char* posId, const char* posVersion,
                                               char* authInfo, char* extra);

/* Approval interface. Response buffers hold 8192 bytes; the answer is NUL-terminated when it is
 * shorter. Results: the answer's length, or a negative code (-40: the host's closing EOT was
 * lost and the approval was cancelled at once; -52: the closing EOT was lost and the answer is
 * returned anyway).
 * Cardelm: the request as it stands, to the configured VAN host.
 * CardelmHost: the same to `host`:`port`, with the log on and without loading the settings.
 * KaloIcPos: completes a card request with the chip data (Base64), sign data (Base64),
 *   extra data and authentication data (at most 48 characters) before sending it.
 * KaloReversal: cancels the earlier approval; 1 cancelled, -132 declined, -133 not exchanged,
 *   -134 not approved or not cancellable.
 * KaloInquiry: type 0 (credit, 55-character record) or 1 (cash, 53), or -172.
 * KaloIcForceCancelApproval: cancels a chip approval the card refused; 1 or -131/-133.
 * KaloCPos: a further message family, sent without checks to KALO_IP/KALO_PORT.
 * FNAISCRDVAN: mode "T"/"R" (test or live VAN_IP/VAN_PORT pair), direct exchange with the
 *   timeout (1..60 s); -1 with the code in `result_code` (4 characters, "0000" on success). */
KALO_API int KALO_CALL Cardelm(const char* request, int length, char* response);
KALO_API int KALO_CALL CardelmHost(const char* host, int port, const char* request, int length,
                                   char* response);
KALO_API int KALO_CALL KaloIcPos(const char* request, int length, const char* sign_data,
                                 const char* chip_data, const char* extra_data,
                                 const char* auth_data, char* response);
/* KaloIcPosKeep: KaloIcPos, and before the module acknowledges the host's answer it hands that
 *   answer (as the response buffer would hold it) to `keep` with `context`, on the calling
 *   thread. A caller that must never lose an approval makes it durable there: the host counts
 *   the exchange as done once it has the acknowledgement. `keep` may be NULL (then it is
 *   KaloIcPos). The module's own cancel of a lost closing EOT is not handed over. */
typedef void(KALO_CALL* KaloAnswerKeeper)(const char* answer, int length, void* context);
KALO_API int KALO_CALL KaloIcPosKeep(const char* request, int length, const char* sign_data,
                                     const char* chip_data, const char* extra_data,
                                     const char* auth_data, char* response, KaloAnswerKeeper keep,
                                     void* context);
KALO_API int KALO_CALL KaloReversal(const char* request, const char* earlier_response,
                                    const char* auth_data, char* response);
KALO_API int KALO_CALL KaloInquiry(int type, const char* terminal_id, const char* approval_date,
                                   const char* approval_number, const char* business_number,
                                   const char* extra_amount, char* result);
KALO_API int KALO_CALL KaloIcForceCancelApproval(const char* request, int length,
                                                 const char* auth_data,
                                                 const char* earlier_response);
KALO_API int KALO_CALL KaloCPos(const char* request, int length, char* response);
KALO_API int KALO_CALL FNAISCRDVAN(const char* mode, const char* request, char* response,
                                   char* result_code, int timeout_s);

/* The waiting message on the POS screen: one window at a time. KaloMessageSetMsg without a
 * shown window does nothing. */
KALO_API void KALO_CALL KaloMessageShow(const char* text);
KALO_API void KALO_CALL KaloMessageSetMsg(const char* text);
KALO_API void KALO_CALL KaloMessageClose(void);

/* EMV consumer-presented QR codes.
 * KaloQrIsCmp: 1 when `qrData` is the Base64 text of a consumer-presented payload (it starts
 *   with "hQVDUFY"), 0 otherwise.
 * KaloQrCardInfo: turns the payload into a card-information record for a chip payment.
 *   `out` holds at least 1581 bytes and receives the record without a terminator: "00", the
 *   brand code (1), the track 2 text (512), the chip-data block as Base64 (512), the masked
 *   card number (37), the service code field (5), membership and coupon data (512). Results:
 *   1581; 1580 when the decoded result is not "00" (the result, then blanks); -190 no usable
 *   application (not a consumer-presented payload, no UPI or BC application); -191 the
 *   customer cancelled the application choice (or no screen could ask); -192 the chosen
 *   application's data could not be made (mandatory data missing, a repeated tag, an amount
 *   outside 0..999999999). With several applications the customer chooses on the customer
 *   display. */
#define KALO_ERR_QR_NO_APP (-190)
#define KALO_ERR_QR_CANCELLED (-191)
#define KALO_ERR_QR_APP_DATA (-192)
KALO_API int KALO_CALL KaloQrIsCmp(const char* qrData);
KALO_API int KALO_CALL KaloQrCardInfo(const char* qrData, const char* trmlId, int amount,
                                      char* out);

/* Sign files. The signature is a 128 by 64 monochrome image; its sign data is the text the
 * sign exports return and the approval request carries. Text outputs are NUL-terminated in a
 * buffer of KALO_SIGN_TEXT_MAX bytes.
 * KaloGetSignFromImage: BMP file to sign data; the text length or -96 (cannot open), -97
 *   (empty), -98 (too short), -99 (not a 1-bit 128 by 64 BMP).
 * KaloGetSignFromData: `length` 1086 = a BMP file image, 1024 = its pixel rows; else -98,
 *   a bad header -99.
 * KaloGetBmpFileFromSign: sign data to a BMP file; 1 once the whole file is written, -99
 *   when the data does not decode (no file written), -97 no data, -96 the file could not be
 *   written (nothing partial left).
 * KaloGetSignPath: the BMP path the sign exports use ("" folder = the module's folder, ""
 *   name = "kalosign.bmp") and its length.
 * KaloGetSignData: that BMP's pixels in row order (top row first, 16 bytes a row, ink = 1)
 *   into KALO_SIGN_IMAGE_BYTES bytes: 1024, 0 when there is no image, -99 not a sign BMP. */
KALO_API int KALO_CALL KaloGetSignFromImage(const char* bmp_path, char* out);
KALO_API int KALO_CALL KaloGetSignFromData(const char* data, int length, char* out);
KALO_API int KALO_CALL KaloGetBmpFileFromSign(const char* sign_data, int length,
                                              const char* bmp_path);
KALO_API int KALO_CALL KaloGetSignPath(const char* folder, const char* name, char* out);
KALO_API int KALO_CALL KaloGetSignData(const char* folder, const char* name, char* out);

/* Sign pad and signature capture. Sign data texts are Base64 (at most 5464 characters);
 * pass an `out` of 8192 bytes: it receives the text and a NUL. Each signature is also
 * written as a 1086-byte BMP to folder/file ("" folder: the module's folder; "" file:
 * kalosign.bmp).
 * KaloGetSign: the pad shows "<amount>원 거래"; KaloGetSignEx: four lines of at most 16
 *   bytes. Both show the live signature in the signature window; results: the text length,
 *   or -162 busy, -81 no SIGN_PORT, -86/-87 pad not found, -88 not sent, -78 refused,
 *   -83 read error, -84 cancelled, -89 timed out or gave up, -167..-169 malformed frame.
 * KaloGetKioskSign: the customer signs on the screen; -84 cancelled or no screen, -85 timed
 *   out or too few points.
 * KaloGetSignPadInfo: `out` receives the pad's 121 identity bytes (no NUL); 121, -76 no
 *   answer, -100 another answer.
 * KaloGetSignPadDcc: `out` receives the customer's choice byte and a NUL; 1, a read code
 *   (-1..-4) when nothing came back within `seconds` + 3 s, -100 another answer.
 * KaloSignPadShowMsg: four lines for `seconds` (1..99); 1 when sent. */
KALO_API int KALO_CALL KaloGetSign(int amount, const char* folder, const char* file, char* out);
KALO_API int KALO_CALL KaloGetSignEx(const char* line1, const char* line2, const char* line3,
                                     const char* line4, const char* folder, const char* file,
                                     char* out);
KALO_API int KALO_CALL KaloGetKioskSign(const char* folder, const char* file, char* out);
KALO_API int KALO_CALL KaloGetSignPadInfo(char* out);
KALO_API int KALO_CALL KaloGetSignPadDcc(const char* line1, const char* line2, const char* line3,
                                         const char* amount1, const char* amount2, int seconds,
                                         char* out);
KALO_API int KALO_CALL KaloSignPadShowMsg(const char* line1, const char* line2, const char* line3,
                                          const char* line4, int seconds);

/* PIN and number entry on the sign pad and on the on-screen keypad.
 * PIN forms: 16 and the PIN block (16 upper-case hexadecimal characters, no terminator: pass
 * a zeroed 17-byte buffer), bound to `input` (the card number). Number forms: the count of
 * digits and the digits (no terminator: pass a zeroed buffer of maxLen + 1 bytes; at most 16
 * digits). maxLen is brought into 1..16; every entry needs at least one digit. The pad's
 * message is cut to 16 bytes. Failures: -4 keypad cancelled or timed out (or no screen), -78
 * pad refused, -81 SIGN_PORT not set, -83 pad read error, -84 cancelled (window or
 * KaloStopProcess) or too few digits, -85 nobody answered on the pad in time, -86/-87 pad
 * port or handshake, -88 start command not sent, -89 pad gave up, -95 keypad PIN without
 * input text, -162 pad busy, -168/-169 pad answer cut short or spoilt, -80 settings. */
KALO_API int KALO_CALL KaloGetPin(const char* input, char* out);
KALO_API int KALO_CALL KaloGetPinEx(const char* input, int maxLen, char* out);
KALO_API int KALO_CALL KaloGetMsg(int maskingType, const char* message, char* out);
KALO_API int KALO_CALL KaloGetMsg2(int maskingType, int maxLen, const char* message, char* out);
KALO_API int KALO_CALL KaloGetMsgEx(int maskingType, int maxLen, const char* message, char* out);
KALO_API int KALO_CALL KaloGetKioskPin(const char* input, char* out);
KALO_API int KALO_CALL KaloGetKioskPinEx(const char* input, int maxLen, char* out);
KALO_API int KALO_CALL KaloGetKioskPinExTitle(const char* title, const char* input, int maxLen,
                                              char* out);
KALO_API int KALO_CALL KaloGetKioskPinExNew(const char* title, const char* message,
                                            const char* input, int maxLen, char* out);
KALO_API int KALO_CALL KaloGetKioskMsg(char* out);
KALO_API int KALO_CALL KaloGetKioskMsgEx(int maxLen, char* out);
KALO_API int KALO_CALL KaloGetKioskMsgExTitle(const char* title, int maxLen, char* out);
KALO_API int KALO_CALL KaloGetKioskMsgExNew(const char* title, const char* message, int maxLen,
                                            char* out);

/* Process control. KaloStopProcess, from another thread than a blocked device call: type 0
 * everything, 1 the readers, 2 the sign pad. The running operation ends with its cancel code
 * and closes its port; ports still open after 3 s are closed by force. 1 when done, 0 for
 * another type when nothing is open.
 * KaloDongleLogon: the reader log-on exchange on the sign-pad port (KaloDongleLogonIcIdx: on
 * reader 1's or 2's port). 96 and the answer record (plus a terminator: 97 bytes), -76 no
 * answer, -100 wrong answer, -101 port not set, -162 pad busy.
 * KaloCustomerQuestion: up to four buttons on the pad; the chosen button, 0 for none or a
 * time-out, or a negative code as the pad entry. */
KALO_API int KALO_CALL KaloStopProcess(int type);
KALO_API int KALO_CALL KaloDongleLogon(const char* command, const char* businessNumber,
                                       const char* terminalId, const char* filler, char* out);
KALO_API int KALO_CALL KaloDongleLogonIcIdx(int readerIdx, const char* command,
                                            const char* businessNumber, const char* terminalId,
                                            const char* filler, char* out);
KALO_API int KALO_CALL KaloCustomerQuestion(int btnCnt, int serviceType, const char* titleMsg1,
                                            const char* titleMsg2, const char* btnMsg1,
                                            const char* btnMsg2, const char* btnMsg3,
                                            const char* btnMsg4, int timeout, int isBeep,
                                            const char* etcData);

/* Card events and reader utilities.
 * KaloRegIcCallback (…Ex: extended event data; …_2nd: the second reader): resets the idle
 * reader and listens for about 12 seconds on a thread of the module; the first card event is
 * delivered once as (event, data) on that thread: 549 ("EN02" block 512 + masked number 37),
 * 1066 (the 549 + 5 + 512), 1200 (additional data), 1 nothing to deliver, 2 chip card swiped,
 * 3/4 read again with media 5/9, 5 fallback, 6 read kind 8, 255 follow-up not written, -1 port
 * not reopened. The data is valid during the call only. Returns 1, -101 port not set, -102
 * reader did not open, -161 reader busy with another operation, -4441 no callback, -4442 a
 * listener still winding down. A new registration replaces the previous listener; a card-info
 * call, PIN entry and KaloStopProcess stop it. KaloUnRegIcCallback: the callback is not called
 * once it returns; 1 when the listener ended within 2 s, else 0.
 * KaloIcReaderIcRecall: S2 on the listening reader; 1, -159 transaction type not one digit,
 * -160 no listener, -103, -105.
 * KaloIcReaderCardEncrypt: 551 and "00" + "EN02" block (512) + the card text starred after six
 * (37), plus a terminator (552 bytes); -1 other answer, -104 card text empty, over 512 or with
 * control bytes.
 * KaloIcReaderCardEventStatus: 1 card event within the wait (5..999 s), 0 none, negative.
 * KaloIcReaderCardIssuer (68 + terminator) / …Ex, …Idx (1092 + terminator): data is four
 * FS-separated parts (-121 otherwise); "00" and spaces when the reader gave nothing.
 * KaloRfReaderCardIssuer / …Ex: the same check on the RF reader (the sign-pad port).
 * KaloIcReaderCardExhaust: 29 (+ terminator), KaloIcReaderCardExhaustSetTime: 12 (+
 * terminator); -1 for another answer. Common codes: -101, -102, -104, -105, -110..-116, -161. */
#define KALO_ERR_ISSUER_DATA (-121)
#define KALO_ERR_RECALL_TRAN (-159)
#define KALO_ERR_NO_CALLBACK (-4441)
#define KALO_ERR_LISTENER_RUNNING (-4442)
typedef void(KALO_CALL* KaloIcCallback)(int event, const char* data);
KALO_API int KALO_CALL KaloRegIcCallback(KaloIcCallback callback);
KALO_API int KALO_CALL KaloRegIcCallbackEx(KaloIcCallback callback);
KALO_API int KALO_CALL KaloRegIcCallback_2nd(KaloIcCallback callback);
KALO_API int KALO_CALL KaloRegIcCallbackEx_2nd(KaloIcCallback callback);
KALO_API int KALO_CALL KaloUnRegIcCallback(void);
KALO_API int KALO_CALL KaloUnRegIcCallback_2nd(void);
KALO_API int KALO_CALL KaloIcReaderIcRecall(int tranType, int mediaType);
KALO_API int KALO_CALL KaloIcReaderIcRecall_2nd(int tranType, int mediaType);
KALO_API int KALO_CALL KaloIcReaderCardEncrypt(const char* cardData, char* out);
KALO_API int KALO_CALL KaloIcReaderCardEventStatus(int waitTime);
KALO_API int KALO_CALL KaloIcReaderCardIssuer(const char* data, char* out);
KALO_API int KALO_CALL KaloIcReaderCardIssuerEx(const char* field1, const char* data,
                                                const char* field6, char* out);
KALO_API int KALO_CALL KaloIcReaderCardIssuerIdx(int readerIdx, const char* field1,
                                                 const char* data, const char* field6, char* out);
KALO_API int KALO_CALL KaloRfReaderCardIssuer(const char* data, char* out);
KALO_API int KALO_CALL KaloRfReaderCardIssuerEx(const char* field1, const char* data,
                                                const char* field6, char* out);
KALO_API int KALO_CALL KaloIcReaderCardExhaust(int tranType, int mediaType,
                                               const char* maintainType, const char* backFeeding,
                                               const char* etcData, char* out);
KALO_API int KALO_CALL KaloIcReaderCardExhaustSetTime(int tranType, int mediaType, int mSecTime,
                                                      const char* mSetValue, const char* etcData,
                                                      char* out);

/* IC card reading. The card answer record is 1584 characters (1588 with the reader index
 * of the Idx, IdxEx and Se forms, 2788 with the extended block of the Se forms) plus a
 * terminator; an output buffer of 8192 bytes is always enough. Results: the record length,
 * 0 when a fallback was needed with automatic fallback off (KaloIcReaderIcInfo), or a
 * negative code (-118 cancelled, -119 time-out, -143 .. -149 reader error codes X1 .. X7,
 * -154/-155 fallback time-out, -161 reader busy, ...). tranType 99 reads a smartphone.
 * The _RegCallback forms return 1 when the background reading started; the callback is
 * called once, on the module's own thread, with the result and the record.
 * KaloIcReaderCardInfo_UnRegCallback forgets the callback, cancels a running reading and
 * returns 1 if it ended within the wait. */
#define KALO_ERR_CARD_CANCELLED (-118)
#define KALO_ERR_CARD_TIMEOUT (-119)
#define KALO_ERR_CARD_REMOVED (-143)
#define KALO_ERR_CARD_FALLBACK_TIMEOUT (-154)
#define KALO_ERR_CARD_FALLBACK_DISABLED (-155)
typedef void(KALO_CALL* KaloCardInfoCallback)(int result, const char* record);
KALO_API int KALO_CALL KaloIcReaderCardInfo(int tranType, const char* trmlId, int amount,
                                            char* out);
KALO_API int KALO_CALL KaloIcReaderCardInfoEx(int tranType, int mediaType, const char* trmlId,
                                              int amount, char* out);
KALO_API int KALO_CALL KaloIcReaderCardInfoIdx(int tranType, const char* trmlId, int amount,
                                               char* out);
KALO_API int KALO_CALL KaloIcReaderCardInfoIdxEx(int tranType, int mediaType, const char* trmlId,
                                                 int amount, char* out);
KALO_API int KALO_CALL KaloIcReaderCardInfoSe(int tranType, int mediaType, const char* trmlId,
                                              int amount, char* out);
KALO_API int KALO_CALL KaloIcReaderCardInfo_RegCallback(int tranType, const char* trmlId,
                                                        int amount, int input_timeout,
                                                        KaloCardInfoCallback callback);
KALO_API int KALO_CALL KaloIcReaderCardInfoEx_RegCallback(int tranType, int mediaType,
                                                          const char* trmlId, int amount,
                                                          int input_timeout,
                                                          KaloCardInfoCallback callback);
KALO_API int KALO_CALL KaloIcReaderCardInfoIdx_RegCallback(int tranType, const char* trmlId,
                                                           int amount, int input_timeout,
                                                           KaloCardInfoCallback callback);
KALO_API int KALO_CALL KaloIcReaderCardInfoIdxEx_RegCallback(int tranType, int mediaType,
                                                             const char* trmlId, int amount,
                                                             int input_timeout,
                                                             KaloCardInfoCallback callback);
KALO_API int KALO_CALL KaloIcReaderCardInfoSe_RegCallback(int tranType, int mediaType,
                                                          const char* trmlId, int amount,
                                                          int input_timeout,
                                                          KaloCardInfoCallback callback);
KALO_API int KALO_CALL KaloIcReaderCardInfo_UnRegCallback(void);
/* One reader only (KaloIcReaderIcInfo the main reader, _2nd the second), chip transaction
 * started at once, errors close at once; the record without the index. */
KALO_API int KALO_CALL KaloIcReaderIcInfo(int isAutoFallback, int tranType, int mediaType,
                                          const char* trmlId, int amount, char* out);
KALO_API int KALO_CALL KaloIcReaderIcInfo_2nd(int isAutoFallback, int tranType, int mediaType,
                                              const char* trmlId, int amount, char* out);

/* Cash IC cards and the issuer check.
 * KaloIcCashReaderCardInfo: reads a cash IC (bank) card through the IC readers: the card PIN,
 *   the account choice when the card holds several, the account password (on the sign pad
 *   when SIGN_PORT is set and the pad is free, else on the screen). A terminal ID of ten
 *   characters (trailing blanks ignored) first asks the VAN host for the field the card
 *   needs (pre-inquiry). `out` holds at least 184 bytes and receives, without terminator:
 *   "00", bank code (3), account (16), holder (30), encrypted block (132), "Y"/"N" (a host
 *   field was obtained). Results: 184, or -101 port not set, -102 no reader, -118
 *   cancelled, -119 no card in time, -120 read error, -149 reader error, -151 malformed
 *   answer, -156 wrong PIN or password, -161 busy, -4343 pre-inquiry failed, -4344
 *   pre-inquiry declined, or the PIN entry's code.
 * KaloCheckIcCardIssuer(Idx): hands the issuer's answer of an earlier chip approval ("IA" ->
 *   "IB") or cancel ("IC" -> "ID") to the card in reader 1 (or readerIdx 1/2). 1 done; -122
 *   request or response empty, -123 no authentication data, -124 response length digits
 *   wrong, -125 not an IA/IB or IC/ID pair, -126 response not secured, -127 not approved,
 *   -128 no GS or no issuer data, -129 the card refused (an approval is then cancelled;
 *   -129 when that failed too), -130 the card refused and the approval was cancelled. */
#define KALO_ERR_CASH_CANCELLED (-118)
#define KALO_ERR_CASH_NO_CARD (-119)
#define KALO_ERR_CASH_READ_ERROR (-120)
#define KALO_ERR_CASH_READER_ANSWER (-149)
#define KALO_ERR_CASH_BAD_ANSWER (-151)
#define KALO_ERR_CASH_WRONG_PIN (-156)
#define KALO_ERR_CASH_PREINQUIRY (-4343)
#define KALO_ERR_CASH_PREINQUIRY_DECLINED (-4344)
#define KALO_ERR_ISSUER_EMPTY (-122)
#define KALO_ERR_ISSUER_NO_AUTH (-123)
#define KALO_ERR_ISSUER_LENGTH (-124)
#define KALO_ERR_ISSUER_PAIR (-125)
#define KALO_ERR_ISSUER_NOT_SECURED (-126)
#define KALO_ERR_ISSUER_NOT_APPROVED (-127)
#define KALO_ERR_ISSUER_NO_DATA (-128)
#define KALO_ERR_ISSUER_CARD_REFUSED (-129)
#define KALO_ERR_ISSUER_CANCELLED (-130)
KALO_API int KALO_CALL KaloIcCashReaderCardInfo(int tranType, const char* trmlId, char* out);
KALO_API int KALO_CALL KaloCheckIcCardIssuer(const char* request, int length, const char* auth_data,
                                             const char* response);
KALO_API int KALO_CALL KaloCheckIcCardIssuerIdx(int readerIdx, const char* request, int length,
                                                const char* auth_data, const char* response);

/* Contactless cards (the RF reader inside the sign-pad device). Every call but
 * KaloRfCheckUse holds the sign pad for its duration (KALO_ERR_SIGNPAD_BUSY while another
 * sign-pad or RF call runs); KaloStopProcess and the customer's cancel end a card wait.
 * A reader status byte v comes back as KALO_ERR_RF_STATUS_BASE - v. */
#define KALO_ERR_RF_DEVICE (-77)      /* the reader reported a device fault */
#define KALO_ERR_RF_NAK (-78)         /* the reader refused the command */
#define KALO_ERR_RF_NO_PORT (-79)     /* the port went away while waiting */
#define KALO_ERR_RF_NOT_STARTED (-82) /* port, handshake, mode or a refused argument */
#define KALO_ERR_RF_READ (-83)        /* port read error while waiting */
#define KALO_ERR_RF_CANCELLED (-84)   /* the customer, or KaloStopProcess */
#define KALO_ERR_RF_TIMEOUT (-85)     /* no card within RF_TIMEOUT */
#define KALO_ERR_RF_GIVE_UP (-89)     /* the reader gave up */
#define KALO_ERR_RF_CARD_KIND (-200)  /* a card kind the call does not take, or short data */
#define KALO_ERR_RF_NO_STX (-214)
#define KALO_ERR_RF_NO_ETX (-215)
#define KALO_ERR_RF_STATUS_BASE (-2000)
KALO_API int KALO_CALL KaloRfPrepaidCardInfo(char* out);
KALO_API int KALO_CALL KaloRfCommonCardInfo(const char* samType, char* out);
KALO_API int KALO_CALL KaloRfCommonCardInfoEx(const char* samType, const char* isBeep, char* out);
KALO_API int KALO_CALL KaloRfGetSamId(const char* samType, char* out);
/* out: 1668 bytes (KaloRfCreditCardInfo) or 2692 (the other forms). */
KALO_API int KALO_CALL KaloRfCreditCardInfo(const char* terminalNo, const char* cardType,
                                            const char* amount, const char* msg1, const char* msg2,
                                            const char* msg3, char* out);
KALO_API int KALO_CALL KaloRfCreditCardInfoEx(const char* terminalNo, const char* cardType,
                                              const char* amount, const char* msg1,
                                              const char* msg2, const char* msg3, char* out);
KALO_API int KALO_CALL KaloRfCreditCardInfoNt(const char* terminalNo, const char* cardType,
                                              const char* amount, const char* msg1,
                                              const char* msg2, const char* msg3, char* out);
KALO_API int KALO_CALL KaloRfCreditCardInfoSe(int port, const char* speed, const char* terminalNo,
                                              const char* cardType, const char* amount,
                                              const char* msg1, const char* msg2, const char* msg3,
                                              char* out);
KALO_API int KALO_CALL KaloRfCreditCardInfoIdx(int readerIdx, const char* terminalNo,
                                               const char* cardType, const char* amount,
                                               const char* msg1, const char* msg2, const char* msg3,
                                               char* out);
KALO_API int KALO_CALL KaloRfEmployeeCardInfo(char* out);
/* out: 72 bytes; bytes 1, 18, 35 and 52 are left as the caller had them. */
KALO_API int KALO_CALL KaloRfEmployeeStoreCardInfo(const char* data, char* out);
KALO_API int KALO_CALL KaloRfEtcCardInfo(const char* terminalNo, const char* samType,
                                         const char* amount, const char* msg1, const char* msg2,
                                         const char* msg3, char* out);
/* The stored opening record of "T1", "T2", "E1", "E2" or "Y…", decoded; -1 for another type. */
KALO_API int KALO_CALL KaloRfCheckUse(const char* recordType, char* out);
KALO_API int KALO_CALL KaloRfGetTranCount(const char* samType, int* count);
KALO_API int KALO_CALL KaloRfGetLastTran(const char* samType, char* out);
KALO_API int KALO_CALL KaloRfGetTranIndex(const char* samType, int tranIndex, char* out);
KALO_API int KALO_CALL KaloRfGetTranOrder(const char* samType, int tranIndex, char* out);
KALO_API int KALO_CALL KaloRfDeleteTran(const char* samType);

/* The transit SAM with the VAN host. KaloRfStart: 1 started, 2 already started (out: 57
 * characters); KaloRfDownOperatingData: 1 loaded, 2 already loaded today, 0 the SAM wanted
 * more (out: 47); KaloRfPayonOpen: 1 opened with the reader's ID, 2 newly opened, 3 already
 * open. */
#define KALO_ERR_RF_SAM_TYPE (-227)
KALO_API int KALO_CALL KaloRfStart(const char* terminalNo, const char* bizName, const char* docSeq,
                                   const char* samType, char* out);
KALO_API int KALO_CALL KaloRfDownOperatingData(const char* terminalNo, const char* bizName,
                                               const char* docSeq, const char* samType, char* out);
KALO_API int KALO_CALL KaloRfPayonOpen(const char* terminalNo, const char* bizName,
                                       const char* docSeq, const char* payonType);

/* Prepaid (T-money, Cashbee) card payments and refunds on the contactless reader. Each holds
 * the sign pad for its duration (KALO_ERR_SIGNPAD_BUSY); KaloStopProcess ends a card wait.
 * The payment family copies the card's answer data to out and returns its length.
 * KaloRfPrepaidCardCancel (the refund back onto the card) returns 91 with the 91-character
 * record; out must hold 601 characters, since a failure writes an image of what the host was
 * told: 'X' and spaces, 'X' and the undelivered message (301), or 'X', the refund request and
 * the host's answer (601). KaloRfUploadTran: 71 with the host's answer from its approval
 * character. */
#define KALO_ERR_RF_PAY_NO_CARD (-2144)        /* payment: no card in time, or cancelled */
#define KALO_ERR_RF_REFUND_NO_ANSWER (-220)    /* the host did not answer the refund request */
#define KALO_ERR_RF_REFUND_DECLINED (-221)     /* the host declined the refund */
#define KALO_ERR_RF_REFUND_PENDING (-230)      /* an earlier refund of it still owes the host */
#define KALO_ERR_RF_REFUND_UNREPORTED (-223)   /* on the card; the completion did not get through */
#define KALO_ERR_RF_REFUND_NO_CONFIRM (-225)   /* the confirmation message could not be built */
#define KALO_ERR_RF_REFUND_NOT_DONE (-228)     /* the refund did not reach the card */
#define KALO_ERR_RF_REFUND_CONFIRM_LOST (-229) /* the confirmation did not get through */
#define KALO_ERR_RF_REFUND_CARD_UNKNOWN (-300) /* the card could not be read after a failed end */
KALO_API int KALO_CALL KaloRfPrepaidCardApprove(const char* terminalNo, const char* samType,
                                                const char* amount, const char* msg1,
                                                const char* msg2, const char* msg3, char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardApprove_Ex(const char* terminalNo, const char* samType,
                                                   const char* amount, const char* msg1,
                                                   const char* msg2, const char* msg3,
                                                   const char* beforeAmount, const char* cardId,
                                                   char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardApproveRe(const char* terminalNo, const char* samType,
                                                  const char* amount, const char* msg1,
                                                  const char* msg2, const char* msg3, char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardApproveRe_Ex(const char* terminalNo, const char* samType,
                                                     const char* amount, const char* msg1,
                                                     const char* msg2, const char* msg3,
                                                     const char* beforeAmount, const char* cardId,
                                                     char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardProcCancel(const char* terminalNo, const char* samType,
                                                   const char* msg1, const char* msg2,
                                                   const char* msg3, const char* org_money,
                                                   const char* org_date, const char* org_receiptNo,
                                                   char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardProcCancel_Ex(
    const char* terminalNo, const char* samType, const char* msg1, const char* msg2,
    const char* msg3, const char* org_money, const char* org_date, const char* org_receiptNo,
    const char* beforeAmount, const char* cardId, char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardVoidCash(const char* terminalNo, const char* samType,
                                                 const char* msg1, const char* msg2,
                                                 const char* msg3, const char* org_money,
                                                 const char* org_dateTime,
                                                 const char* org_receiptNo, char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardVoidCash_Ex(
    const char* terminalNo, const char* samType, const char* msg1, const char* msg2,
    const char* msg3, const char* org_money, const char* org_dateTime, const char* org_receiptNo,
    const char* beforeAmount, const char* cardId, char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardCancel(const char* terminalNo, const char* bizName,
                                               const char* docSeq, const char* samType,
                                               const char* msg1, const char* msg2, const char* msg3,
                                               const char* receiptNo, const char* org_money,
                                               const char* org_dateTime, const char* org_receiptNo,
                                               char* out);
KALO_API int KALO_CALL KaloRfPrepaidCardCancel_Ex(
    const char* terminalNo, const char* bizName, const char* docSeq, const char* samType,
    const char* msg1, const char* msg2, const char* msg3, const char* receiptNo,
    const char* org_money, const char* org_dateTime, const char* org_receiptNo,
    const char* beforeAmount, const char* cardId, char* out);
KALO_API int KALO_CALL KaloRfUploadTran(const char* terminalNo, const char* bizName,
                                        const char* docSeq, const char* receiptNo,
                                        const char* org_money, const char* org_dateTime,
                                        const char* org_receiptNo, const char* rfData, char* out);
/* KaloRfDeliverOwed: sends the host the completion and confirmation messages earlier refunds
 * could not deliver (every prepaid operation does so first; a program calls it at start).
 * The number still owed (0: none), or the settings' code. */
KALO_API int KALO_CALL KaloRfDeliverOwed(void);

/* Reader key download: the mutual authentication of a reader with the VAN host (reader data
 * L1, host message K2, reader block L2, host message K4, key block L3). trmlId is the
 * 10-character terminal ID, authInfo the reader's authentication information (at least 32
 * characters, from KaloIcReaderGetAuthInfo(Idx) or KaloRfReaderGetAuthInfo). 1 when the
 * reader took its new keys; otherwise the reader maintenance codes above (-1 the reader
 * refused a step, -101, -102, -161 ...), the VAN exchange's codes, or: */
#define KALO_ERR_KEYDL_K2_INPUT (-106)  /* terminal ID not 10, authInfo under 32, bad L1 data */
#define KALO_ERR_KEYDL_K2_ANSWER (-107) /* K2 not approved, not "0000", or too short */
#define KALO_ERR_KEYDL_K4_INPUT (-108)  /* the same before K4, with the L2 data */
#define KALO_ERR_KEYDL_K4_ANSWER (-109) /* K4 not approved, not "0000", or too short */
KALO_API int KALO_CALL KaloIcReaderKeyDownload(const char* trmlId, const char* authInfo);
KALO_API int KALO_CALL KaloIcReaderKeyDownloadIdx(int readerIdx, const char* trmlId,
                                                  const char* authInfo);
KALO_API int KALO_CALL KaloRfReaderKeyDownload(const char* trmlId, const char* authInfo);

/* Card reading with the caller's own prompts: KaloIcReaderCardInfoSe, with msgCard and
 * msgFallback shown in place of IC_MSG_CARD and IC_MSG_FALLBACK for this reading only
 * (CP949, a backslash and "n" for a line break, empty for the built-in text). The
 * configuration file is not touched: other programs sharing it keep their own prompts. */
KALO_API int KALO_CALL KaloIcReaderCardInfoSePrompted(int tranType, int mediaType,
                                                      const char* trmlId, int amount,
                                                      const char* msgCard, const char* msgFallback,
                                                      char* out);

/* Module update: asks the update web service at `url` which files are current and fetches
 * the newer executable, module and library from the update file server into `savedDir`; the
 * calling program replaces its files itself. Version texts lose their blanks and take "."
 * for ","; the query's values travel URL-encoded. The file server is configured in section
 * [UPDATE] of CardelmCfg.ini: FTP_HOST, FTP_PORT (default 6969), FTP_CA_FILE, and the account
 * FTP_USER and FTP_PASSWORD stored protected (KaloSetFlagEx with protect 1). Each file is
 * written under a temporary name, its size checked against the server's, and renamed only
 * when every file of the update arrived: on a failure the files already in `savedDir` stay
 * as they were. `ownerWindow` is the caller's window handle (may be NULL); with `bShow` set
 * the steps and the progress show on the customer display.
 * Result: a bit set of the files fetched (KALO_UPDATE_EXE | KALO_UPDATE_DLL | KALO_UPDATE_LIB;
 * 0 when nothing was to be updated) or one of the codes below. */
#define KALO_UPDATE_EXE 1
#define KALO_UPDATE_DLL 2
#define KALO_UPDATE_LIB 4
#define KALO_ERR_UPDATE_ARGS (-502)        /* url, appName or appCode missing */
#define KALO_ERR_UPDATE_SOCKET (-506)      /* the transfer library did not start */
#define KALO_ERR_UPDATE_CONNECT (-507)     /* no connection to (or log-in on) the file server */
#define KALO_ERR_UPDATE_TRANSFER (-508)    /* transfer broken, or not the size the server named */
#define KALO_ERR_UPDATE_NOT_FOUND (-509)   /* file not in the server's folder, or of size 0 */
#define KALO_ERR_UPDATE_REMOTE_OPEN (-510) /* the server did not open the file */
#define KALO_ERR_UPDATE_LOCAL_FILE (-511)  /* local file not written; or a name with folders */
#define KALO_ERR_UPDATE_QUERY (-515)       /* web service request failed or answer too large */
#define KALO_ERR_UPDATE_ANSWER (-516)      /* answer without result_code 0 (or malformed) */
KALO_API int KALO_CALL KaloUpdate(const char* url, const char* appName, const char* appCode,
                                  const char* appVersion, const char* dllVersion, void* ownerWindow,
                                  const char* savedDir, int bShow);

#ifdef __cplusplus
}
#endif

#endif /* CARDELM_H_ */
