/*
 * Runs each contactless query as one RfSession, which opens with a name and a log line; when the
 * session's result is not 1, that result is returned before anything is sent. Each query builds a
 * payload from fields joined by the FS separator. It then runs either a window (a mode number and
 * a payload) or a stored-transaction exchange (a command byte), reads the answer frame into `out`
 * through the rf_answer readers, logs any failure under its step name, and hands its code to
 * session.Finish. Most queries wipe the frame before returning. RfCheckUse sends nothing: it
 * decodes a record kept in the settings file.
 */
#include "module/rf/rf_queries.h"

#include <cstring>

#include "module/core/codecs.h"
#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "module/core/module_log.h"
#include "module/core/module_state.h"
#include "module/core/secure_buffer.h"
#include "module/input/sign_pad.h"
#include "module/rf/rf_answer.h"
#include "module/rf/rf_codes.h"
#include "module/rf/rf_records.h"
#include "module/rf/rf_session.h"
#include "module/rf/rf_text.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/ini/ini_file.h"
#include "platform/serial/serial_port.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {

namespace ascii = platform::ascii;
using rf::Printf;

namespace {

// One-character string holding the FS separator that splits payload fields.
const std::string kSep(1, ascii::kFs);

// Local time as YYYYMMDDhhmmss; the modulo on each part keeps a non-negative value within its
// printed width, four digits for the year and two for the others.
std::string LocalStamp14() {
  const platform::LocalTime t = Context().clock->Now();
  return Printf("%04d%02d%02d%02d%02d%02d", t.year % 10000, t.month % 100, t.day % 100,
                t.hour % 100, t.minute % 100, t.second % 100);
}

// The short date YYMMDD, with the year taken modulo 100.
std::string LocalDate6() {
  const platform::LocalTime t = Context().clock->Now();
  return Printf("%02d%02d%02d", t.year % 100, t.month % 100, t.day % 100);
}

// An amount the reader takes as eight digits; anything else is not sent.
bool AmountField(std::string_view amount, std::string* field) {
  if (amount.size() > 8 || amount.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  *field = rf::ZeroFilled(amount, 8);
  return true;
}

// Runs the window and checks the status byte. The frame's length, or a code.
int WindowAndStatus(DevicePorts& ports, RfSession& session, const RfWindowRequest& request,
                    std::string* frame) {
  int rc = RunRfWindow(ports, session.settings(), request, frame);
  if (rc <= 0) return rc;
  const int status = RfStatus(*frame);
  return status == 1 ? rc : status;
}

// The stored-transaction exchange with its status check: the frame or a code.
int StoredExchange(DevicePorts& ports, RfSession& session, uint8_t command,
                   const std::string& payload, const char* step, std::string* frame) {
  int rc = RfExchange(ports, session.settings(), command, payload, frame);
  if (rc > 0) {
    const int status = RfStatus(*frame);
    if (status != 1) rc = status;
  }
  if (rc <= 0) LogRfError(step, rc);
  return rc;
}

}  // namespace

// Window mode 0 carries only the timeout and the beep flag; RfPrepaidCardInfo reads the answer,
// and its result becomes the return.
int RfPrepaidCardInfoQuery(DevicePorts& ports, std::string* out) {
  out->clear();
  RfSession session("KaloRfPrepaidCardInfo", "KaloRfPrepaidCardInfo");
  if (session.result() != 1) return session.result();
  std::string payload =
      Printf("%02d ", session.rf().ticks()) + kSep + Printf("%01d", session.beep());
  std::string frame;
  int rc = WindowAndStatus(ports, session, session.Window(0, payload), &frame);
  if (rc > 0) rc = RfPrepaidCardInfo(frame, out);
  if (rc <= 0) LogRfError("Proc_RF_PrepaidCardInfo", rc);
  platform::SecureWipe(&frame);
  return session.Finish(rc);
}

int RfCommonCardInfoQuery(DevicePorts& ports, std::string_view sam_type, int beep,
                          std::string* out) {
  out->clear();
  // The _Ex name marks a forced beep (0 or 1); a negative `beep` keeps the configured one.
  const char* name = beep < 0 ? "KaloRfCommonCardInfo" : "KaloRfCommonCardInfoEx";
  RfSession session(name, Printf("%s [samType : %.*s]", name, static_cast<int>(sam_type.size()),
                                 sam_type.data()));
  if (session.result() != 1) return session.result();
  // The first samType character picks the display line: '0', 'T', 'M' or 'E' show the balance
  // text, while any other character or an empty samType shows the card info text. Display strings
  // are converted to CP949 before sending.
  const char first = sam_type.empty() ? 0 : sam_type[0];
  const bool balance = first == '0' || first == 'T' || first == 'M' || first == 'E';
  const int beep_flag = beep < 0 ? session.beep() : beep;
  std::string payload = Printf("%02d1", session.rf().ticks()) + std::string(sam_type) + kSep +
                        platform::Utf8ToCp949(balance ? "카드 잔액 조회" : "카드 정보 조회") +
                        kSep + platform::Utf8ToCp949("카드를 대주세요.") + kSep + kSep +
                        Printf("%1d", beep_flag);
  RfWindowRequest request = session.Window(1, payload);
  // Only an explicit 0 hides the window; 1 and negative values leave it shown.
  if (beep == 0) request.hidden = true;
  std::string frame;
  int rc = WindowAndStatus(ports, session, request, &frame);
  if (rc > 0) rc = RfCommonCardInfo(frame, out);
  if (rc <= 0) LogRfError("Proc_RF_CardInfo", rc);
  platform::SecureWipe(&frame);
  return session.Finish(rc);
}

int RfGetSamIdQuery(DevicePorts& ports, std::string_view sam_type, std::string* out) {
  out->clear();
  RfSession session("KaloRfGetSamId", Printf("KaloRfGetSamId [samType : %.*s]",
                                             static_cast<int>(sam_type.size()), sam_type.data()));
  if (session.result() != 1) return session.result();
  RfWindowRequest request =
      session.Window(2, std::string(sam_type) + kSep + Printf("%d", session.beep()));
  // The reader is asked only with a one-character samType; any other length marks the request
  // refused.
  request.refused = sam_type.size() != 1;
  std::string frame;
  int rc = WindowAndStatus(ports, session, request, &frame);
  // The answer data must be 17 characters.
  if (rc > 0) rc = RfFixedData(frame, 17, out);
  if (rc <= 0) LogRfError("Proc_RF_GetSamId", rc);
  return session.Finish(rc);
}

int RfCreditCardInfoQuery(DevicePorts& ports, const RfCreditRequest& r, std::string* out) {
  out->clear();
  RfSession session(r.name,
                    Printf("%s [terminalNo : %s, cardType : %s, amount : %s, msg1 : %s, "
                           "msg2 : %s, msg3 : %s]",
                           r.name, r.terminal_no.c_str(), r.card_type.c_str(), r.amount.c_str(),
                           r.msg1.c_str(), r.msg2.c_str(), r.msg3.c_str()));
  if (session.result() != 1) return session.result();
  const Settings& s = session.settings();
  std::string amount;
  const bool amount_ok = AmountField(r.amount, &amount);
  // Mode 3 payload: the timeout and '1', the first cardType character, three display lines cut to
  // 16 CP949 bytes, the beep flag, the local stamp, the eight-digit amount and the terminal number
  // fixed to ten.
  std::string payload = Printf("%02d1", session.rf().ticks()) + r.card_type.substr(0, 1) + kSep +
                        CutCp949(r.msg1, 16) + kSep + CutCp949(r.msg2, 16) + kSep +
                        CutCp949(r.msg3, 16) + kSep + Printf("%01d", session.beep()) +
                        LocalStamp14() + amount + rf::Fixed(r.terminal_no, 10);
  RfWindowRequest request = session.Window(3, payload);
  request.refused = !amount_ok;
  // The call's own port: the caller's, or the contactless part of an IC reader.
  if (r.port > 0 && !r.baud.empty()) {
    request.port = r.port;
    request.baud = platform::BaudForName(r.baud);
  } else if (r.reader_index == 1 || r.reader_index == 2) {
    request.port = r.reader_index == 1 ? s.reader_port : s.reader_port2;
    request.baud =
        platform::BaudForName(r.reader_index == 1 ? s.reader_baudrate : s.reader_baudrate2);
  }
  std::string frame;
  // The window runs without WindowAndStatus, so the status byte is not checked here; the frame
  // goes straight to SplitRfCreditAnswer.
  int rc = RunRfWindow(ports, s, request, &frame);
  RfCreditSlots slots;
  if (rc > 0) rc = SplitRfCreditAnswer(frame, &slots);
  if (rc > 0) {
    *out = RfCreditRecord(slots, r.extended);
    const std::string shown = RfCreditRecordLogCopy(*out);
    Log().Write(kLogPosSend, static_cast<int>(out->size()), shown, static_cast<int>(shown.size()));
    rc = static_cast<int>(out->size());
  } else {
    LogRfError("Proc_RF_CreditCardInfo", rc);
  }
  // Each slot is wiped on both the success and the failure path.
  for (std::string& slot : slots) platform::SecureWipe(&slot);
  platform::SecureWipe(&frame);
  return session.Finish(rc);
}

int RfEmployeeCardInfoQuery(DevicePorts& ports, std::string* out) {
  out->clear();
  RfSession session("KaloRfEmployeeCardInfo", "KaloRfEmployeeCardInfo");
  if (session.result() != 1) return session.result();
  std::string frame;
  // Mode 5 takes only the timeout and 'S'; the answer must carry 17 characters.
  int rc = WindowAndStatus(ports, session, session.Window(5, Printf("%02dS", session.rf().ticks())),
                           &frame);
  if (rc > 0) rc = RfFixedData(frame, 17, out);
  if (rc <= 0) LogRfError("Proc_RF_EmployeeCardInfo", rc);
  platform::SecureWipe(&frame);
  return session.Finish(rc);
}

int RfEmployeeStoreCardInfoQuery(DevicePorts& ports, std::string_view data, std::string* out) {
  out->clear();
  RfSession session("KaloRfEmployeeStoreCardInfo", "KaloRfEmployeeStoreCardInfo");
  if (session.result() != 1) return session.result();
  std::string frame;
  // Mode 6 sends 'S' and the data fixed to 16 characters; the answer length is kRfStoreCardSize.
  int rc = WindowAndStatus(ports, session, session.Window(6, "S" + rf::Fixed(data, 16)), &frame);
  if (rc > 0) rc = RfFixedData(frame, kRfStoreCardSize, out);
  if (rc <= 0) LogRfError("Proc_RF_EmployeeStoreCardInfo", rc);
  platform::SecureWipe(&frame);
  return session.Finish(rc);
}

int RfEtcCardInfoQuery(DevicePorts& ports, const RfEtcRequest& r, std::string* out) {
  out->clear();
  RfSession session("KaloRfEtcCardInfo",
                    Printf("KaloRfEtcCardInfo [terminalNo : %s, samType : %s, amount : %s, msg1 : "
                           "%s, msg2 : %s, msg3 : %s]",
                           r.terminal_no.c_str(), r.sam_type.c_str(), r.amount.c_str(),
                           r.msg1.c_str(), r.msg2.c_str(), r.msg3.c_str()));
  if (session.result() != 1) return session.result();
  std::string amount;
  const bool amount_ok = AmountField(r.amount, &amount);
  // Unlike the credit query, the stamp, amount, samType and terminal number come before the
  // display lines, and the beep flag ends the payload.
  std::string payload = Printf("%02d", session.rf().ticks()) + LocalStamp14() + amount +
                        rf::Fixed(r.sam_type, 1) + rf::Fixed(r.terminal_no, 10) + kSep +
                        CutCp949(r.msg1, 16) + kSep + CutCp949(r.msg2, 16) + kSep +
                        CutCp949(r.msg3, 16) + kSep + Printf("%01d", session.beep());
  RfWindowRequest request = session.Window(14, payload);
  request.refused = !amount_ok;
  std::string frame;
  int rc = RunRfWindow(ports, session.settings(), request, &frame);
  RfCreditSlots slots;
  if (rc > 0) rc = SplitRfCreditAnswer(frame, &slots);
  if (rc > 0) {
    *out = RfEtcRecord(slots, LocalDate6());
    rc = static_cast<int>(out->size());
  } else {
    LogRfError("Proc_RF_EtcCardInfo", rc);
  }
  for (std::string& slot : slots) platform::SecureWipe(&slot);
  platform::SecureWipe(&frame);
  return session.Finish(rc);
}

int RfGetTranCountQuery(DevicePorts& ports, std::string_view sam_type, int* count) {
  RfSession session("KaloRfGetTranCount",
                    Printf("KaloRfGetTranCount [samType : %.*s]", static_cast<int>(sam_type.size()),
                           sam_type.data()));
  if (session.result() != 1) return session.result();
  std::string frame;
  // Command 0x60 sends samType fixed to one character, FS, then the beep flag.
  int rc = StoredExchange(ports, session, 0x60,
                          rf::Fixed(sam_type, 1) + kSep + Printf("%d", session.beep()),
                          "Proc_RF_GetTranCount", &frame);
  if (rc > 0) {
    std::string four;
    rc = RfFixedData(frame, 4, &four);
    // `count` is written only when exactly four bytes come back, and it takes those bytes as they
    // are, in the machine's byte order. Otherwise it is left untouched and the code is returned.
    if (rc == 4) {
      std::memcpy(count, four.data(), 4);
    } else {
      LogRfError("Proc_RF_GetTranCount", rc);
    }
  }
  return session.Finish(rc);
}

namespace {

// Shared by the three stored-transaction reads. `index_field` is appended after the one-character
// samType; when it is empty (the last transaction), the log line leaves out tranIndex. `out` takes
// the frame's answer data, and the return is its length.
int StoredData(DevicePorts& ports, const char* name, const char* step, uint8_t command,
               std::string_view sam_type, const std::string& index_field, std::string* out) {
  out->clear();
  RfSession session(name, Printf("%s [samType : %.*s%s%s]", name, static_cast<int>(sam_type.size()),
                                 sam_type.data(),
                                 index_field.empty() ? "" : ", tranIndex : ", index_field.c_str()));
  if (session.result() != 1) return session.result();
  std::string frame;
  int rc = StoredExchange(
      ports, session, command,
      rf::Fixed(sam_type, 1) + index_field + kSep + Printf("%d", session.beep()), step, &frame);
  if (rc > 0) {
    out->assign(RfData(frame));
    rc = static_cast<int>(out->size());
  }
  platform::SecureWipe(&frame);
  return session.Finish(rc);
}

}  // namespace

int RfGetLastTranQuery(DevicePorts& ports, std::string_view sam_type, std::string* out) {
  // Command 0x61 with no index.
  return StoredData(ports, "KaloRfGetLastTran", "Proc_RF_GetLastTran", 0x61, sam_type, "", out);
}

int RfGetTranIndexQuery(DevicePorts& ports, std::string_view sam_type, int index,
                        std::string* out) {
  // Command 0x62 with a four-digit index: a negative index is sent as 0, and 7 becomes "0007".
  return StoredData(ports, "KaloRfGetTranIndex", "Proc_RF_GetTranIndex", 0x62, sam_type,
                    rf::ZeroFilled(std::to_string(index < 0 ? 0 : index), 4), out);
}

int RfGetTranOrderQuery(DevicePorts& ports, std::string_view sam_type, int index,
                        std::string* out) {
  // Command 0x63 with a two-digit order: 7 becomes "07", and negatives are sent as "00".
  return StoredData(ports, "KaloRfGetTranOrder", "Proc_RF_GetTranOrder", 0x63, sam_type,
                    rf::ZeroFilled(std::to_string(index < 0 ? 0 : index), 2), out);
}

int RfDeleteTranQuery(DevicePorts& ports, std::string_view sam_type) {
  RfSession session("KaloRfDeleteTran", Printf("KaloRfDeleteTran [samType : %.*s]",
                                               static_cast<int>(sam_type.size()), sam_type.data()));
  if (session.result() != 1) return session.result();
  std::string frame;
  int rc = StoredExchange(ports, session, 0x64,
                          rf::Fixed(sam_type, 1) + kSep + Printf("%d", session.beep()),
                          "Proc_RF_DeleteTran", &frame);
  // Any positive exchange result becomes 1; the frame content itself is not used.
  return session.Finish(rc > 0 ? 1 : rc);
}

int RfCheckUse(std::string_view type, std::string* out) {
  out->clear();
  // An unknown type returns -1 without touching the settings file. A known type is read and
  // strictly base64-decoded, and a decode failure also gives -1.
  const char* key = RfRecordKeyForType(type);
  if (key == nullptr) return -1;
  std::string stored;
  if (!ReadRfRecordText(key, &stored)) return -1;
  SecureBytes decoded;
  if (Base64DecodeStrict(stored, &decoded) < 0) return -1;
  out->assign(decoded.data(), decoded.size());
  return static_cast<int>(out->size());
}

}  // namespace cardelm
