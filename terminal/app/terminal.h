#ifndef TERMINAL_APP_TERMINAL_H_
#define TERMINAL_APP_TERMINAL_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ledger/record_store.h"
#include "platform/control/control_socket.h"
#include "terminal/app/server_control.h"
#include "terminal/app/startup_steps.h"
#include "terminal/records/manual_transaction.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/background_cancel.h"
#include "terminal/service/cash_ic_handler.h"
#include "terminal/service/cash_receipt_handler.h"
#include "terminal/service/credit_handler.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/module_access.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/point_handler.h"
#include "terminal/service/reader_requests.h"
#include "terminal/service/readers/integrity_log.h"
#include "terminal/service/readers/reader_checks.h"
#include "terminal/service/reversal_access.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/setup_access.h"
#include "terminal/service/terminal_setup_procedures.h"
#include "terminal/service/zero_pay_handler.h"
#include "terminal/setup/terminal_config.h"
#include "terminal/tms/tms_update.h"

namespace ordovan {

class OperatorUi;

// The terminal program put together once, for the headless service and a windowed build
// alike: settings, activity log, module access, dispatcher and its handlers, link server,
// server control and the control endpoint. The caller brings the operator interface and
// runs the event loop; the loop watches control_fd() and calls HandleControlReadable().
//
//   ordovan::Terminal terminal(ui, {.port_override = 0, .say = Print});
//   if (terminal.OpenControl() == ordovan::Terminal::Control::kOwnedElsewhere) return 0;
//   terminal.Begin(/*serve_now=*/false);
//   while (!terminal.quit_requested()) { poll(control_fd) ... HandleControlReadable(); }
//   terminal.Finish();
class Terminal {
 public:
  struct Options {
    int port_override = 0;  // serve on this port instead of SERVER_PORT (0: none)
    // The program's own notices (where it serves, where its home is), one line each, and
    // its complaints (no control channel).
    std::function<void(const std::string& line)> say;
    std::function<void(const std::string& line)> warn;
    // The program checks its readers at start and gates every server start on their
    // integrity, windowed or as a service; the results go to the device access. Off, every
    // reader counts as passed (in-process uses that bring no readers).
    bool reader_checks = false;
    // The start-up's question for a reader that is not set up opens the settings window:
    // off for the service, which has none.
    bool settings_question = true;
    // The readers those checks talk to (null: the module's).
    Readers* readers = nullptr;
  };
  enum class Control { kOpened, kOwnedElsewhere, kUnavailable };

  // Finds the program home, creates its configuration when missing and loads the settings.
  Terminal(OperatorUi& ui, Options options);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the control endpoint, the program's identity: one terminal program per machine.
  // kOwnedElsewhere means another copy runs (this one should leave); kUnavailable that
  // there is no trustworthy place for it (logged; the program runs without it).
  Control OpenControl();
  // The start-up steps before the server (see RunStartupSteps): companion files, client
  // library refresh, the TMS update unless `no_update`, the watchdog. True when the program
  // must end now because a downloaded release takes over. `program_args` are this run's
  // arguments, for the watchdog's and the update's restarts.
  // `download` runs the download in a window (null: without one).
  bool RunStartupSteps(bool no_update, const std::vector<std::string>& program_args,
                       TmsUpdate::Downloader download = nullptr);
  // The start-up's TMS update step on demand (the settings' "V-TMS 실행"), with the
  // arguments the start-up steps were given for the restart. 1 when the program must end
  // now for the new release; `check` gets what the release check found.
  int RunTmsUpdate(TmsUpdate::Downloader download, TmsCheck* check);
  // Logs the start, readies the dispatcher, takes back an approval the last run left
  // unconfirmed (see NetworkCancel::RecoverUnconfirmed; its notice is shown on a thread of
  // its own, so the server does not wait for the operator), runs the reader checks (when
  // asked for) and starts the server when AUTO_RUN (or `serve_now`) says so.
  void Begin(bool serve_now);

  // Descriptor that becomes readable when a control command waits (-1 without endpoint).
  int control_fd() const { return endpoint_.is_open() ? endpoint_.fd() : -1; }
  // Takes the waiting control commands and carries them out. Never blocks.
  void HandleControlReadable();
  bool quit_requested() const { return control_.quit_requested(); }
  // Asks the program to end (a signal, the window closed); `why` goes to the log.
  void RequestQuit(const std::string& why, int code);

  // Stops the server after the transaction in progress and gives the endpoint up. The
  // operator interface's own waits are ended by the caller first.
  void Finish();

  const std::string& home() const { return home_; }
  const std::string& config_path() const { return config_; }
  bool config_created() const { return created_; }
  const TerminalSettings& settings() const { return settings_; }
  // Reads the settings again (the settings window closed) and applies what is held.
  void ReloadSettings();
  const std::string& control_path() const { return control_path_; }
  ActivityLog& log() { return log_; }
  LinkServer& server() { return server_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  ServerControl& server_control() { return control_; }
  // The waits of the on-screen entry windows; the stop-process command clears them.
  EntryWaits& entry_waits() { return waits_; }
  // What the transaction handlers keep for a network cancel.
  PendingApproval& pending() { return pending_; }
  ReversedStore& reversed_store() { return reversed_; }
  NetworkCancel& network_cancel() { return cancel_; }
  BackgroundCancel& background_cancel() { return background_cancel_; }
  ApprovalAccess& approval() { return approval_; }
  // The reader checks, or null when the options did not ask for them.
  ReaderChecks* reader_checks() { return checks_.get(); }
  DeviceAccess& devices() { return devices_; }
  // The readers the checks talk to (the module's, unless the options brought others).
  Readers& readers() { return options_.readers ? *options_.readers : devices_.readers(); }
  // The module's configuration and device exports, for the settings window.
  ModuleAccess& module() { return module_; }
  DeviceModule& device_module() { return device_module_; }
  IntegrityLog& integrity_log() { return integrity_log_; }
  // Reader maintenance and customer input (I, R, P), with the opening and key-download
  // procedures the settings share.
  TerminalSetupProcedures& setup_procedures() { return procedures_; }
  ReaderRequests& reader_requests() { return requests_; }
  // A request of the program's own windows (a settings action, a manual transaction) is
  // running on the calling thread. A POS program's request that the server thread runs at
  // the same moment is not one.
  bool OwnUiRequestActive() const {
    return own_ui_request_.load() != 0 && std::this_thread::get_id() == own_ui_thread_;
  }
  // The manual transactions' record files and the transactions themselves (the windows of
  // the easy payment tab and the history sit on them).
  RecordStore& records() { return records_; }
  ManualTransaction& manual_transactions() { return manual_; }

 private:
  // What the start-up steps and the TMS step on demand run with.
  StartupStepsSetup StepsSetup(bool no_update, TmsUpdate::Downloader download);
  void Say(const std::string& line);
  void Warn(const std::string& line);
  void SayServing();
  void RecoverUnconfirmedApproval(bool at_start = true);
  void JoinNotice();

  Options options_;
  std::string home_;
  std::string config_;
  std::vector<std::string> program_args_;  // as the start-up steps were given them
  bool created_ = false;
  ActivityLog log_;
  TerminalSettings settings_;
  OperatorUi& ui_;
  CardelmModule module_;
  Dispatcher dispatcher_;
  CardelmApproval approval_;
  OpeningHandlers opening_;
  PendingApproval pending_;
  CardelmReversal reversal_;
  ReversedStore reversed_;
  NetworkCancel cancel_;
  // An approval the approval step kept awaiting its cancel is taken back right after the
  // connection, not at the next request.
  BackgroundCancel background_cancel_;
  std::thread notice_;  // the operator notice of the start's cancel
  EntryWaits waits_;
  // The credit sale: device access and the handler (the reversed store is above).
  CardelmDevices device_module_;
  DeviceAccess devices_;
  HandlerSeams seams_;  // what every transaction handler below works with
  CreditHandler credit_;
  // Cash receipts (C0, C1) and zero-pay QR payments (Z0-Z2) on the same device access.
  CashReceiptHandler cash_receipt_;
  ZeroPayHandler zero_pay_;
  // Points and membership (Y0 … Y7) and the cash IC card (H0 … H4).
  PointHandler points_;
  CashIcHandler cash_ic_;
  LinkServer server_;
  IntegrityLog integrity_log_;
  std::unique_ptr<ReaderChecks> checks_;
  // Reader maintenance and customer input requests.
  CardelmSetup setup_module_;
  TerminalSetupProcedures procedures_;
  ReaderRequests requests_;
  std::atomic<int> own_ui_request_{0};
  // The thread whose windows set the own-UI request: the flag speaks for its requests only,
  // never for a POS program's request the server thread runs meanwhile.
  const std::thread::id own_ui_thread_ = std::this_thread::get_id();
  RecordStore records_;
  ManualTransaction manual_;
  ServerControl control_;
  platform::control::ControlEndpoint endpoint_;
  std::string control_path_;
};

// Files of the program home: the device keys rewritten for a call, the last approval.
inline constexpr char kSavedDeviceKeysFileName[] = "saved_device_keys";
inline constexpr char kReversedStoreFileName[] = "reversed";

// The name of the terminal program's control endpoint.
inline constexpr char kControlEndpointName[] = "NimZIDUMsg";

}  // namespace ordovan

#endif  // TERMINAL_APP_TERMINAL_H_
