#ifndef TERMINAL_SERVICE_READER_REQUESTS_H_
#define TERMINAL_SERVICE_READER_REQUESTS_H_

// The POS program's reader maintenance (I0-I7 on the IC readers, R0-R5 on the RF reader)
// and customer input (P0 signature, P1 number). Each answers with the device frame of its
// code (80 characters; P 2064) and carries a device failure in the frame's result field as
// the request's own four-digit code; only a malformed request ends in an error response.
//
// Request messages (offsets from 0; code 0-1, terminal ID 2-11 as everywhere):
//   I1-I4  reader index at 12: "2" reader 2, anything else (or nothing) reader 1
//   I5     display option at 12 ("N": the card window stays hidden), card prompt 13-28
//   I6     exhaust time 12-25: transaction type 12, media type 13, milliseconds 14-17,
//          set value 18, extra data 19-25
//   I7     device setting 12-14: setting type 12-13, value 14
//   P0     amount 12-20, sign directory 21-532, sign file name 533-788 (blank-filled)
//   P1     maximum length 12-13, prompt from 14 (blank-filled, at most 16 shown)
// The I1, R1 and R5 key downloads and SAM registration are the setup procedures' own.

#include <functional>
#include <string>

#include "terminal/service/device_access.h"
#include "terminal/service/request_frame.h"

namespace ordovan {

class Dispatcher;
class ModuleAccess;
class TerminalSetupProcedures;

// Failure codes the frames carry (as "%04d" of their absolute value).
inline constexpr int kErrIcInit = -1042;
inline constexpr int kErrIcIntegrity = -1047;
inline constexpr int kErrIcStatus = -1046;
inline constexpr int kErrIcSetTime = -1045;
inline constexpr int kErrIcCardRead = -1048;
inline constexpr int kErrIcExhaustTime = -1049;
inline constexpr int kErrIcSetting = -1050;
inline constexpr int kErrRfInit = -1052;
inline constexpr int kErrRfStatus = -1057;  // R2's status step and its integrity failure
inline constexpr int kErrRfStatusQuery = -1056;
inline constexpr int kErrRfSetTime = -1055;
inline constexpr int kErrSignature = -1061;
inline constexpr int kErrNumberEntry = -1062;
// R2's integrity step could not have the RF port swapped in: kRfSwapRefused, carried as it is.

// The largest number a P1 request may ask for.
inline constexpr int kNumberEntryMax = 32;

class ReaderRequests {
 public:
  // An integrity run on request, for the program's integrity log and its reader state:
  // the reader (1, 2, 3 the RF reader), the result (-1 when the status query failed, else
  // the integrity test's) and what the status query told (empty after a failed one).
  using IntegrityRecord = std::function<void(int reader, int result, const ReaderStatus& status)>;

  // Hands the procedures the reader store and the RF port swap of `devices`.
  ReaderRequests(ModuleAccess& config, DeviceAccess& devices, TerminalSetupProcedures& setup);

  void SetIntegrityRecord(IntegrityRecord record) { record_ = std::move(record); }

  int HandleIc(const ParsedRequest& request, std::string* response);
  int HandleRf(const ParsedRequest& request, std::string* response);
  int HandleInput(const ParsedRequest& request, std::string* response);
  // Takes the I, R and P families of the dispatcher.
  void Register(Dispatcher& dispatcher);

 private:
  int Frame(const ParsedRequest& request, int result, const std::string& data,
            std::string* response);
  int Integrity(int reader, int failure);
  void Record(int reader, int result, const ReaderStatus& status);
  bool RfInUse();

  ModuleAccess& config_;
  DeviceAccess& devices_;
  TerminalSetupProcedures& setup_;
  IntegrityRecord record_;
};

// The I3/R3 data: the three status flags (one character each), identification number (16),
// version (10) and serial number (10).
std::string StatusData(const ReaderStatus& status);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READER_REQUESTS_H_
