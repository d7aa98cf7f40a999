#ifndef MODULE_RF_RF_QUERIES_H_
#define MODULE_RF_RF_QUERIES_H_

// The contactless card queries: each one RF session (settings, busy flag, logs) around one
// window or one stored-transaction exchange, and the answer read by rf_answer.

#include <string>
#include <string_view>

namespace cardelm {

class DevicePorts;

int RfPrepaidCardInfoQuery(DevicePorts& ports, std::string* out);
// `beep` < 0: the configured RF_BEEP; 0 or 1 forces it (0 also keeps the window hidden).
int RfCommonCardInfoQuery(DevicePorts& ports, std::string_view sam_type, int beep,
                          std::string* out);
int RfGetSamIdQuery(DevicePorts& ports, std::string_view sam_type, std::string* out);

struct RfCreditRequest {
  const char* name = "KaloRfCreditCardInfo";
  std::string terminal_no, card_type, amount, msg1, msg2, msg3;
  bool extended = false;
  int port = 0;  // above 0 with `baud`: this port instead of SIGN_PORT for the call
  std::string baud;
  int reader_index = 0;  // 1 or 2: that IC reader's port and speed
};
int RfCreditCardInfoQuery(DevicePorts& ports, const RfCreditRequest& request, std::string* out);

int RfEmployeeCardInfoQuery(DevicePorts& ports, std::string* out);
int RfEmployeeStoreCardInfoQuery(DevicePorts& ports, std::string_view data, std::string* out);

struct RfEtcRequest {
  std::string terminal_no, sam_type, amount, msg1, msg2, msg3;
};
int RfEtcCardInfoQuery(DevicePorts& ports, const RfEtcRequest& request, std::string* out);

// The stored transactions of the reader.
int RfGetTranCountQuery(DevicePorts& ports, std::string_view sam_type, int* count);
int RfGetLastTranQuery(DevicePorts& ports, std::string_view sam_type, std::string* out);
int RfGetTranIndexQuery(DevicePorts& ports, std::string_view sam_type, int index, std::string* out);
int RfGetTranOrderQuery(DevicePorts& ports, std::string_view sam_type, int index, std::string* out);
int RfDeleteTranQuery(DevicePorts& ports, std::string_view sam_type);

// KaloRfCheckUse: the stored SAM opening record of `type` ("T1", "T2", "E1", "E2", "Y…"),
// decoded. Its length, or -1.
int RfCheckUse(std::string_view type, std::string* out);

}  // namespace cardelm

#endif  // MODULE_RF_RF_QUERIES_H_
