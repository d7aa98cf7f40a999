/*
 * Serves three handler groups: IC reader requests (I), RF reader requests (R) and customer input
 * on the pad (P). Each handler first checks the sub-code and the request length, then writes the
 * request's port fields to the devices, calls one device operation, and wraps its result and any
 * data through Frame, which returns the response length. Key download and SAM registration are
 * passed on to TerminalSetupProcedures, which the constructor connects to the devices' reader
 * store and port swap. Integrity checks record each reader as passed or not in that store, and
 * also in the optional record_ callback.
 */
#include "terminal/service/reader_requests.h"

#include "platform/text.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/readers/reader_kind.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/terminal_setup_procedures.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

constexpr size_t kHead = 12;  // code and terminal ID
// The largest data an input frame can carry; HandleInput refuses signature data above this rather
// than frame it cut short.
constexpr size_t kInputData = kInputFrameLength - 16;

// Returns empty when at is past the end and clips n at the end. Trailing blanks and NULs are
// dropped, so an all-blank field reads as empty.
std::string Field(const std::string& m, size_t at, size_t n) {
  if (at >= m.size()) return std::string();
  std::string f = m.substr(at, n);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.pop_back();
  return f;
}

// Cuts to n or pads with blanks, e.g. Fixed("AB", 4) is "AB  " and Fixed("ABCDE", 4) is "ABCD".
std::string Fixed(std::string_view s, size_t n) {
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

// The RF reader's number; Integrity compares against it to pick the RF-specific result codes.
constexpr int kRf = ReaderNumber(ReaderKind::kRf);

// A '2' at position 12 selects reader 2; any other character, or a message too short to have one,
// selects reader 1.
int ReaderIndex(const std::string& m) { return m.size() > 12 && m[12] == '2' ? 2 : 1; }

}  // namespace

// Always 39 characters: 1 + 1 + 1 + 16 + 10 + 10, each field blank-padded or cut to its width.
std::string StatusData(const ReaderStatus& status) {
  return Fixed(status.hw, 1) + Fixed(status.status1, 1) + Fixed(status.status2, 1) +
         Fixed(status.name, 16) + Fixed(status.version, 10) + Fixed(status.module_id, 10);
}

ReaderRequests::ReaderRequests(ModuleAccess& config, DeviceAccess& devices,
                               TerminalSetupProcedures& setup)
    : config_(config), devices_(devices), setup_(setup) {
  // Setup procedures work on the same reader store and port swap as the devices, so their results
  // and the integrity records stay in one place.
  setup_.SetReaderStore(&devices.reader_store());
  setup_.SetPortSwap(&devices.port_swap());
}

int ReaderRequests::Frame(const ParsedRequest& request, int result, const std::string& data,
                          std::string* response) {
  *response = DeviceFrame(request.message, result, data);
  return static_cast<int>(response->size());
}

void ReaderRequests::Record(int reader, int result, const ReaderStatus& status) {
  // Any result of 1 or more marks the reader as passed; a failed status query arrives here as -1
  // and marks it as not passed.
  devices_.reader_store().SetPassed(ReaderKindOf(reader), result > 0);
  if (record_) record_(reader, result, status);
}

// Returns 1 on a pass. A failed status query returns kErrRfStatus for the RF reader and failure
// otherwise. An RF kRfSwapRefused is passed through as it is; any other failed check returns
// failure.
int ReaderRequests::Integrity(int reader, int failure) {
  ReaderStatus status;
  int rc = devices_.ReaderStatusQuery(reader, &status);
  if (rc < 1) {
    Record(reader, -1, ReaderStatus());
    return reader == kRf ? kErrRfStatus : failure;
  }
  rc = devices_.ReaderIntegrityCheck(reader);
  Record(reader, rc, status);
  if (rc > 0) return 1;
  if (reader == kRf && rc == kRfSwapRefused) return kRfSwapRefused;
  return failure;
}

bool ReaderRequests::RfInUse() {
  return RfCreditUse(config_.GetFlag("VIRTUAL_POS", "RF_CREDIT_USE", 16));
}

int ReaderRequests::HandleIc(const ParsedRequest& request, std::string* response) {
  const std::string& m = request.message;
  // The sub-code is checked before the length, so a one-character message gets kErrUnknownSubCode.
  const char sub = m.size() >= 2 ? m[1] : '\0';
  if (sub < '0' || sub > '7') return kErrUnknownSubCode;
  if (m.size() < kHead) return kErrRequestShort;
  if (sub == '5' && m.size() < 13) return kErrRequestShort;
  // Sub '6' reads through position 25: two digits at 12–13, milliseconds at 14–17, one character
  // at 18 and seven at 19–25.
  if (sub == '6' && m.size() < 26) return kErrRequestShort;
  if (sub == '7' && m.size() < 15) return kErrRequestShort;
  // The request's ports first, the key download included: a POS program that names its
  // reader gets that reader, not the one configured before.
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  // Dispatched only after the port write, so the key download goes to the reader the request
  // names.
  if (sub == '1') return setup_.HandleIcKeyDownload(request, response);

  const int reader = ReaderIndex(m);
  std::string data;
  int result = 1;
  switch (sub) {
    case '0':
      if (devices_.ReaderInitEx("0") <= 0) result = kErrIcInit;
      break;
    case '2':
      result = Integrity(reader, kErrIcIntegrity);
      break;
    case '3': {
      ReaderStatus status;
      if (devices_.ReaderStatusQuery(reader, &status) >= 1) {
        data = StatusData(status);
      } else {
        result = kErrIcStatus;
      }
      break;
    }
    case '4':
      if (devices_.ReaderSetTime(reader) <= 0) result = kErrIcSetTime;
      break;
    case '5': {
      std::string answer;
      // Any character at 12 other than 'N' passes true. A message of exactly 13 characters gives
      // an empty number field.
      int rc = devices_.SecondReaderCard(m[12] != 'N', Field(m, 13, 16), m.substr(2, 10), &answer);
      // Only an answer starting "00" is accepted, and only its first 8 characters go into the
      // frame.
      if (rc > 0 && answer.compare(0, 2, "00") == 0) {
        data = answer.substr(0, 8);
      } else {
        result = kErrIcCardRead;
      }
      Wipe(&answer);
      break;
    }
    case '6': {
      const std::string msec = m.substr(14, 4);
      // Both digit checks come before stoi and the m[12] - '0' conversions, so none of them sees a
      // non-digit; milliseconds range from 0 to 9999.
      if (!platform::AllDigits(m.substr(12, 2)) || !platform::AllDigits(msec))
        return kErrRequestShort;
      std::string answer;
      int rc = devices_.CardExhaustSetTime(m[12] - '0', m[13] - '0', std::stoi(msec),
                                           m.substr(18, 1), Field(m, 19, 7), &answer);
      if (rc > 0) {
        data = answer;
      } else {
        result = kErrIcExhaustTime;
      }
      break;
    }
    case '7':
      // Only a result of exactly 1 counts as success.
      if (devices_.ReaderSettingDevice(m.substr(12, 2), m.substr(14, 1)) != 1) {
        result = kErrIcSetting;
      }
      break;
  }
  return Frame(request, result, data, response);
}

int ReaderRequests::HandleRf(const ParsedRequest& request, std::string* response) {
  const std::string& m = request.message;
  const char sub = m.size() >= 2 ? m[1] : '\0';
  if (sub < '0' || sub > '5') return kErrRfUnknownCode;
  if (m.size() < kHead) return kErrRequestShort;
  // A disabled RF reader is refused before any port write or device call.
  if (!RfInUse()) return kErrRfNotInUse;
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  if (sub == '1') return setup_.HandleRfKeyDownload(request, response);
  if (sub == '5') return setup_.HandleSamRegistration(request, response);

  std::string data;
  int result = 1;
  switch (sub) {
    case '0':
      if (devices_.RfReaderInit() <= 0) result = kErrRfInit;
      break;
    case '2':
      result = Integrity(kRf, kErrRfStatus);
      break;
    case '3': {
      ReaderStatus status;
      if (devices_.ReaderStatusQuery(kRf, &status) >= 1) {
        data = StatusData(status);
      } else {
        result = kErrRfStatusQuery;
      }
      break;
    }
    case '4':
      if (devices_.ReaderSetTime(kRf) <= 0) result = kErrRfSetTime;
      break;
  }
  return Frame(request, result, data, response);
}

int ReaderRequests::HandleInput(const ParsedRequest& request, std::string* response) {
  const std::string& m = request.message;
  const char sub = m.size() >= 2 ? m[1] : '\0';
  if (sub != '0' && sub != '1') return kErrUnknownSubCode;
  if (sub == '0') {
    if (m.size() < 21) return kErrRequestShort;
    const std::string amount_text = Field(m, 12, 9);
    // A blank amount counts as 0. Nine digits at most, e.g. 999999999, always fit an int, so stoi
    // cannot overflow here.
    if (!amount_text.empty() && !platform::AllDigits(amount_text)) return kErrRequestShort;
    const int amount = amount_text.empty() ? 0 : std::stoi(amount_text);
    devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                             request.reader_baud);
    std::string sign_data;
    // The two text fields may come out empty when the message ends before position 21 or 533.
    int rc = devices_.CaptureSignature(request.kiosk, amount, Field(m, 21, 512), Field(m, 533, 256),
                                       &sign_data);
    // Sign data that does not fit the frame would reach the POS program cut short.
    const bool ok = rc > 0 && !sign_data.empty() && sign_data.size() <= kInputData;
    const int result = ok ? 1 : kErrSignature;
    int n = Frame(request, result, ok ? sign_data : std::string(), response);
    // The signature data is wiped once the frame has been built from it, on success and failure
    // alike.
    Wipe(&sign_data);
    return n;
  }
  if (m.size() < 14) return kErrRequestShort;
  const std::string length_text = m.substr(12, 2);
  if (!platform::AllDigits(length_text)) return kErrRequestShort;
  const int max_length = std::stoi(length_text);
  // Two digits give 0–99; "00" and anything above kNumberEntryMax are refused before the pad is
  // touched.
  if (max_length < 1 || max_length > kNumberEntryMax) return kErrRequestShort;
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  std::string digits;
  int rc = devices_.CustomerNumber(request.kiosk, Field(m, 14, 256), max_length, &digits);
  // An empty entry fails even when the device reports success.
  const bool ok = rc >= 1 && !digits.empty();
  const int result = ok ? 1 : kErrNumberEntry;
  int n = Frame(request, result, ok ? digits : std::string(), response);
  Wipe(&digits);
  return n;
}

// Each lambda captures this, so this object must outlive the dispatcher's use of these handlers.
void ReaderRequests::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kI, [this](const ParsedRequest& r, std::string* out) {
    return HandleIc(r, out);
  });
  dispatcher.SetHandler(HandlerGroup::kR, [this](const ParsedRequest& r, std::string* out) {
    return HandleRf(r, out);
  });
  dispatcher.SetHandler(HandlerGroup::kP, [this](const ParsedRequest& r, std::string* out) {
    return HandleInput(r, out);
  });
}

}  // namespace ordovan
