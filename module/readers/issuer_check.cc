/*
 * Checks the host's answer to an earlier IC approval or cancel and passes the issuer's data on to
 * the card. IssuerDataOfExchange validates the request/response pair and cuts the data out.
 * SendIssuerDataToCard splits that data into four parts and sends U6 to the reader.
 * CheckIcCardIssuer loads the settings, holds the reader busy flag around the card step, and
 * cancels an approval with the host when the card refuses it.
 */
#include "module/readers/issuer_check.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "module/approval/approval.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"
#include "platform/serial/serial_port.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

// The reader's issuer operation waits this long for the card.
constexpr int kIssuerSeconds = 10;
// Widths that the four FS-separated parts are cut to, in order.
constexpr size_t kPartLimits[4] = {3, 26, 256, 511};

int Fail(const char* text, int code) {
  Log().Error(text, code);
  return code;
}

// True when the first four characters are digits giving the length of the rest: for "0003abc", n
// is 3 and the size is 7.
bool LengthDigitsMatch(std::string_view r) {
  if (r.size() < 4) return false;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (r[i] < '0' || r[i] > '9') return false;
    n = n * 10 + (r[i] - '0');
  }
  return static_cast<size_t>(n) + 4 == r.size();
}

}  // namespace

int IssuerDataOfExchange(std::string_view request, std::string_view auth, std::string_view response,
                         std::string* data) {
  data->clear();
  if (request.empty() || response.empty()) return kErrIssuerEmpty;
  if (auth.empty()) return kErrIssuerNoAuth;
  if (!LengthDigitsMatch(response)) return kErrIssuerLength;
  // The two-letter message code sits at 5..6; a message shorter than 7 gets an empty code and so
  // fails the pair check.
  const std::string_view req_code = request.size() >= 7 ? request.substr(5, 2) : "";
  const std::string_view resp_code = response.size() >= 7 ? response.substr(5, 2) : "";
  const bool approval = req_code == "IA" && resp_code == "IB";
  const bool cancel = req_code == "IC" && resp_code == "ID";
  if (!approval && !cancel) return kErrIssuerPair;
  // Checked in this order: at least 36 characters, then "SP" at 31..32, then 'O' at 35 for
  // approved.
  if (response.size() < 36 || response.substr(31, 2) != "SP") return kErrIssuerNotSecured;
  if (response[35] != 'O') return kErrIssuerNotApproved;
  const size_t gs = response.find(ascii::kGs);
  if (gs == std::string_view::npos)
    return Fail("KaloCheckIcCardIssuer Error (GS)", kErrIssuerNoData);
  // "S0" right after the first GS means the host sent nothing for the card, which is reported as 0
  // rather than as an error.
  if (response.substr(gs + 1, 2) == "S0") return 0;
  const size_t fs = response.find(ascii::kFs);
  // Also rejects an FS directly before the GS (empty data) and a first FS that lies after the GS.
  if (fs == std::string_view::npos || fs + 1 >= gs) {
    return Fail("KaloCheckIcCardIssuer Error (FS)", kErrIssuerNoData);
  }
  data->assign(response.substr(fs + 1, gs - fs - 1));
  // Example: cancel data "x" becomes "x" followed by three FS.
  if (cancel) data->append(3, ascii::kFs);
  return 1;
}

int SendIssuerDataToCard(DevicePorts& ports, PortRole role, int port_number, int baud,
                         std::string_view data) {
  std::vector<std::string> fields{"00"};
  size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    size_t fs = data.find(ascii::kFs, from);
    // Parts 1 to 3 must each end in an FS and the fourth must not: "a FS b FS c FS d" gives a, b,
    // c and d, while two FS or four FS give kErrIssuerParts.
    if ((i < 3) != (fs != std::string_view::npos)) {
      return Fail("Error (Proc_IcReader_CardIssue)", kErrIssuerParts);
    }
    std::string_view part = data.substr(from, i < 3 ? fs - from : std::string_view::npos);
    fields.emplace_back(part.substr(0, kPartLimits[i]));
    from = i < 3 ? fs + 1 : data.size();
  }
  // fields now holds "00", the four parts and an empty sixth field.
  fields.emplace_back();
  int rc = ports.OpenReader(role, port_number, baud, kIssuerSeconds);
  if (rc != 1) return rc;
  DeviceResponse answer;
  rc = IcReader(ports.Get(role)).U6(fields, &answer);
  ports.Close(role);
  // The parts are copies of the issuer data; they are wiped whatever U6 returned.
  for (std::string& f : fields) platform::SecureWipe(&f);
  if (rc != 1) return rc;
  return answer.Code() == "U6" && answer.Result() == "00" ? 1 : kErrIssuerCardRefused;
}

int CheckIcCardIssuer(DevicePorts& ports, int reader_index, std::string_view request,
                      std::string_view auth, std::string_view response) {
  int rc = LoadModuleSettings();
  Log().Line("KaloCheckIcCardIssuer");
  // The call is logged before the settings result is checked, so a failed load is logged as well.
  if (rc != 1) return Fail("Error Read IniFile", rc);
  std::shared_ptr<const Settings> s = CurrentSettings();

  std::string data;
  int result = IssuerDataOfExchange(request, auth, response, &data);
  // When there is no second-generation data, the check counts as done.
  if (result == 0) {
    Log().Line("No 2nd generation");
    result = 1;
  } else if (result == 1) {
    const bool second = reader_index == 2;
    const PortRole role = second ? PortRole::kReader2 : PortRole::kReader;
    const int port = second ? s->reader_port2 : s->reader_port;
    const int baud = platform::BaudForName(second ? s->reader_baudrate2 : s->reader_baudrate);
    int op;
    {
      // The busy hold ends with this block, so the flag is released before any host cancel below.
      BusyHold busy(ReaderBusyFlag());
      if (!busy.ok()) {
        op = kErrReaderBusy;
      } else if (port < 1) {
        op = kErrPortNotSet;
      } else {
        ScopedStatusNotice notice(*s, KO("카드 발급사 인증 요청 중..."));
        op = SendIssuerDataToCard(ports, role, port, baud, data);
      }
    }
    if (op != 1) Log().Error("KaloCheckIcCardIssuer Card Error", op);
    // Every failure here, a busy reader and an unset port included, becomes kErrIssuerCardRefused.
    result = op == 1 ? 1 : kErrIssuerCardRefused;
    // Only an approval ("IA") is cancelled; a refused cancel keeps kErrIssuerCardRefused.
    if (result == kErrIssuerCardRefused && request.substr(5, 2) == "IA") {
      // The card refused what its issuer approved: the approval must not stand.
      if (IcForceCancelApproval(request, auth, response) == 1) {
        result = kErrIssuerCancelled;
      } else {
        std::string answer;
        result = Reversal(request, response, auth, &answer) == 1 ? kErrIssuerCancelled
                                                                 : kErrIssuerCardRefused;
        platform::SecureWipe(&answer);
      }
    }
  }
  // Any other negative code from IssuerDataOfExchange reaches this point unchanged and is returned
  // as it is.
  platform::SecureWipe(&data);
  char line[64];
  std::snprintf(line, sizeof line, "KaloCheckIcCardIssuer Result : %d", result);
  Log().Text(line, result, result);
  return result;
}

}  // namespace cardelm
