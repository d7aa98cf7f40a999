#ifndef MODULE_APPROVAL_APPROVAL_H_
#define MODULE_APPROVAL_APPROVAL_H_

#include <functional>
#include <string>
#include <string_view>

#include "module/core/van_link.h"

namespace cardelm {

// Result codes of the approval interface (the link's and the preparation's pass through).
inline constexpr int kErrNoFs = -1;
inline constexpr int kErrCPosLength = -30;
inline constexpr int kErrSignBase64 = -35;
inline constexpr int kErrChipFields = -37;
inline constexpr int kErrChipMissing = -38;
inline constexpr int kErrChipBase64 = -39;
inline constexpr int kErrCancelledForLostEot = -40;
inline constexpr int kErrUnconfirmed = -52;
inline constexpr int kErrRefusedCode = -92;
inline constexpr int kErrOpeningFields = -93;
inline constexpr int kErrCancelDeclined = -132;
inline constexpr int kErrCancelNotExchanged = -133;
inline constexpr int kErrForceNoGs = -131;
inline constexpr int kErrInquiryType = -172;

// How a request enters the common approval path.
struct ApprovalCall {
  bool inner = false;             // from one of the module's own exports ("Inner" log tags)
  bool settings_loaded = false;   // the caller loaded the settings: no second load, no
                                  // terminal opening check
  bool check_opening = false;     // with settings_loaded: the opening check runs all the same
  const VanHost* host = nullptr;  // a host given by the caller instead of the configured ones
  // Given the host's answer before it is acknowledged (see ExchangeArgs::keep_answer).
  std::function<void(std::string_view answer)> keep_answer;
};

// The common approval path: checks, opening check, dispatch by transaction code, prepare and
// exchange, the automatic cancel of an unconfirmed approval. Gives the response length with
// the response in `response`, or a negative code.
int RunApproval(std::string_view request, const ApprovalCall& call, std::string* response);

// KaloIcPos: completes a card request with chip fields, sign block and authentication data
// and runs it through the common path.
int IcPos(std::string_view request, std::string_view sign, std::string_view chip,
          std::string_view extra, std::string_view auth, std::string* response,
          std::function<void(std::string_view answer)> keep_answer = nullptr);

// KaloReversal: 1 cancelled (the host's answer in `response`), or -132/-133/-134.
int Reversal(std::string_view request, std::string_view earlier_response, std::string_view auth,
             std::string* response);

// KaloInquiry: the 55 (type 0) or 53 (type 1) character result record.
int Inquiry(int type, std::string_view terminal_id, std::string_view date, std::string_view number,
            std::string_view business_number, std::string_view extra, std::string* result);

// KaloIcForceCancelApproval: 1 cancelled, -131 or -133.
int IcForceCancelApproval(std::string_view request, std::string_view auth,
                          std::string_view earlier_response);

// The messages those entries send and the record KaloInquiry hands back, on their own so their
// layouts can be checked byte for byte.
// The inquiry of `type` 0 (credit) or 1 (cash receipt); `hms` is the time as hhmmss.
std::string BuildInquiryMessage(int type, std::string_view terminal_id, std::string_view date,
                                std::string_view number, std::string_view business_number,
                                std::string_view extra, std::string_view hms);
// The result record of an inquiry from the host's answer `v`.
std::string InquiryRecord(int type, std::string_view v);
// The forced cancel ("IY") of the chip approval `request` answered by `earlier_response`: 1,
// or kErrForceNoGs for a secured request without GS.
int BuildForceCancelMessage(std::string_view request, std::string_view auth,
                            std::string_view earlier_response, std::string* out);

// The card request IcPos completes (credit codes only): chip fields, sign block, GS, extra
// data, authentication block, ETX, CR and the length. 1, or the IcPos code of the fault
// (logged).
int CompleteCardRequest(std::string_view request, std::string_view sign, std::string_view chip,
                        std::string_view extra, std::string_view auth, std::string* out);

// KaloCPos: no checks, no prefix, no verification.
int CPos(std::string_view request, std::string* response);

// FNAISCRDVAN: the direct exchange with the VAN_IP/VAN_PORT pair of `mode`. On failure
// returns -1 with the code's absolute value in `result_code` ("0301").
int FnaisCrdVan(std::string_view mode, std::string_view request, int timeout_s,
                std::string* response, std::string* result_code);

// The log copy of a request: card data masked by transaction code.
std::string MaskedRequestForLog(std::string_view request);

}  // namespace cardelm

#endif  // MODULE_APPROVAL_APPROVAL_H_
