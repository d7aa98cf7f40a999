#ifndef TERMINAL_SERVICE_READERS_READER_OPERATIONS_H_
#define TERMINAL_SERVICE_READERS_READER_OPERATIONS_H_

// The module's reader maintenance as the terminal program uses it, one interface for every
// reader: an IC reader answers by its index, the RF reader through the port swap (it sits on
// the sign pad's channel). The start-up checks, the server start's gate and the POS
// program's I/R requests all go through these.

#include <string>

#include "terminal/service/readers/port_swap.h"
#include "terminal/service/readers/reader_kind.h"
#include "terminal/service/readers/reader_store.h"

namespace ordovan {

// What a status query tells: three one-character status flags (the first blank when the
// hardware is sound), the reader's name (its identification number), version and module ID
// (its serial number), each at most 16 characters.
struct ReaderStatus {
  std::string hw, status1, status2;
  std::string name, version, module_id;

  bool hardware_ok() const { return !hw.empty() && hw[0] == ' '; }
  ReaderIdentity identity() const {
    return {.name = name, .version = version, .module_id = module_id, .hardware_ok = hardware_ok()};
  }
};

// One reader's maintenance. Results are the module's codes; the RF reader's are
// kRfSwapRefused when its port could not be swapped in (the call is then not made).
class ReaderOperations {
 public:
  virtual ~ReaderOperations() = default;
  virtual int Status(ReaderStatus* status) = 0;  // >= 1: filled
  virtual int SetTime() = 0;                     // > 0 success
  virtual int Integrity() = 0;                   // > 0 pass, kIntegrityFailed fail
  virtual int Init() = 0;                        // > 0 success
};

// The terminal's readers, and the IC-reader calls that have no RF counterpart.
class Readers {
 public:
  virtual ~Readers() = default;
  virtual ReaderOperations& Of(ReaderKind kind) = 0;
  virtual int SettingDevice(const std::string& type, const std::string& value) = 0;  // 1
  // The reader's 12-character answer to the exhaust time (> 0 with it in `out`).
  virtual int CardExhaustSetTime(int tran_type, int media_type, int msec, const std::string& value,
                                 const std::string& extra, std::string* out) = 0;
  // A card read on reader 2 alone: the card answer record.
  virtual int SecondReaderCard(const std::string& terminal_id, int amount, std::string* answer) = 0;
};

// An IC reader through include/cardelm.h by its index.
class CardelmIcReader : public ReaderOperations {
 public:
  explicit CardelmIcReader(int index) : index_(index) {}
  int Status(ReaderStatus* status) override;
  int SetTime() override;
  int Integrity() override;
  int Init() override;

 private:
  int index_;
};

// The RF reader through include/cardelm.h, every call inside the port swap.
class CardelmRfReader : public ReaderOperations {
 public:
  explicit CardelmRfReader(PortSwap& swap) : swap_(swap) {}
  int Status(ReaderStatus* status) override;
  int SetTime() override;
  int Integrity() override;
  int Init() override;

 private:
  PortSwap& swap_;
};

class CardelmReaders : public Readers {
 public:
  explicit CardelmReaders(PortSwap& swap) : rf_(swap) {}
  ReaderOperations& Of(ReaderKind kind) override;
  int SettingDevice(const std::string& type, const std::string& value) override;
  int CardExhaustSetTime(int tran_type, int media_type, int msec, const std::string& value,
                         const std::string& extra, std::string* out) override;
  int SecondReaderCard(const std::string& terminal_id, int amount, std::string* answer) override;

 private:
  CardelmIcReader main_{1};
  CardelmIcReader second_{2};
  CardelmRfReader rf_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READERS_READER_OPERATIONS_H_
