// Process control: the stop command, the reader log-on and the customer question.
#include <cstdio>
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/core/module_state.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/input/customer_question.h"
#include "module/readers/dongle_logon.h"
#include "module/transport/serial_comm.h"
#include "module/transport/stop_process.h"

namespace {

// Both logon exports come here, so faults are logged as KaloDongleLogon. Index -1 selects the
// sign-pad port. The record goes to out only when the logon returns a positive code; it is capped
// at 97 bytes and always terminated, so out must hold 97 bytes.
int Logon(int index, const char* command, const char* business_number, const char* terminal_id,
          const char* filler, char* out) {
  return cardelm::GuardExport("KaloDongleLogon", [&] {
    cardelm::DongleLogonRequest request;
    request.index = index;
    request.command = cardelm::CallerString(command);
    request.business_number = cardelm::CallerString(business_number);
    request.terminal_id = cardelm::CallerString(terminal_id);
    request.filler = cardelm::CallerString(filler);
    std::string record;
    int rc = cardelm::DongleLogon(cardelm::ModulePorts(), request, &record);
    // 96 and the record's terminator.
    if (rc > 0) cardelm::CopyOut(&record, out, 97, cardelm::Nul::kAlways);
    return rc;
  });
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloStopProcess(int type) {
  return cardelm::GuardExport("KaloStopProcess", [&] {
    // Settings are loaded before the log line is written and before the stop command goes out over
    // the module ports.
    cardelm::LoadModuleSettings();
    // 64 bytes is ample: the fixed text is 25 characters and an int adds at most 11, so the
    // longest line, for INT_MIN, is 36 characters.
    char line[64];
    std::snprintf(line, sizeof line, "KaloStopProcess [type : %d]", type);
    cardelm::Log().Write(cardelm::kLogPosRecv, 0, line, static_cast<int>(std::strlen(line)));
    return cardelm::StopProcess(cardelm::ModulePorts(), type);
  });
}

KALO_API int KALO_CALL KaloDongleLogon(const char* command, const char* businessNumber,
                                       const char* terminalId, const char* filler, char* out) {
  return Logon(-1, command, businessNumber, terminalId, filler, out);
}

KALO_API int KALO_CALL KaloDongleLogonIcIdx(int readerIdx, const char* command,
                                            const char* businessNumber, const char* terminalId,
                                            const char* filler, char* out) {
  // Index 1 or 2 picks a reader's port; anything else is the sign-pad port, as the plain form.
  const int index = (readerIdx == 1 || readerIdx == 2) ? readerIdx : -1;
  // For example, readerIdx 0 or 3 becomes -1 and takes the same path as KaloDongleLogon.
  return Logon(index, command, businessNumber, terminalId, filler, out);
}

// Copies every argument into a CustomerQuestion and hands it to the question runner; all four
// button texts are read through CallerString whatever btnCnt is.
KALO_API int KALO_CALL KaloCustomerQuestion(int btnCnt, int serviceType, const char* titleMsg1,
                                            const char* titleMsg2, const char* btnMsg1,
                                            const char* btnMsg2, const char* btnMsg3,
                                            const char* btnMsg4, int timeout, int isBeep,
                                            const char* etcData) {
  return cardelm::GuardExport("KaloCustomerQuestion", [&] {
    cardelm::CustomerQuestion q;
    q.buttons = btnCnt;
    q.service_type = serviceType;
    q.title1 = cardelm::CallerString(titleMsg1);
    q.title2 = cardelm::CallerString(titleMsg2);
    q.button_text = {cardelm::CallerString(btnMsg1), cardelm::CallerString(btnMsg2),
                     cardelm::CallerString(btnMsg3), cardelm::CallerString(btnMsg4)};
    q.seconds = timeout;
    q.beep = isBeep;
    q.extra = cardelm::CallerString(etcData);
    return cardelm::AskCustomerQuestion(cardelm::ModulePorts(), q);
  });
}

}  // extern "C"
