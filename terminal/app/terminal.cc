#include "terminal/app/terminal.h"

#include "include/cardelm.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/app/barcode_scanner.h"
#include "terminal/app/startup_steps.h"
#include "terminal/service/operator_ui.h"
#include "terminal/setup/watchdog.h"

namespace ordovan {
namespace {

std::string FindHome() { return platform::ProgramHome(platform::ExecutableDir()); }

}  // namespace

Terminal::Terminal(OperatorUi& ui, Options options)
    : options_(std::move(options)),
      home_(FindHome()),
      config_(platform::JoinPath(home_, platform::kConfigFileName)),
      created_(CreateTerminalConfigIfMissing(config_)),
      log_(home_, platform::DefaultClock()),
      settings_(LoadTerminalSettings(config_)),
      ui_(ui),
      dispatcher_(module_, &log_),
      opening_(module_, approval_, &log_, platform::DefaultClock()),
      reversal_(&log_),
      reversed_(module_, platform::JoinPath(home_, kReversedStoreFileName)),
      cancel_(module_, approval_, reversal_, reversed_, ui_, &log_),
      background_cancel_(cancel_, reversed_, ui_, &log_),
      devices_(module_, device_module_, &log_, &ui_, waits_,
               platform::JoinPath(home_, kSavedDeviceKeysFileName)),
      seams_{module_,
             devices_,
             approval_,
             pending_,
             reversed_,
             &log_,
             platform::DefaultClock(),
             &background_cancel_},
      credit_(seams_),
      cash_receipt_(seams_),
      zero_pay_(seams_),
      points_(seams_),
      cash_ic_(seams_),
      server_(dispatcher_, ui_, log_, pending_),
      integrity_log_(home_, platform::DefaultClock()),
      // The checks fill the device access's reader store: the sales and the POS program's
      // requests find there what the start-up learned.
      checks_(options_.reader_checks
                  ? std::make_unique<ReaderChecks>(
                        config_, options_.readers ? *options_.readers : devices_.readers(),
                        devices_.reader_store(), integrity_log_, ui_, log_)
                  : nullptr),
      procedures_(module_, setup_module_, approval_, ui_, &log_, platform::DefaultClock()),
      requests_(module_, devices_, procedures_),
      records_(home_, platform::DefaultClock()),
      manual_(module_, records_, TerminalSetupProcedures::Through(dispatcher_), &own_ui_request_,
              [this] { return credit_.receipt_sign_data(); }),
      control_(config_, server_, ui_, log_, module_,
               {.integrity_gate =
                    checks_ ? std::function<bool()>([this] { return checks_->IntegrityGate(); })
                            : nullptr,
                .clear_device_waits = [this] { waits_.ClearAll(); }}) {
  control_.set_port_override(options_.port_override);
  if (checks_) checks_->SetSettingsQuestion(options_.settings_question);
  reversal_.UseDevices(&devices_);
  procedures_.SetSubmit(TerminalSetupProcedures::Through(dispatcher_));
  procedures_.SetOwnUiFlag(&own_ui_request_);
  credit_.SetOwnUiRequest([this] { return OwnUiRequestActive(); });
  // An integrity run a POS program asked for is written to the integrity log; its outcome is
  // already in the reader store, where the server start's gate finds it like the program's
  // own.
  requests_.SetIntegrityRecord([this](int reader, int result, const ReaderStatus& status) {
    integrity_log_.Write(ReaderKindOf(reader), false, result, status.identity());
  });
  // A new request must not replace an approval whose cancel has not got through yet.
  reversed_.SetBeforeNewRequest([this] { RecoverUnconfirmedApproval(false); });
  server_.SetReversal([this](const std::string& response) {
    return cancel_.DoReversalProcess(pending_, response);
  });
  server_.SetDeliveryHooks({.began = [this] { reversed_.BeginLinkRequest(); },
                            .confirmed = [this] { reversed_.MarkDelivered(); },
                            .ended =
                                [this] {
                                  reversed_.EndLinkRequest();
                                  background_cancel_.ConnectionOver();
                                }});
}

Terminal::~Terminal() {
  // Its attempt uses the reversal and the devices, which go before it.
  background_cancel_.Stop();
  JoinNotice();
}

void Terminal::JoinNotice() {
  if (notice_.joinable()) notice_.join();
}

void Terminal::RecoverUnconfirmedApproval(bool at_start) {
  NetworkCancel::Recovery r = cancel_.RecoverUnconfirmed(at_start);
  if (!r.acted) return;
  Say(r.result > 0 ? "cancelled an approval the POS program never confirmed"
                   : "an approval the POS program never confirmed: cancel result " +
                         std::to_string(r.result));
  if (r.notice.empty()) return;
  // The operator reads it while the server already serves; the box closes by itself. An
  // earlier notice's box is closed by now or within its own time.
  JoinNotice();
  notice_ = std::thread([this, notice = r.notice] {
    ui_.ShowMessage(notice, MessageButtons::kClose, kCancelNoticeSeconds, MessageAnswer::kClose);
  });
}

void Terminal::Say(const std::string& line) {
  if (options_.say) options_.say(line);
}

void Terminal::Warn(const std::string& line) {
  if (options_.warn) options_.warn(line);
}

void Terminal::SayServing() {
  Say("serving on " + settings_.server_bind + ":" + std::to_string(server_.port()));
}

Terminal::Control Terminal::OpenControl() {
  platform::control::EndpointChoice choice =
      platform::control::ChooseEndpoint(kControlEndpointName);
  control_path_ = choice.path;
  if (choice.path.empty()) {
    // Talking through a place someone else prepared would let them steer this program.
    log_.Write("Control channel refused: " + choice.error, -1);
    Warn("control channel refused: " + choice.error);
    return Control::kUnavailable;
  }
  switch (endpoint_.Open(control_path_)) {
    case platform::control::ControlEndpoint::OpenResult::kOwnedElsewhere:
      return Control::kOwnedElsewhere;
    case platform::control::ControlEndpoint::OpenResult::kFailed:
      Warn("control channel " + control_path_ + " unavailable");
      return Control::kUnavailable;
    case platform::control::ControlEndpoint::OpenResult::kOpened:
      break;
  }
  return Control::kOpened;
}

StartupStepsSetup Terminal::StepsSetup(bool no_update, TmsUpdate::Downloader download) {
  // The release's digest is kept protected in the configuration, as other secrets are.
  const std::string sha256 =
      module_.GetFlagEx("VIRTUAL_POS", "TMS_SHA256", 129, config_, /*protect=*/true);
  return {.home = home_,
          .config = config_,
          .exe_dir = platform::ExecutableDir(),
          .no_update = no_update,
          .program_args = program_args_,
          .release_sha256 = sha256,
          .download = std::move(download)};
}

bool Terminal::RunStartupSteps(bool no_update, const std::vector<std::string>& program_args,
                               TmsUpdate::Downloader download) {
  program_args_ = program_args;
  return ordovan::RunStartupSteps(StepsSetup(no_update, std::move(download)), settings_, log_);
}

int Terminal::RunTmsUpdate(TmsUpdate::Downloader download, TmsCheck* check) {
  // As at start-up: a watchdog left running would start this program again the moment it
  // ends for the new release, beside the one the helper starts. It comes back when no
  // release takes over.
  WatchdogControl watchdog(home_, platform::JoinPath(platform::ExecutableDir(), "ordovan"), &log_);
  if (settings_.watch_dog) watchdog.Stop();
  const int r = RunTmsUpdateStep(StepsSetup(false, std::move(download)), log_, check);
  if (r != 1 && settings_.watch_dog) watchdog.Start(program_args_);
  return r;
}

void Terminal::Begin(bool serve_now) {
  log_.Write("Program Start", 0);
  // Device keys a previous run rewrote for a call and never put back (it died in between).
  devices_.saved_keys().RecoverAtStart();
  // Record files past their 90 days go before anything can write a new one.
  const int removed = records_.Housekeeping();
  if (removed != 0) log_.Write("Record housekeeping", removed);
  // Without the start-up checks no integrity run gates the readers: every configured reader
  // counts as passed. With them, the checks decide.
  if (!checks_) {
    for (ReaderKind kind : kAllReaders) devices_.reader_store().SetPassed(kind, true);
  }
  devices_.SetAppCardRequest([this] { return AppCardRequestFromConfig(config_); });
  dispatcher_.LoadClientLibraryData();
  dispatcher_.SetSignImageFromSetting(settings_.sign_path);
  opening_.Register(dispatcher_);
  cancel_.Register(dispatcher_);
  credit_.Register(dispatcher_);
  requests_.Register(dispatcher_);
  cash_receipt_.Register(dispatcher_);
  zero_pay_.Register(dispatcher_);
  points_.Register(dispatcher_);
  cash_ic_.Register(dispatcher_);
  // Before the first request can replace what the store keeps.
  RecoverUnconfirmedApproval();
  // What earlier prepaid refunds still owe the host goes out before anything new.
  const int owed = KaloRfDeliverOwed();
  if (owed != 0) log_.Write("Prepaid refund messages still owed", owed);
  Say("program home " + home_ + ", control channel " + control_path_);
  if (checks_) checks_->RunStartupChecks();
  ui_.ShowStatus(1, KO("서버를 시작해 주세요."), status_style::kStopped);
  if ((settings_.auto_run || serve_now) && control_.Start()) SayServing();
}

void Terminal::ReloadSettings() {
  settings_ = LoadTerminalSettings(config_);
  dispatcher_.SetSignImageFromSetting(settings_.sign_path);
}

void Terminal::HandleControlReadable() {
  platform::control::Command command;
  while (!control_.quit_requested() && endpoint_.is_open() && endpoint_.Receive(0, &command) == 1) {
    bool was_running = server_.running();
    control_.HandleCommand(command.group, command.type);
    if (!was_running && server_.running()) SayServing();
  }
}

void Terminal::RequestQuit(const std::string& why, int code) {
  log_.Write(why, code);
  control_.RequestQuit();
}

void Terminal::Finish() {
  // A transaction in progress finishes before the server ends.
  if (server_.running()) control_.StopForExit();
  server_.Join();
  background_cancel_.Stop();
  JoinNotice();
  endpoint_.Close();
  log_.Write("Kalo Virtual Pos Close", 0);
  Say("closed");
}

}  // namespace ordovan
