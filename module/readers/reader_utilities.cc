/*
 * Implements the one-command reader exports. Each builds a MaintenanceCall and hands
 * RunMaintenance a step. The step checks the caller's text, opens the main reader role through
 * WithReaderPort, sends one command (U7, U8, U6, T6 or T7) and lays the answer's fields into a
 * fixed-width record. Checks that fail return before WithReaderPort opens the port. Records that
 * carry card or issuer data reach the log only through LogRecord, which keeps just the
 * two-character result code. Card text in the call log goes through StarAfterSix.
 */
#include "module/readers/reader_utilities.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/readers/reader_maintenance.h"
#include "module/transport/card_listeners.h"
#include "module/transport/chip_data.h"
#include "module/transport/device_codes.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

// Cuts to width, then pads on the right, so each field fills exactly its slot: Fit("AB", 5) gives
// "AB   ".
std::string Fit(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// Keeps the first width characters and pads on the left, e.g. Right("7", 2) gives " 7". Cutting
// first keeps width - s.size() from going below zero.
std::string Right(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  return std::string(width - s.size(), ' ') + s;
}

// Every byte below 0x20, FS and ETX included, counts, and so does DEL; such a text could end or
// split the reader's frame.
bool HasControl(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Logs which parameter was refused and returns the same code, so a step can return it directly.
int RefuseParameter(const std::string& what) {
  Log().Error("IC Parameter Error [" + what + "]", kErrIcParameter);
  return kErrIcParameter;
}

// The whole record after the result code is starred in the log.
void LogRecord(int rc, const std::string& record) {
  // Only the copy is starred and the caller's record is left intact: a 551-character encrypt
  // record logs as "00" and 549 stars.
  std::string copy = record;
  for (size_t i = 2; i < copy.size(); ++i) copy[i] = '*';
  Log().Write(kLogPosSend, rc, copy, static_cast<int>(copy.size()));
}

}  // namespace

// Counts bytes; a text of six bytes or fewer comes back unchanged.
std::string StarAfterSix(std::string_view text) {
  std::string s(text);
  for (size_t i = 6; i < s.size(); ++i) s[i] = '*';
  return s;
}

int CardEncrypt(DevicePorts& ports, std::string_view card_text, std::string* record) {
  // Runs before RunMaintenance, so the listeners are stopped even when the call is then refused.
  StopCardListenersAndWait(Context().devices.listener_drain_wait_ms);
  MaintenanceCall call;
  call.name = "KaloIcReaderCardEncrypt";
  call.reset = false;  // its own reset goes out on the port it opens
  call.extra_log = ", cardData : " + StarAfterSix(card_text);
  return RunMaintenance(ports, call, [&](const Settings& s, const ReaderSelection& sel) {
    // An empty text, one over kEncryptCardMax (512) bytes, or one holding a control byte is
    // refused before the port opens.
    if (card_text.empty() || card_text.size() > kEncryptCardMax || HasControl(card_text)) {
      return RefuseParameter("cardData");
    }
    return WithReaderPort(ports, PortRole::kReader, sel, kIcTimeoutLong,
                          [&](const std::shared_ptr<SerialCommCls>& p) {
                            IcReader reader(p);
                            // Without NO_USE_IC_INIT, T1 goes out on this same open port and the
                            // reader gets reset_settle_ms before U7; T1's own result is not
                            // checked.
                            if (s.no_use_ic_init != 1) {
                              reader.T1('0');
                              p->Pause(Context().devices.reset_settle_ms);
                            }
                            DeviceResponse r;
                            int rc = reader.U7(card_text, &r);
                            if (rc != 1) return rc;
                            // Only a U7 answer with result "00" builds a record; any other answer
                            // returns -1 and leaves record untouched.
                            if (r.Code() != "U7" || r.Result() != "00") return -1;
                            std::string hex = r.Field(2);
                            std::string block = BuildEncryptedDataBlock(r.Field(3), hex);
                            *record = "00" + Fit(block, 512) + Fit(StarAfterSix(card_text), 37);
                            // The hex field and the built block are wiped once they are copied
                            // into the record.
                            platform::SecureWipe(&hex);
                            platform::SecureWipe(&block);
                            LogRecord(kEncryptRecord, *record);
                            return kEncryptRecord;
                          });
  });
}

int CardEventStatus(DevicePorts& ports, int wait_seconds) {
  MaintenanceCall call;
  call.name = "KaloIcReaderCardEventStatus";
  call.extra_log = ", waitTime : " + std::to_string(wait_seconds);
  return RunMaintenance(ports, call, [&](const Settings&, const ReaderSelection& sel) {
    // The port waits as long as the reader will (the clamped wait and a second), so a reader
    // that reports "no event" at the end of its wait is heard rather than timed out.
    return WithReaderPort(ports, PortRole::kReader, sel, ClampU8Wait(wait_seconds) + 1,
                          [&](const std::shared_ptr<SerialCommCls>& p) {
                            DeviceResponse r;
                            // U8 gets the unclamped wait; only the port timeout uses ClampU8Wait.
                            int rc = IcReader(p).U8(wait_seconds, &r);
                            if (rc != 1) return rc;
                            if (r.Code() != "U8" || r.Result() != "00") return -1;
                            std::string event = r.Field(2);
                            // A first character in field 2 other than '0' is an event (1); "0" or
                            // an empty field is none (0).
                            return (!event.empty() && event[0] != '0') ? 1 : 0;
                          });
  });
}

int CardIssuer(DevicePorts& ports, const char* name, int index, bool rf, const char* field1,
               std::string_view data, const char* field6, std::string* record) {
  // Either optional field selects the extended record: 68 characters plain, 1092 with the extra
  // 1024-character field.
  const bool extended = field1 != nullptr || field6 != nullptr;
  const size_t length = extended ? kIssuerRecordEx : kIssuerRecord;
  MaintenanceCall call;
  call.name = name;
  call.index = index;
  call.rf = rf;
  call.reset = false;
  return RunMaintenance(ports, call, [&](const Settings& s, const ReaderSelection& sel) {
    // The RF reader's check shows what it was asked, as the reader's own tool logs it.
    if (rf) Log().Line(data);
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at every FS and keeps empty pieces: "a<FS>b<FS>c<FS>d" gives four parts. A trailing
    // FS gives an empty fifth part and an empty text gives one part; both are refused below.
    for (;;) {
      size_t fs = data.find(ascii::kFs, start);
      parts.emplace_back(data.substr(start, fs == std::string_view::npos ? fs : fs - start));
      if (fs == std::string_view::npos) break;
      start = fs + 1;
    }
    if (parts.size() != 4) {
      Log().Error("Error (Proc_IcReader_CardIssue)", kErrIssuerData);
      return kErrIssuerData;
    }
    // Each part is cut to its width before it is sent, e.g. a 300-character third part goes out as
    // its first 256.
    static constexpr size_t kKeep[4] = {3, 26, 256, 511};
    std::vector<std::string> fields;
    // U6 gets six fields: field1 ("00" when null), the four parts, then field6 (empty when null).
    // The caller's field1 and field6 are checked for control bytes along with the parts.
    fields.push_back(field1 != nullptr ? field1 : "00");
    for (int i = 0; i < 4; ++i) fields.push_back(parts[i].substr(0, kKeep[i]));
    fields.push_back(field6 != nullptr ? field6 : "");
    for (const std::string& f : fields) {
      if (HasControl(f)) return RefuseParameter("issuer data");
    }
    ScopedStatusNotice notice(s, KO("카드 발급사 인증 요청 중..."));
    // The code WithReaderPort returns is discarded, so a failed exchange still gives a full-length
    // record of "00" and spaces.
    std::string out = "00" + std::string(length - 2, ' ');
    WithReaderPort(ports, PortRole::kReader, sel, kIcTimeoutLong,
                   [&](const std::shared_ptr<SerialCommCls>& p) {
                     DeviceResponse r;
                     int rc = IcReader(p).U6(fields, &r);
                     if (rc != 1) return rc;
                     if (r.Code() != "U6") return -1;
                     // 2 + 10 + 16 + 40 = 68; the extended form adds field 5 fitted to 1024 for
                     // 1092. "00" is written whatever result the U6 answer held.
                     out = "00" + Fit(r.Field(2), 10) + Fit(r.Field(3), 16) + Fit(r.Field(4), 40);
                     if (extended) out += Fit(r.Field(5), 1024);
                     return 1;
                   });
    *record = out;
    LogRecord(static_cast<int>(length), out);
    return static_cast<int>(length);
  });
}

int CardExhaust(DevicePorts& ports, int tran_type, int media_type, std::string_view maintain_type,
                std::string_view back_feeding, std::string_view etc_data, std::string* record) {
  MaintenanceCall call;
  call.name = "KaloIcReaderCardExhaust";
  call.reset = false;
  return RunMaintenance(ports, call, [&](const Settings&, const ReaderSelection& sel) {
    if (HasControl(maintain_type) || HasControl(back_feeding) || HasControl(etc_data)) {
      return RefuseParameter("exhaust");
    }
    // Only the first character of maintain_type is sent, and a space when it is empty.
    const char maintain = maintain_type.empty() ? ' ' : maintain_type[0];
    return WithReaderPort(ports, PortRole::kReader, sel, T6TimeoutSeconds(back_feeding),
                          [&](const std::shared_ptr<SerialCommCls>& p) {
                            DeviceResponse r;
                            int rc = IcReader(p).T6(TranChar(tran_type), MediaChar(media_type),
                                                    maintain, back_feeding, etc_data, &r);
                            if (rc != 1) return rc;
                            if (r.Code() != "T6") return -1;
                            *record = Right(r.Field(1), 2) + Right(r.Field(2), 1) +
                                      Right(r.Field(3), 14) + Right(r.Field(4), 2) +
                                      Right(r.Field(5), 10);
                            return kExhaustRecord;
                          });
  });
}

int CardExhaustSetTime(DevicePorts& ports, int tran_type, int media_type, int msec_time,
                       std::string_view set_value, std::string_view etc_data, std::string* record) {
  MaintenanceCall call;
  call.name = "KaloIcReaderCardExhaustSetTime";
  call.reset = false;
  return RunMaintenance(ports, call, [&](const Settings&, const ReaderSelection& sel) {
    // msec_time must fit four digits, 0 to 9999; set_value, like maintain_type, sends only its
    // first character.
    if (HasControl(set_value) || HasControl(etc_data) || msec_time < 0 || msec_time > 9999) {
      return RefuseParameter("exhaust time");
    }
    const char value = set_value.empty() ? ' ' : set_value[0];
    return WithReaderPort(ports, PortRole::kReader, sel, kIcTimeoutT7,
                          [&](const std::shared_ptr<SerialCommCls>& p) {
                            DeviceResponse r;
                            int rc = IcReader(p).T7(TranChar(tran_type), MediaChar(media_type),
                                                    msec_time, value, etc_data, &r);
                            if (rc != 1) return rc;
                            if (r.Code() != "T7") return -1;
                            *record = Right(r.Field(1), 2) + Fit(r.Field(2), 10);
                            return kExhaustSetTimeRecord;
                          });
  });
}

}  // namespace cardelm
