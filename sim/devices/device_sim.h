#ifndef SIM_DEVICES_DEVICE_SIM_H_
#define SIM_DEVICES_DEVICE_SIM_H_

#include <memory>
#include <string>
#include <vector>

#include "sim/devices/ic_reader_sim.h"
#include "sim/devices/pty_device.h"
#include "sim/devices/rf_card_sim.h"
#include "sim/devices/sign_pad_sim.h"

namespace sim {

struct DeviceSimOptions {
  bool second_reader = true;
  bool sign_pad = true;
  std::string trace_file;  // also append the trace here
};

// The main reader, the second reader and the sign-pad device, each on its own
// pseudo-terminal. Steered from tests through the objects, and from a person through
// Control() lines (the program feeds it stdin).
class DeviceSim {
 public:
  explicit DeviceSim(DeviceSimOptions options = {});
  ~DeviceSim();
  DeviceSim(const DeviceSim&) = delete;
  DeviceSim& operator=(const DeviceSim&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();

  // Device paths ("" when that device is not simulated).
  std::string ReaderPath(int index) const;
  std::string SignPadPath() const;

  IcReaderSim& reader(int index = 1) { return index == 2 ? *reader2_ : *reader1_; }
  SignPadSim& pad() { return *pad_; }
  // The contactless reader inside the sign-pad device answers the reader commands there.
  IcReaderSim& rf_reader() { return *rf_reader_; }
  // Its card side: prepaid, transit, employee and contactless credit cards, the SAMs and
  // the stored transactions.
  RfCardSim& rf_cards() { return *rf_cards_; }
  PtyDevice* device(const std::string& name);  // "reader", "reader2", "pad"
  Trace& trace() { return trace_; }

  // One control line; returns the reply text. See HelpText().
  std::string Control(const std::string& line);
  static std::string HelpText();

  // Points COM numbers at the devices in a configuration file: [SERIAL] COM<n>=<path>,
  // and with `set_ports` also [CONFIG] READER_PORT, READER_PORT2 and SIGN_PORT.
  // A number of 0 leaves that device out.
  bool WriteConfig(const std::string& ini_path, int reader_com, int reader2_com, int pad_com,
                   bool set_ports) const;

 private:
  // The sign pad's control lines; false when `w` is not one of them.
  bool PadControl(const std::vector<std::string>& w, std::string* reply);
  // The contactless card side's control lines.
  bool RfControl(const std::vector<std::string>& w, std::string* reply);

  DeviceSimOptions options_;
  SignatureScript pad_script_;  // what the control lines have set so far
  Trace trace_;
  std::unique_ptr<PtyDevice> dev1_, dev2_, dev_pad_;
  std::unique_ptr<IcReaderSim> reader1_, reader2_;
  std::unique_ptr<SignPadSim> pad_;
  std::unique_ptr<IcReaderSim> rf_reader_;
  std::unique_ptr<RfCardSim> rf_cards_;
};

}  // namespace sim

#endif  // SIM_DEVICES_DEVICE_SIM_H_
