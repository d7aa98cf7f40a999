/*
 * Runs the three SAM exports: RfStart registers the reader's SAM with the host,
 * RfDownOperatingData loads the day's operating data into it, and RfPayonOpen opens the Payon
 * service. Each opens an RfSession, reads the pad's identity with a plain command and, for the SAM
 * exports, the SAM ID through a mode-2 window. It then compares the stored record in section RF
 * and returns early when that record is current. Otherwise it exchanges host messages through
 * Exchange, passes the host's data to the reader with SamCommand, and writes a new 'O' or 'X'
 * record. The `out` strings start in the failed shape, so any early return leaves them as "X" and
 * blanks.
 */
#include "module/rf/rf_sam.h"

#include <algorithm>

#include "module/approval/approval.h"
#include "module/core/module_context.h"
#include "module/core/module_log.h"
#include "module/core/module_state.h"
#include "module/rf/rf_answer.h"
#include "module/rf/rf_codes.h"
#include "module/rf/rf_records.h"
#include "module/rf/rf_session.h"
#include "module/rf/rf_text.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {

namespace ascii = platform::ascii;
using rf::At;
using rf::Printf;

namespace {

constexpr uint8_t kPadIdentity = 0xAA;
constexpr uint8_t kPadIdentityAnswer = 0xBB;
constexpr size_t kPadIdentitySize = 121;
constexpr uint8_t kSamTmoneyData = 0x8F;
constexpr uint8_t kSamTmoneyAnswer = 0x9F;
constexpr uint8_t kSamCashbeeData = 0x8E;
constexpr uint8_t kSamCashbeeAnswer = 0x9E;
constexpr uint8_t kPayonState = 0x8D;
// Widths of the `out` texts of RfStart and RfDownOperatingData, matching Failed and Output.
constexpr size_t kStartOut = 57;
constexpr size_t kOpOut = 47;
// An E4 answer holds up to 8 records per block, each 98 characters at a stride of 100 from offset
// 82; record i=2 starts at 82 + 200 = 282.
constexpr int kCashbeeBlockRecords = 8;
constexpr size_t kCashbeeRecord = 98;
constexpr size_t kCashbeeStride = 100;
constexpr size_t kCashbeeFirst = 82;
const std::string kSep(1, ascii::kFs);

// PadIdentity fills the two pad fields and SamId fills sam_id. When a step fails, the fields not
// yet read stay empty, and the 'X' record is written with them as they are.
struct DeviceData {
  std::string field_a;  // pad identity at 90 (28), trailing blanks removed
  std::string field_b;  // pad identity at 10 (20), trailing blanks removed
  std::string sam_id;   // 16 after the SAM answer's kind character
};

// The pad's identity: -76 without an answer, -100 for another one.
int PadIdentity(DevicePorts& ports, const Settings& s, DeviceData* d) {
  // The frame is the whole answer as RfExchange returns it, so byte 3 is the command byte and the
  // identity starts at offset 4; two more bytes must follow the 121 identity bytes.
  std::string frame;
  int rc = RfExchange(ports, s, kPadIdentity, "", &frame);
  if (rc <= 0) return kErrRfPadNoAnswer;
  if (static_cast<uint8_t>(frame[3]) != kPadIdentityAnswer ||
      frame.size() < 4 + kPadIdentitySize + 2) {
    return kErrRfPadWrongAnswer;
  }
  const std::string_view id = std::string_view(frame).substr(4, kPadIdentitySize);
  d->field_a = platform::TrimRight(id.substr(90, 28));
  d->field_b = platform::TrimRight(id.substr(10, 20));
  return 1;
}

// Mode 2 of the window sends the SAM query with the SAM letter, FS and the beep flag. Window codes
// (≤ 0) and a status other than 1 pass straight back to the caller.
int SamId(DevicePorts& ports, RfSession& session, char sam, DeviceData* d) {
  std::string frame;
  int rc = RunRfWindow(ports, session.settings(),
                       session.Window(2, std::string(1, sam) + kSep + Printf("%d", session.beep())),
                       &frame);
  if (rc <= 0) return rc;
  rc = RfStatus(frame);
  if (rc != 1) return rc;
  std::string data;
  // The kind character, then exactly the 16 characters of the identity.
  if (RfFixedData(frame, 17, &data) != 17) return kErrRfCardKind;
  d->sam_id = data.substr(1, 16);
  return 1;
}

// The SAM is asked only after the pad answered, and either failure is logged once under the same
// step name.
int CollectDeviceData(DevicePorts& ports, RfSession& session, char sam, DeviceData* d) {
  int rc = PadIdentity(ports, session.settings(), d);
  if (rc == 1) rc = SamId(ports, session, sam, d);
  if (rc != 1) LogRfError("Proc_RF_DeviceData", rc);
  return rc;
}

// 16 + 10 + 16 = 42 characters; field_a can be up to 28 long but is cut to 16 here.
std::string DeviceBody(const DeviceData& d) {
  return rf::Fixed(d.field_a, 16) + rf::Fixed(d.field_b, 10) + rf::Fixed(d.sam_id, 16);
}

// One host exchange over the inner path. The answer's length, or the link's code.
int Exchange(const std::string& message, std::string* answer) {
  ApprovalCall inner;
  inner.inner = true;
  inner.settings_loaded = true;
  return RunApproval(message, inner, answer);
}

// The host answer uses the layout of BuildRfHostMessage: 4 length digits, STX at 4, the code at
// 5..6, then the 27-byte header ends at offset 30. Offset 31, the first byte after the header,
// holds the 'O' approval flag.
bool Approved(std::string_view answer) { return At(answer, 31, 1) == "O"; }
bool Coded(std::string_view answer, std::string_view code) { return At(answer, 5, 2) == code; }

// When the answer is 31 characters or shorter, At gives nothing and the result is all blanks.
std::string Output(std::string_view answer, size_t width) {
  return rf::Fixed(At(answer, 31, width), width);
}
// For example, Failed(57) is "X" followed by 56 blanks.
std::string Failed(size_t width) { return "X" + std::string(width - 1, ' '); }

// YYMMDD, each part taken modulo 100, compared against the first six characters of an
// operating-data record's host field.
std::string Today() {
  const platform::LocalTime t = Context().clock->Now();
  return Printf("%02d%02d%02d", t.year % 100, t.month % 100, t.day % 100);
}

// Status stays 'X' and host_field stays empty; Record sets both before the record is written.
SamRecord Present(const RfHostHeader& h, const DeviceData& d) {
  SamRecord r;
  r.terminal_id = h.terminal_no;
  r.field_a = d.field_a;
  r.field_b = d.field_b;
  r.sam_id = d.sam_id;
  return r;
}

// host_field is the 10 characters after the approval flag; an empty answer, as on a device or link
// failure, stores an empty field.
void Record(const char* key, SamRecord r, char status, std::string_view answer) {
  r.status = status;
  r.host_field = std::string(At(answer, 32, 10));
  WriteRfRecord(key, FormatSamRecord(r));
}

// A SAM command with its answer checked: the answer data (from offset 5), or -205 (no
// answer) / -204 (another command byte, or a status).
int SamCommand(DevicePorts& ports, const Settings& s, uint8_t command, uint8_t answer_command,
               const std::string& payload, std::string* data) {
  std::string frame;
  int rc = RfExchange(ports, s, command, payload, &frame);
  if (rc <= 0) return kErrRfSamExchange;
  if (static_cast<uint8_t>(frame[3]) != answer_command || RfStatus(frame) != 1) {
    return kErrRfSamAnswer;
  }
  data->assign(RfData(frame));
  return 1;
}

// Called before any session is opened, so no result line is logged for a bad SAM type.
int SamTypeFail(std::string_view sam_type) {
  Log().Error(
      Printf("Sam Type Error (SamType : %.*s)", static_cast<int>(sam_type.size()), sam_type.data()),
      kErrRfSamType);
  return kErrRfSamType;
}

}  // namespace

// Only the first character counts, so "Txyz" also gives "01".
std::string SamTypeCode(std::string_view sam_type) {
  if (sam_type.empty()) return "";
  if (sam_type[0] == 'T') return "01";
  if (sam_type[0] == 'E') return "10";
  return "";
}

// The length prefix counts STX through CR but not its own four digits. For a 44-character
// after_header: 1 + 2 + 10 + 8 + 6 + 44 + 2 = 73, giving "0073".
std::string BuildRfHostMessage(std::string_view code, const RfHostHeader& h,
                               std::string_view after_header) {
  std::string body(1, ascii::kStx);
  body += rf::Fixed(code, 2);
  body += rf::Fixed(h.terminal_no, 10);
  body += rf::Fixed(h.biz_name, 8);
  body += rf::ZeroFilled(h.doc_seq, 6);
  body += after_header;
  body += ascii::kEtx;
  body += ascii::kCr;
  return Printf("%04d", static_cast<int>(body.size())) + body;
}

// Bytes 7..74 of a message from BuildRfHostMessage are the terminal ID, bizName and docSeq
// (7..30), then 44 bytes of after_header: the SAM code and the 42-byte device body. For an E3
// message, the "00" at 75..76 is therefore not repeated.
std::string BuildRfFollowUp(std::string_view code, std::string_view first, std::string_view tail) {
  std::string body(1, ascii::kStx);
  body += rf::Fixed(code, 2);
  body += rf::Fixed(At(first, 7, 68), 68);
  body += tail;
  body += ascii::kEtx;
  body += ascii::kCr;
  return Printf("%04d", static_cast<int>(body.size())) + body;
}

bool TmoneySamPayload(std::string_view answer, std::string* payload) {
  payload->clear();
  if (answer.size() <= 78) return false;
  std::string_view rest = answer.substr(78);
  const size_t fs1 = rest.find(ascii::kFs);
  if (fs1 == std::string_view::npos) return false;
  const size_t fs2 = rest.find(ascii::kFs, fs1 + 1);
  // The 241 bytes after the second FS must all be there; the FS characters themselves are left out
  // of the payload.
  if (fs2 == std::string_view::npos || rest.size() < fs2 + 1 + 241) return false;
  payload->append(rest.substr(0, fs1));
  payload->append(rest.substr(fs1 + 1, fs2 - fs1 - 1));
  payload->append(rest.substr(fs2 + 1, 241));
  return true;
}

// Examples: 0 or 8 records give 1 block, 9 give 2, and 17 give 3.
int CashbeeBlocks(int records) {
  return records <= kCashbeeBlockRecords ? 1 : (records - 1) / kCashbeeBlockRecords + 1;
}

int RfStart(DevicePorts& ports, const RfHostHeader& h, std::string_view sam_type,
            std::string* out) {
  *out = Failed(kStartOut);
  const std::string sam_code = SamTypeCode(sam_type);
  if (sam_code.empty()) return SamTypeFail(sam_type);
  // When the session cannot start (settings or busy flag), its code is returned without Finish and
  // without a record.
  RfSession session(
      "KaloRfStart",
      Printf("KaloRfStart [terminalNo : %s, bizName : %s, docSeq : %s, samType : %.*s]",
             h.terminal_no.c_str(), h.biz_name.c_str(), h.doc_seq.c_str(),
             static_cast<int>(sam_type.size()), sam_type.data()));
  if (session.result() != 1) return session.result();
  const char sam = sam_type[0];
  const char* key = SamRecordKey(sam, false);
  DeviceData d;
  int rc = CollectDeviceData(ports, session, sam, &d);
  if (rc != 1) {
    Record(key, Present(h, d), 'X', "");
    return session.Finish(rc);
  }
  // An empty `today` means the date is not checked. A current record answers "O" and blanks with
  // result 2, and no host exchange takes place.
  if (CheckSamRecord(key, Present(h, d), "") == 1) {
    *out = "O" + std::string(kStartOut - 1, ' ');
    return session.Finish(2);
  }
  std::string answer;
  rc = Exchange(BuildRfHostMessage(sam == 'T' ? "C1" : "E1", h, sam_code + DeviceBody(d)), &answer);
  if (rc < 1) {
    Record(key, Present(h, d), 'X', "");
    LogRfError("Proc_RF_Start", rc);
    return session.Finish(rc);
  }
  *out = Output(answer, kStartOut);
  if (!Approved(answer)) {
    Record(key, Present(h, d), 'X', answer);
    return session.Finish(kErrRfStartDeclined);
  }
  Record(key, Present(h, d), 'O', answer);
  return session.Finish(1);
}

namespace {

// T-money: C3, the SAM's data command, C5. 1, or a code (the caller records 'X').
int TmoneyDownload(DevicePorts& ports, RfSession& session, const std::string& c3,
                   std::string* final_answer, bool* final_exchanged) {
  // Each step must pass in order: the exchange, approval, code C4, and a payload of the right
  // shape. Only then is the SAM command sent.
  std::string answer;
  int rc = Exchange(c3, &answer);
  if (rc < 1) return rc;
  if (!Approved(answer)) return kErrRfOpDeclined;
  if (!Coded(answer, "C4")) return kErrRfOpCode;
  std::string data;
  if (!TmoneySamPayload(answer, &data)) return kErrRfOpCode;
  std::string sam_answer;
  rc = SamCommand(ports, session.settings(), kSamTmoneyData, kSamTmoneyAnswer,
                  "T00" + data + kSep + Printf("%d", session.beep()), &sam_answer);
  platform::SecureWipe(&data);
  if (rc != 1) return rc;
  // The SAM's answer gives three fields of 10, 10 and 20 characters; the C5 tail joins them with
  // FS.
  if (sam_answer.size() < 40) return kErrRfSamAnswer;
  const std::string_view a(sam_answer);
  const std::string tail = std::string(a.substr(0, 10)) + kSep + std::string(a.substr(10, 10)) +
                           kSep + std::string(a.substr(20, 20));
  rc = Exchange(BuildRfFollowUp("C5", c3, tail), final_answer);
  *final_exchanged = rc >= 1;
  if (rc < 1) return rc;
  return Approved(*final_answer) ? 1 : kErrRfOpFinal;
}

// Cashbee: E3 per block, the SAM's block command, E5 when the SAM has everything. 1, 0
// (the SAM still expects data after the last block), or a code.
int CashbeeDownload(DevicePorts& ports, RfSession& session, std::string e3,
                    std::string* final_answer, bool* final_exchanged) {
  std::string answer;
  int rc = Exchange(e3, &answer);
  if (rc < 1) return rc;
  if (!Approved(answer)) return kErrRfOpDeclined;
  if (!Coded(answer, "E4")) return kErrRfOpCode;
  // Two digits at 78 give the record count n; anything else ends the download with kErrRfOpCode.
  const std::string_view count = At(answer, 78, 2);
  if (count.size() != 2 || count.find_first_not_of("0123456789") != std::string_view::npos) {
    return kErrRfOpCode;
  }
  const int n = (count[0] - '0') * 10 + (count[1] - '0');
  const int blocks = CashbeeBlocks(n);
  bool complete = false;
  for (int k = 1; k <= blocks && !complete; ++k) {
    // Later blocks ask the host again with the offset of the block's first record in place of the
    // "00" at 75: k=2 gives "08" and k=3 gives "16".
    if (k > 1) {
      e3.replace(75, 2, Printf("%02d", kCashbeeBlockRecords * (k - 1) % 100));
      rc = Exchange(e3, &answer);
      if (rc < 1) return rc;
      if (!Approved(answer)) return kErrRfOpDeclined;
      if (!Coded(answer, "E4")) return kErrRfOpCode;
    }
    // For n = 19 and k = 3: min(8, 19 - 16) = 3 records. When n = 0, a single block with count
    // "00" and no records is sent.
    const int in_block = std::min(kCashbeeBlockRecords, n - kCashbeeBlockRecords * (k - 1));
    // Payload: "E01", the block count and block number as 10 digits each, the record width "98",
    // the count in this block, the records, then FS and the beep flag.
    std::string payload = "E01" + Printf("%010d%010d", blocks, k) + "98" + Printf("%02d", in_block);
    for (int i = 0; i < in_block; ++i) {
      const std::string_view rec = At(answer, kCashbeeFirst + kCashbeeStride * i, kCashbeeRecord);
      if (rec.size() != kCashbeeRecord) return kErrRfOpCode;
      payload += rec;
    }
    payload += kSep + Printf("%d", session.beep());
    std::string sam_answer;
    rc = SamCommand(ports, session.settings(), kSamCashbeeData, kSamCashbeeAnswer, payload,
                    &sam_answer);
    platform::SecureWipe(&payload);
    // A SAM failure after the first block is reported as kErrRfOpFinal rather than as its own
    // code.
    if (rc != 1) return k > 1 ? kErrRfOpFinal : rc;
    // The second character of the SAM's answer gives the progress: '2' means the SAM has
    // everything, '1' means it expects more.
    const char progress = sam_answer.size() > 1 ? sam_answer[1] : 0;
    if (progress == '2') {
      complete = true;
    } else if (progress != '1') {
      return kErrRfSamProgress;
    }
  }
  if (!complete) return 0;
  // BuildRfFollowUp copies bytes 7..74 of e3, which the replace at 75 does not reach.
  const std::string tail = Printf("%02d", n % 100) + std::string(6, ' ') + "00" + kSep + kSep;
  rc = Exchange(BuildRfFollowUp("E5", e3, tail), final_answer);
  *final_exchanged = rc >= 1;
  if (rc < 1) return rc;
  return Approved(*final_answer) ? 1 : kErrRfOpFinal;
}

}  // namespace

int RfDownOperatingData(DevicePorts& ports, const RfHostHeader& h, std::string_view sam_type,
                        std::string* out) {
  *out = Failed(kOpOut);
  const std::string sam_code = SamTypeCode(sam_type);
  if (sam_code.empty()) return SamTypeFail(sam_type);
  RfSession session(
      "KaloRfDownOperatingData",
      Printf("KaloRfDownOperatingData [terminalNo : %s, bizName : %s, docSeq : %s, samType : %.*s]",
             h.terminal_no.c_str(), h.biz_name.c_str(), h.doc_seq.c_str(),
             static_cast<int>(sam_type.size()), sam_type.data()));
  if (session.result() != 1) return session.result();
  const char sam = sam_type[0];
  const char* key = SamRecordKey(sam, true);
  DeviceData d;
  int rc = CollectDeviceData(ports, session, sam, &d);
  if (rc != 1) {
    Record(key, Present(h, d), 'X', "");
    return session.Finish(rc);
  }
  // Today's date is passed, so a record of another day (-6) leads to a new download.
  if (CheckSamRecord(key, Present(h, d), Today()) == 1) {
    *out = "O" + std::string(kOpOut - 1, ' ');
    return session.Finish(2);
  }
  // The Cashbee first message carries "00" after the device body as the offset of the first
  // record.
  const std::string first = BuildRfHostMessage(sam == 'T' ? "C3" : "E3", h,
                                               sam_code + DeviceBody(d) + (sam == 'E' ? "00" : ""));
  std::string final_answer;
  bool final_exchanged = false;
  rc = sam == 'T' ? TmoneyDownload(ports, session, first, &final_answer, &final_exchanged)
                  : CashbeeDownload(ports, session, first, &final_answer, &final_exchanged);
  // `out` is replaced only by a real final answer; earlier failures leave it in its failed shape.
  if (final_exchanged) *out = Output(final_answer, kOpOut);
  // After device data is collected, a record is written for every outcome, with the final answer's
  // host field when there is one.
  Record(key, Present(h, d), rc == 1 ? 'O' : 'X', final_answer);
  if (rc != 1) LogRfError("Proc_RF_DownOperatingData", rc);
  platform::SecureWipe(&final_answer);
  return session.Finish(rc);
}

// Unlike the SAM exports, the type is not checked and only the pad's identity is read; the state
// command reports the reader's Payon data.
int RfPayonOpen(DevicePorts& ports, const RfHostHeader& h, std::string_view payon_type) {
  RfSession session("KaloRfPayonOpen",
                    Printf("KaloRfPayonOpen [terminalNo : %s, bizName : %s, docSeq : %s, "
                           "payonType : %.*s]",
                           h.terminal_no.c_str(), h.biz_name.c_str(), h.doc_seq.c_str(),
                           static_cast<int>(payon_type.size()), payon_type.data()));
  if (session.result() != 1) return session.result();
  // The type is cut or padded to one character, so an empty type becomes a blank.
  const std::string type = rf::Fixed(payon_type, 1);
  DeviceData d;
  int rc = PadIdentity(ports, session.settings(), &d);
  if (rc != 1) {
    LogRfError("Proc_RF_PayonOpen", rc);
    return session.Finish(rc);
  }
  std::string frame;
  // The "1" form of the state command, 24 blanks and two FS characters.
  rc = RfExchange(ports, session.settings(), kPayonState,
                  type + "1" + std::string(24, ' ') + kSep + kSep, &frame);
  if (rc > 0 && RfStatus(frame) != 1) rc = RfStatus(frame);
  if (rc <= 0) return session.Finish(rc);
  const std::string_view data = RfData(frame);
  if (data.empty()) return session.Finish(kErrRfPayonEmpty);
  // The answer's first character must repeat the type sent; the next 8 and 16 characters become
  // payon_b and payon_c.
  if (data[0] != type[0]) return session.Finish(kErrRfPayonType);
  PayonRecord present;
  present.terminal_id = h.terminal_no;
  present.field_a = d.field_a;
  present.field_b = d.field_b;
  present.payon_b = std::string(At(data, 1, 8));
  present.payon_c = std::string(At(data, 9, 16));
  // DQ after_header: the kind ('1' or '2'), "1", the pad fields, payon_b and payon_c, then 40
  // blanks, 104 characters in all.
  auto dq = [&](char kind) {
    std::string after = std::string(1, kind) + "1" + rf::Fixed(d.field_a, 16) +
                        rf::Fixed(d.field_b, 10) + rf::Fixed(present.payon_b, 16) +
                        rf::Fixed(present.payon_c, 20) + std::string(40, ' ');
    return BuildRfHostMessage("DQ", h, after);
  };
  // From a DR answer: the identity at 32 (10), payon_b at 62 (8) and payon_c at 78 (16). An empty
  // answer empties all three.
  auto from_answer = [&](std::string_view answer, char status) {
    PayonRecord r = present;
    r.status = status;
    r.identity = std::string(At(answer, 32, 10));
    r.payon_b = std::string(At(answer, 62, 8));
    r.payon_c = std::string(At(answer, 78, 16));
    return r;
  };
  std::string answer;
  if (platform::TrimRight(present.payon_c).empty()) {
    // The reader holds no Payon identity: a new opening, recorded whatever its outcome.
    rc = Exchange(dq('2'), &answer);
    if (rc >= 1 && !Approved(answer)) rc = kErrRfPayonNewDeclined;
    if (rc >= 1 && !Coded(answer, "DR")) rc = kErrRfPayonNewCode;
    PayonRecord r = from_answer(rc >= 1 ? std::string_view(answer) : std::string_view(), 'X');
    if (rc >= 1) {
      std::string written;
      // The "2" form writes the host's payon_b and payon_c into the reader; only success there
      // turns the result into 2 and the record into 'O'.
      rc = RfExchange(ports, session.settings(), kPayonState,
                      type + "2" + rf::Fixed(r.payon_b, 8) + rf::Fixed(r.payon_c, 16), &written);
      if (rc > 0 && RfStatus(written) != 1) rc = RfStatus(written);
      if (rc > 0 && RfData(written).empty()) rc = kErrRfPayonWriteEmpty;
      // A zero result from the exchange is also treated as an empty write.
      if (rc == 0) rc = kErrRfPayonWriteEmpty;
      if (rc > 0) rc = 2;
    }
    if (rc == 2) r.status = 'O';
    WriteRfRecord(kPayonKey, FormatPayonRecord(r));
    if (rc != 2) LogRfError("Proc_RF_PayonOpen", rc);
    return session.Finish(rc);
  }
  std::string stored;
  // When payon_c is present, a current stored record answers 3 without a host exchange.
  if (ReadRfRecordText(kPayonKey, &stored) && !stored.empty() &&
      CheckPayonRecordText(stored, present) == 1) {
    return session.Finish(3);
  }
  rc = Exchange(dq('1'), &answer);
  if (rc >= 1 && !Approved(answer)) rc = kErrRfPayonDeclined;
  if (rc >= 1 && !Coded(answer, "DR")) rc = kErrRfPayonCode;
  // On this path a failure writes no record, so the earlier record stays as it was.
  if (rc < 1) {
    LogRfError("Proc_RF_PayonOpen", rc);
    return session.Finish(rc);
  }
  WriteRfRecord(kPayonKey, FormatPayonRecord(from_answer(answer, 'O')));
  return session.Finish(1);
}

}  // namespace cardelm
