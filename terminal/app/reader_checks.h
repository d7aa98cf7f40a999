#ifndef TERMINAL_APP_READER_CHECKS_H_
#define TERMINAL_APP_READER_CHECKS_H_

#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/ini/ini_file.h"

namespace ordovan {

class ActivityLog;
class ModuleAccess;
class OperatorUi;

enum class ReaderKind { kMain, kSecond, kRf };

// What a status query tells about a reader (each field at most 16 characters).
struct ReaderIdentity {
  std::string name;
  std::string version;
  std::string module_id;
  bool hardware_ok = false;  // first status character blank
};

// The module's reader maintenance as the checks use it. Results are the module's codes:
// > 0 success; -152 from Integrity means the reader's self-test failed.
class ReaderMaintenance {
 public:
  virtual ~ReaderMaintenance() = default;
  virtual int Status(ReaderKind kind, ReaderIdentity* identity) = 0;
  virtual int SetTime(ReaderKind kind) = 0;
  virtual int Integrity(ReaderKind kind) = 0;
};

// The real module through include/cardelm.h. The contactless reader is driven on the sign
// pad's channel, so its calls point SIGN_PORT/SIGN_BAUDRATE at RF_READER_PORT/
// RF_READER_BAUDRATE for the call and put them back afterwards; when that cannot be done
// the call is skipped with -999.
class CardelmReaderMaintenance : public ReaderMaintenance {
 public:
  explicit CardelmReaderMaintenance(ModuleAccess& module) : module_(module) {}
  int Status(ReaderKind kind, ReaderIdentity* identity) override;
  int SetTime(ReaderKind kind) override;
  int Integrity(ReaderKind kind) override;

 private:
  template <typename Fn>
  int WithRfPort(Fn fn);
  ModuleAccess& module_;
};

inline constexpr int kIntegrityFailed = -152;
inline constexpr int kRfSwapRefused = -999;

// The daily integrity logs in <home>/Integrity: "integrity.YYYYMMDD" for both IC readers,
// "integrity_rf.YYYYMMDD" for the contactless one. One line per check, CR LF ended:
// time HHMMSSmmm, S/F/G, A(utomatic)/M(anual), model name (16) and version (16). A file
// that cannot be written is passed over silently.
class IntegrityLog {
 public:
  IntegrityLog(std::string home, const platform::Clock& clock)
      : home_(std::move(home)), clock_(clock) {}
  static std::string Path(const std::string& home, bool rf, const std::string& yyyymmdd);
  static std::string Line(const platform::LocalTime& at, int result, bool automatic,
                          const std::string& name, const std::string& version);
  void Write(ReaderKind kind, bool automatic, int result, const ReaderIdentity& identity);

 private:
  std::string home_;
  const platform::Clock& clock_;
  std::mutex mu_;
};

// Reader ports usable for a check: port and rate both digits, the port not beginning with
// "0". A key that is missing or "0" means the reader is not in use.
bool ReaderConfigured(const platform::IniSnapshot& ini, ReaderKind kind);
bool ReaderInUse(const platform::IniSnapshot& ini, ReaderKind kind);
bool RfCreditEnabled(const platform::IniSnapshot& ini);

// The terminal program's own reader checks: at start-up (status, clock, integrity per
// reader, results in the status lines) and the integrity gate every server start passes.
// Keeps the process-wide identities and pass flags. Runs on the user interface thread.
class ReaderChecks {
 public:
  ReaderChecks(std::string config_path, ReaderMaintenance& readers, IntegrityLog& log,
               OperatorUi& ui, ActivityLog& activity);

  // The start-up checks. A reader whose ports are not usable gets the settings question
  // (10 s); answering "설정" opens the settings.
  void RunStartupChecks();
  // The gate before a server start: true lets the start go on.
  bool IntegrityGate();

  // An integrity run made elsewhere (a POS program's I2/R2): its identity and outcome
  // become the reader's, as if the check had run here.
  void Remember(ReaderKind kind, const ReaderIdentity& identity, bool passed);

  // The server thread's requests write these too (Remember), hence the lock.
  bool passed(ReaderKind kind) const {
    std::lock_guard<std::mutex> lock(state_mu_);
    return state(kind).passed;
  }
  ReaderIdentity identity(ReaderKind kind) const {
    std::lock_guard<std::mutex> lock(state_mu_);
    return state(kind).identity;
  }

 private:
  struct State {
    ReaderIdentity identity;
    bool passed = false;
  };
  State& state(ReaderKind kind) { return states_[static_cast<int>(kind)]; }
  const State& state(ReaderKind kind) const { return states_[static_cast<int>(kind)]; }
  // Status, clock (automatic runs) and integrity of one reader; writes its log line.
  bool Check(ReaderKind kind, bool automatic, bool set_time);
  bool GateOne(ReaderKind kind);

  std::string config_path_;
  ReaderMaintenance& readers_;
  IntegrityLog& log_;
  OperatorUi& ui_;
  ActivityLog& activity_;
  mutable std::mutex state_mu_;
  State states_[3];
};

}  // namespace ordovan

#endif  // TERMINAL_APP_READER_CHECKS_H_
