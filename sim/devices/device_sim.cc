#include "sim/devices/device_sim.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/ini/ini_file.h"

namespace sim {

DeviceSim::DeviceSim(DeviceSimOptions options) : options_(std::move(options)) {
  if (!options_.trace_file.empty()) trace_.SetFile(options_.trace_file);
  dev1_ = std::make_unique<PtyDevice>("reader", &trace_);
  reader1_ = std::make_unique<IcReaderSim>(dev1_.get(), 1);
  dev2_ = std::make_unique<PtyDevice>("reader2", &trace_);
  reader2_ = std::make_unique<IcReaderSim>(dev2_.get(), 2);
  dev_pad_ = std::make_unique<PtyDevice>("pad", &trace_);
  pad_ = std::make_unique<SignPadSim>(dev_pad_.get());
  rf_reader_ = std::make_unique<IcReaderSim>(dev_pad_.get(), 3);
  rf_reader_->SetIdentity("KSIM-RF200", "0107", "KSIMRF0001", "KSIMRF2026000001");
}

DeviceSim::~DeviceSim() { Stop(); }

bool DeviceSim::Start(std::string* error) {
  if (!dev1_->Start([this](const SimFrameIn& f) { reader1_->OnFrame(f); }, error)) return false;
  if (options_.second_reader &&
      !dev2_->Start([this](const SimFrameIn& f) { reader2_->OnFrame(f); }, error)) {
    return false;
  }
  if (options_.sign_pad && !dev_pad_->Start(
                               [this](const SimFrameIn& f) {
                                 if (f.command() == 0xEF) {
                                   rf_reader_->OnFrame(f);
                                 } else {
                                   pad_->OnFrame(f);
                                 }
                               },
                               error)) {
    return false;
  }
  return true;
}

void DeviceSim::Stop() {
  dev1_->Stop();
  dev2_->Stop();
  dev_pad_->Stop();
}

std::string DeviceSim::ReaderPath(int index) const {
  return index == 2 ? dev2_->path() : dev1_->path();
}
std::string DeviceSim::SignPadPath() const { return dev_pad_->path(); }

PtyDevice* DeviceSim::device(const std::string& name) {
  if (name == "reader" || name == "1") return dev1_.get();
  if (name == "reader2" || name == "2") return dev2_.get();
  if (name == "pad") return dev_pad_.get();
  return nullptr;
}

std::string DeviceSim::HelpText() {
  return "commands (device: reader | reader2 | pad, default reader; reader: reader | reader2 | "
         "rf):\n"
         "  cards                       list the test cards\n"
         "  insert <card> [reader]      put a card in the chip slot\n"
         "  swipe <card> [reader]       swipe a card's stripe\n"
         "  phone <card> [reader]       hold a smartphone payment to the reader\n"
         "  qr <text> [reader]          show a barcode / QR code (card type 06)\n"
         "  qrline [reader]: <text>     the same with the rest of the line as it is (blanks too)\n"
         "  remove [reader]             take the card out\n"
         "  result <code> [reader]      result code of the next answer (e.g. X2, 01)\n"
         "  integrity ok|fail [reader]  outcome of the next self-tests\n"
         "  service on|off [reader]     hardware state in the status answer\n"
         "  slow <ms> [device]          answer late by this much (0 = on time)\n"
         "  refuse 15|1B|BC [device]    answer the next command with a refusal\n"
         "  corrupt [device]            spoil the check byte of the next answer\n"
         "  half [device]               send only half of the next answer\n"
         "  silent on|off [device]      answer nothing\n"
         "  unplug [device]             pull the cable (for good)\n"
         "  paths                       the device paths\n"
         "  trace                       every frame seen so far\n"
         "  help\n";
}

std::string DeviceSim::Control(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  if (w.empty()) return "";
  const std::string& cmd = w[0];
  auto arg = [&](size_t i, const std::string& def) { return i < w.size() ? w[i] : def; };
  auto reader_at = [&](size_t i) -> IcReaderSim& {
    std::string which = arg(i, "reader");
    if (which == "pad" || which == "rf") return *rf_reader_;
    return reader(which == "reader2" || which == "2" ? 2 : 1);
  };
  auto device_at = [&](size_t i) { return device(arg(i, "reader")); };
  if (cmd == "help") return HelpText();
  if (cmd == "paths") {
    return "reader " + ReaderPath(1) + "\nreader2 " + ReaderPath(2) + "\npad " + SignPadPath() +
           "\n";
  }
  if (cmd == "trace") return trace_.Dump();
  if (cmd == "cards") {
    std::string s;
    for (const TestCard& c : TestCards()) s += c.id + " " + c.MaskedPan() + "\n";
    return s;
  }
  if (cmd == "insert" || cmd == "swipe" || cmd == "phone") {
    const TestCard* card = FindTestCard(arg(1, ""));
    if (card == nullptr) return "error: unknown card\n";
    IcReaderSim& r = reader_at(2);
    if (cmd == "insert") r.Insert(*card);
    if (cmd == "swipe") r.Swipe(*card);
    if (cmd == "phone") r.Phone(*card);
    return "ok\n";
  }
  if (cmd == "qr") {
    if (w.size() < 2) return "error: qr needs a text\n";
    reader_at(2).Scan(w[1]);
    return "ok\n";
  }
  if (cmd == "qrline") {
    // Everything after ": " is the text, blanks included; the reader may be named before it.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || colon + 2 >= line.size()) {
      return "error: qrline [reader]: <text>\n";
    }
    std::istringstream head(line.substr(0, colon));
    std::string word, which = "reader";
    head >> word;
    if (head >> word) which = word;
    IcReaderSim& r = which == "pad" || which == "rf"
                         ? *rf_reader_
                         : reader(which == "reader2" || which == "2" ? 2 : 1);
    r.Scan(line.substr(colon + 2));
    return "ok\n";
  }
  if (cmd == "remove") {
    reader_at(1).Remove();
    return "ok\n";
  }
  if (cmd == "result") {
    reader_at(2).SetNextResult(arg(1, "00"));
    return "ok\n";
  }
  if (cmd == "integrity") {
    reader_at(2).SetIntegrityOk(arg(1, "ok") == "ok");
    return "ok\n";
  }
  if (cmd == "service") {
    reader_at(2).SetServiceNeeded(arg(1, "on") == "on");
    return "ok\n";
  }
  PtyDevice* d = nullptr;
  if (cmd == "slow" || cmd == "refuse" || cmd == "silent") {
    d = device_at(2);
  } else if (cmd == "corrupt" || cmd == "half" || cmd == "unplug") {
    d = device_at(1);
  } else {
    return "error: unknown command (try help)\n";
  }
  if (d == nullptr) return "error: unknown device\n";
  if (cmd == "slow") d->SetDelay(std::atoi(arg(1, "0").c_str()));
  if (cmd == "refuse") {
    int status = static_cast<int>(std::strtol(arg(1, "15").c_str(), nullptr, 16));
    if (status != 0x15 && status != 0x1B && status != 0xBC) return "error: refuse 15|1B|BC\n";
    d->RefuseNext(static_cast<uint8_t>(status));
  }
  if (cmd == "silent") d->SetSilent(arg(1, "on") == "on");
  if (cmd == "corrupt") d->CorruptNextBcc();
  if (cmd == "half") d->HalfNext();
  if (cmd == "unplug") d->Unplug();
  return "ok\n";
}

bool DeviceSim::WriteConfig(const std::string& ini_path, int reader_com, int reader2_com,
                            int pad_com, bool set_ports) const {
  std::vector<std::pair<std::string, std::string>> serial, config;
  // A configuration file that does not exist yet gets the one key the module cannot do
  // without (it takes its defaults for the rest).
  if (access(ini_path.c_str(), F_OK) != 0) config.emplace_back("TYPE", "TEST");
  auto add = [&](int com, const std::string& path, const char* key) {
    if (com <= 0 || path.empty()) return;
    serial.emplace_back("COM" + std::to_string(com), path);
    config.emplace_back(key, std::to_string(com));
  };
  add(reader_com, dev1_->path(), "READER_PORT");
  add(reader2_com, dev2_->path(), "READER_PORT2");
  add(pad_com, dev_pad_->path(), "SIGN_PORT");
  if (!platform::WriteProfileStrings(ini_path, "SERIAL", serial)) return false;
  if (!set_ports)
    config.erase(std::remove_if(config.begin(), config.end(),
                                [](const auto& kv) { return kv.first != "TYPE"; }),
                 config.end());
  if (!config.empty() && !platform::WriteProfileStrings(ini_path, "CONFIG", config)) return false;
  return true;
}

}  // namespace sim
