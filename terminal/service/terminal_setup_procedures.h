#ifndef TERMINAL_SERVICE_TERMINAL_SETUP_PROCEDURES_H_
#define TERMINAL_SERVICE_TERMINAL_SETUP_PROCEDURES_H_

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "terminal/service/readers/port_swap.h"
#include "terminal/service/readers/reader_store.h"
#include "terminal/service/request_frame.h"

namespace ordovan {

class ActivityLog;
class ApprovalAccess;
class Dispatcher;
class ModuleAccess;
class OperatorUi;
class SetupAccess;

// Failure codes of the key-download requests, as their frames carry them.
inline constexpr int kErrIcKeyDownload = -1043;  // I1
inline constexpr int kErrRfKeyDownload = -1053;  // R1
inline constexpr int kErrSamRegistration = -1058;
inline constexpr int kErrRfUnknownCode = -56;  // an R sub-code nobody serves
inline constexpr int kErrRfNotInUse = -57;     // RF_CREDIT_USE is neither "Y" nor "y"
inline constexpr int kErrUnknownSubCode = -15;

// Outcomes of the settings' key download for one IC reader.
inline constexpr int kSetupDone = 1;
inline constexpr int kSetupReaderNotConfigured = -1;
inline constexpr int kSetupNoTerminalId = -2;
inline constexpr int kSetupRefused = -3;   // an answer, not "0000"
inline constexpr int kSetupNoAnswer = -4;  // no answer of any length

// The opening and the key downloads of the readers: the logic the settings' easy payment
// tab, its advanced dialog and a POS request share. A request (I1, R1, R5) runs the module
// calls and answers with its frame; the settings' actions submit those same requests through
// the dispatcher, as a POS program would, and tell the operator how they went.
class TerminalSetupProcedures {
 public:
  // Hands a request message to the dispatcher: the response length, or a result <= 0.
  using Submit = std::function<int(const std::string& message, std::string* response)>;

  struct Timings {
    int sam_pause_ms = 200;  // between the RF key download and the SAM registration
  };

  TerminalSetupProcedures(ModuleAccess& config, SetupAccess& setup, ApprovalAccess& approval,
                          OperatorUi& ui, ActivityLog* log, const platform::Clock& clock);

  void SetSubmit(Submit submit) { submit_ = std::move(submit); }
  // The dispatcher taking a settings request as its own frame: STX, FS, "0", FS, FS, "0",
  // FS, the message, ETX (no client library fields).
  static Submit Through(Dispatcher& dispatcher);
  static std::string OwnRequestFrame(std::string_view message);
  // The program's reader state: a reader whose identity a status query or the start-up
  // checks left there gets its authentication information without a question.
  void SetReaderStore(ReaderStore* store) { store_ = store; }
  // The program's one RF port swap; without it no RF call is made (kRfSwapRefused).
  void SetPortSwap(PortSwap* swap) { swap_ = swap; }
  // Set to 1 while a settings action's request runs (the credit handler reads it).
  void SetOwnUiFlag(std::atomic<int>* flag) { own_ui_ = flag; }
  void SetTimings(Timings t) { timings_ = t; }

  // ---- Shared with the requests ----
  // The authentication information of a reader: from its identity when known, else asked
  // of the reader. >= 0 success, else the module's code.
  int ReaderAuthInfo(int reader, std::string* auth_info);
  // The key download sequence: the key download, the reader log-on whatever its result, and
  // when the log-on answered "00" the "AQ" notice to the host (its answer is not looked at).
  // The key download's result.
  int KeyDownloadSequence(int reader, const std::string& terminal_id, const std::string& auth_info);

  // The requests: 80-character frames ("IB", "RB", "RF") with the failure in their result
  // field, or an error response code for a malformed request.
  int HandleIcKeyDownload(const ParsedRequest& request, std::string* response);
  int HandleRfKeyDownload(const ParsedRequest& request, std::string* response);
  int HandleSamRegistration(const ParsedRequest& request, std::string* response);
  // Plugs I1, R1 and R5 into the dispatcher's I and R families (the other sub-codes answer
  // -15 and -56 until the reader maintenance requests take those families over and call the
  // three handlers above).
  void Register(Dispatcher& dispatcher);

  // ---- The settings' actions, through the dispatcher, each ending in one message ----
  // Opening (DN): 1 when the host opened the terminal (112 characters, "0000"), else 0.
  int Opening(const std::string& terminal_id, const std::string& business_number);
  // Key download of IC reader 1 or 2 (I1): kSetupDone or one of the kSetup codes.
  int IcKeyDownload(int reader, const std::string& terminal_id);
  // Reader 1, then reader 2 when reader 1 did not fail and reader 2 is configured.
  int IcKeyDownloads(const std::string& terminal_id);
  // RF key download (R1), then the post-paid SAM registration (R5) 200 ms later: kSetupDone
  // or a negative code.
  int RfKeyDownloadAndSam(const std::string& terminal_id);

  // ---- The advanced settings dialog: straight to the module, nothing stored ----
  // Opening with the dialog's own DN message: 1 when the host answered 'O', else 0.
  int DirectOpening(const std::string& business_number, const std::string& terminal_id);
  // What the dialog's two lists of one reader show: an entry other than "없음" chosen.
  struct ReaderChoice {
    bool port = false;
    bool speed = false;
  };
  // One reader: its authentication information, then the key download sequence. The
  // sequence's result (> 0 keys loaded), or the failing step's code; 0 when the dialog's
  // fields stopped it.
  int DirectKeyDownload(int reader, ReaderChoice choice, const std::string& terminal_id);
  // Reader 1, then reader 2 when its lists are chosen, whatever reader 1 gave.
  void DirectKeyDownloads(ReaderChoice reader1, ReaderChoice reader2,
                          const std::string& terminal_id);

 private:
  int Notify(const std::string& text, int countdown_s, int result);
  int SubmitRequest(const std::string& message, std::string* response);
  bool ReaderConfigured(int reader);
  int RfConfigured();
  int WithRfPorts(const std::function<int()>& call);
  void SendAq(const std::string& logon_answer);
  std::string DocSeq() const;

  ModuleAccess& config_;
  SetupAccess& setup_;
  ApprovalAccess& approval_;
  OperatorUi& ui_;
  ActivityLog* log_;
  const platform::Clock& clock_;
  Submit submit_;
  ReaderStore* store_ = nullptr;
  PortSwap* swap_ = nullptr;
  std::atomic<int>* own_ui_ = nullptr;
  Timings timings_;
};

// The advanced dialog's opening message (104 characters): "DN", the terminal ID, the POS
// identification, serial "000000", blank fields and the business number at 72.
std::string BuildDirectOpeningMessage(std::string_view terminal_id,
                                      std::string_view business_number);

// The "AQ" notice after a reader log-on (121 characters) from the log-on answer's three
// fields (20, 16 and 10 characters at 2, 22 and 38, trailing blanks removed).
std::string BuildAqMessage(std::string_view logon_answer);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_TERMINAL_SETUP_PROCEDURES_H_
