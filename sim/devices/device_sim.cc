/*
 * Assembles the simulated devices: two IC readers, each on its own pty, and one pad pty shared by
 * the sign pad, a contactless reader and the contactless cards. Start gives each pty a frame
 * handler that routes frames by command byte to the right simulator. Control turns a person's
 * command lines into settings on the readers, the pad, the cards or the pty devices themselves.
 * WriteConfig points the module's INI file at the pty paths, and one Trace is shared by all
 * devices.
 */
#include "sim/devices/device_sim.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "platform/ini/ini_file.h"

namespace sim {

// The trace file is set before any device receives the trace. Every device is built even when the
// options leave it unstarted. The contactless reader is index 3, speaks on the pad's pty and gets
// its identity here.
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
  rf_cards_ = std::make_unique<RfCardSim>(dev_pad_.get());
  // One trace filter per device: the pad's secrets and the contactless card data.
  dev_pad_->SetTraceFilter([](char dir, const std::string& bytes) {
    return RfCardSim::TraceCopy(dir, SignPadSim::TraceCopy(dir, bytes));
  });
}

DeviceSim::~DeviceSim() { Stop(); }

// The first reader always starts. The second reader and the pad start only when the options ask.
// On the first failure this returns false and leaves devices already started running until Stop.
bool DeviceSim::Start(std::string* error) {
  // The reader log-on (0xE2) may run on a reader's port too; the log-on answer is the
  // same wherever it is asked.
  auto reader_handler = [this](PtyDevice* dev, IcReaderSim* reader) {
    return [this, dev, reader](const SimFrameIn& f) {
      if (f.command() == 0xE2) {
        dev->Answer(pad_->LogonAnswer(f));
      } else {
        reader->OnFrame(f);
      }
    };
  };
  if (!dev1_->Start(reader_handler(dev1_.get(), reader1_.get()), error)) return false;
  if (options_.second_reader && !dev2_->Start(reader_handler(dev2_.get(), reader2_.get()), error)) {
    return false;
  }
  // The order matters: 0xEF is tested before RfCardSim::Handles, so it always reaches the
  // contactless reader. An 0xA0 frame first cancels any card wait and then goes to the pad.
  if (options_.sign_pad && !dev_pad_->Start(
                               [this](const SimFrameIn& f) {
                                 if (f.command() == 0xEF) {
                                   rf_reader_->OnFrame(f);
                                 } else if (RfCardSim::Handles(f.command())) {
                                   rf_cards_->OnFrame(f);
                                 } else {
                                   if (f.command() == 0xA0) rf_cards_->CancelWait();
                                   pad_->OnFrame(f);
                                 }
                               },
                               error)) {
    return false;
  }
  return true;
}

// Stops all three devices regardless of the options. The destructor relies on this.
void DeviceSim::Stop() {
  dev1_->Stop();
  dev2_->Stop();
  dev_pad_->Stop();
}

// Any index other than 2 gives the first reader.
std::string DeviceSim::ReaderPath(int index) const {
  return index == 2 ? dev2_->path() : dev1_->path();
}
std::string DeviceSim::SignPadPath() const { return dev_pad_->path(); }

// Accepts names or digits. An unknown name gives nullptr, which Control reports as an unknown
// device.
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
         "  keyin <number> [reader]     a number keyed on the reader's keypad (card type 04)\n"
         "  remove [reader]             take the card out\n"
         "  early on|off [reader]       refuse a card inserted before the reading (X4)\n"
         "  result <code> [reader]      result code of the next answer (e.g. X2, 01)\n"
         "  integrity ok|fail [reader]  outcome of the next self-tests\n"
         "  service on|off [reader]     hardware state in the status answer\n"
         "  slow <ms> [device]          answer late by this much (0 = on time)\n"
         "  refuse 15|1B|BC [device]    answer the next command with a refusal\n"
         "  corrupt [device]            spoil the check byte of the next answer\n"
         "  half [device]               send only half of the next answer\n"
         "  silent on|off [device]      answer nothing\n"
         "  unplug [device]             pull the cable (for good)\n"
         "sign pad (the customer at the pad):\n"
         "  sign wait|auto|silent|nak|esc|giveup\n"
         "                              how the next signatures end: after the module's finish\n"
         "                              command, by the pad itself, never a touch, a refusal,\n"
         "                              the pad giving up\n"
         "  sign-points <n>             draw only the first n points of the test signature\n"
         "  sign-clear on|off           clear the pad halfway and sign again\n"
         "  sign-more                   draw the whole test signature again now\n"
         "  pin <digits>                the PIN the customer enters\n"
         "  number <digits>             the number the customer enters\n"
         "  button <0-4>                the customer's answer to a question\n"
         "  entry answer|silent|nak|esc|giveup\n"
         "                              how the next number, PIN or question entry ends\n"
         "  dcc <char>                  the currency choice\n"
         "  padinfo <text>              the pad's identity (121 bytes)\n"
         "  shown                       the messages the pad was asked to show\n"
         "contactless cards (on the sign-pad device):\n"
         "  rfcards                     list the contactless test cards\n"
         "  tap <card>                  hold a contactless card to the reader\n"
         "  untap                       take it away\n"
         "  rf-status <hex>             status byte of the next card answer\n"
         "  rf-refuse 15|BC|10          the next card answer is this refusal\n"
         "  rf-cut <n>                  the next card answer loses its data after n bytes\n"
         "  load <card> <amount>        load value onto a prepaid card (negative: take it off)\n"
         "  rf-endfail applied|not-applied|silent|off\n"
         "                              the card goes away during the next refund's end step,\n"
         "                              after or before the refund was written to it, or\n"
         "                              never answers it\n"
         "  rf-blind <n>                the next n card queries find no card (0xBC)\n"
         "  samid T|E <16 chars>        the SAM's identity\n"
         "  payon <fieldB> [fieldC]     the Payon identity the reader holds (no C: none)\n"
         "  rftran T|E <text>           store a transaction in the SAM\n"
         "  sam T|E                     the SAM's state\n"
         "  paths                       the device paths\n"
         "  trace                       every frame seen so far\n"
         "  help\n";
}

// The line is split into blank-separated words, so a blank line returns an empty reply. A command
// goes to the first handler that knows it, in this order: help, paths and trace; the pad; the
// contactless cards; the reader commands; and finally the pty fault commands.
std::string DeviceSim::Control(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  if (w.empty()) return "";
  const std::string& cmd = w[0];
  auto arg = [&](size_t i, const std::string& def) { return i < w.size() ? w[i] : def; };
  // The word at position i names a reader; with no word, the first reader is used. "pad" or "rf"
  // select the contactless reader, "reader2" or "2" the second reader, and any other word falls
  // back to the first reader.
  auto reader_at = [&](size_t i) -> IcReaderSim& {
    std::string which = arg(i, "reader");
    if (which == "pad" || which == "rf") return *rf_reader_;
    return reader(which == "reader2" || which == "2" ? 2 : 1);
  };
  // Defaults to the first reader's pty. An unknown name gives nullptr.
  auto device_at = [&](size_t i) { return device(arg(i, "reader")); };
  if (cmd == "help") return HelpText();
  if (cmd == "paths") {
    return "reader " + ReaderPath(1) + "\nreader2 " + ReaderPath(2) + "\npad " + SignPadPath() +
           "\n";
  }
  if (cmd == "trace") return trace_.Dump();
  std::string pad_reply;
  // Each helper returns true when it knew the command, and its reply is final. A false result
  // leaves the reply to be overwritten.
  if (PadControl(w, &pad_reply)) return pad_reply;
  if (RfControl(w, &pad_reply)) return pad_reply;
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
  // Only one word is taken, so a text with blanks needs qrline.
  if (cmd == "qr") {
    if (w.size() < 2) return "error: qr needs a text\n";
    reader_at(2).Scan(w[1]);
    return "ok\n";
  }
  if (cmd == "keyin") {
    // "keyin <number> [reader]": the number keyed on the reader's keypad.
    if (w.size() < 2) return "error: keyin needs a number\n";
    reader_at(2).KeyIn(w[1]);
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
  // remove has no other argument, so the reader is named at position 1.
  if (cmd == "remove") {
    reader_at(1).Remove();
    return "ok\n";
  }
  // These switches default to their first option when the word is missing: early on, result 00,
  // integrity ok, service on.
  if (cmd == "early") {
    reader_at(2).SetRefuseEarlyCard(arg(1, "on") == "on");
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
  // slow, refuse and silent take a value at position 1, so their device is at position 2. corrupt,
  // half and unplug take the device at position 1.
  PtyDevice* d = nullptr;
  if (cmd == "slow" || cmd == "refuse" || cmd == "silent") {
    d = device_at(2);
  } else if (cmd == "corrupt" || cmd == "half" || cmd == "unplug") {
    d = device_at(1);
  } else {
    return "error: unknown command (try help)\n";
  }
  if (d == nullptr) return "error: unknown device\n";
  // A non-number reads as 0, which means answering on time.
  if (cmd == "slow") d->SetDelay(std::atoi(arg(1, "0").c_str()));
  if (cmd == "refuse") {
    // Parsed as hex, so "15", "1b" and "1B" all work; the default is 0x15. Only three refusals are
    // accepted.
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

// Settings accumulate in pad_script_. Each sign, sign-points or sign-clear command changes one
// field and hands the whole script to the pad again. Returns false for commands it does not know.
bool DeviceSim::PadControl(const std::vector<std::string>& w, std::string* reply) {
  const std::string& cmd = w[0];
  auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
  static const std::map<std::string, SignEnd> kSignEnds = {
      {"wait", SignEnd::kWaitForFinish}, {"auto", SignEnd::kSendByItself},
      {"silent", SignEnd::kSilent},      {"nak", SignEnd::kRefuseNak},
      {"esc", SignEnd::kRefuseEsc},      {"giveup", SignEnd::kGiveUp}};
  static const std::map<std::string, EntryEnd> kEntryEnds = {{"answer", EntryEnd::kAnswer},
                                                             {"silent", EntryEnd::kSilent},
                                                             {"nak", EntryEnd::kRefuseNak},
                                                             {"esc", EntryEnd::kRefuseEsc},
                                                             {"giveup", EntryEnd::kGiveUp}};
  // True only for a non-empty run of decimal digits, so "-1" and "3a" are false.
  const bool digits =
      !arg(1).empty() && arg(1).find_first_not_of("0123456789") == std::string::npos;
  *reply = "ok\n";
  if (cmd == "sign") {
    auto it = kSignEnds.find(arg(1));
    if (it == kSignEnds.end()) {
      *reply = "error: sign wait|auto|silent|nak|esc|giveup\n";
    } else {
      pad_script_.end = it->second;
      pad_->SetSignature(pad_script_);
    }
  } else if (cmd == "sign-points") {
    std::vector<PadPoint> all = TestSignaturePoints();
    // A non-digit argument is forced to one past the end so the range check rejects it. With 50
    // points, both "60" and "x" get "0..50", while 0 gives an empty signature.
    size_t n = digits ? static_cast<size_t>(std::atoi(arg(1).c_str())) : all.size() + 1;
    if (n > all.size()) {
      *reply = "error: sign-points 0.." + std::to_string(all.size()) + "\n";
    } else {
      pad_script_.points.assign(all.begin(), all.begin() + static_cast<long>(n));
      pad_->SetSignature(pad_script_);
    }
  } else if (cmd == "sign-clear") {
    // Anything but "off", a missing word included, turns clearing on.
    pad_script_.clear_midway = arg(1) != "off";
    pad_->SetSignature(pad_script_);
  } else if (cmd == "sign-more") {
    // Adds the points to the pad directly and leaves pad_script_ as it is.
    pad_->AddPoints(TestSignaturePoints());
  } else if (cmd == "pin" || cmd == "number") {
    if (!digits || arg(1).size() > 16) {
      *reply = "error: " + cmd + " needs 1 to 16 digits\n";
    } else if (cmd == "pin") {
      pad_->SetPin(arg(1));
    } else {
      pad_->SetNumber(arg(1));
    }
  } else if (cmd == "button") {
    // `digits` already rules out negatives, so the range is 0..4.
    if (!digits || std::atoi(arg(1).c_str()) > 4) {
      *reply = "error: button 0-4\n";
    } else {
      pad_->SetQuestionButton(std::atoi(arg(1).c_str()));
    }
  } else if (cmd == "entry") {
    auto it = kEntryEnds.find(arg(1));
    if (it == kEntryEnds.end()) {
      *reply = "error: entry answer|silent|nak|esc|giveup\n";
    } else {
      pad_->SetNextEntryEnd(it->second);
    }
  } else if (cmd == "dcc") {
    if (arg(1).size() != 1) {
      *reply = "error: dcc needs one character\n";
    } else {
      pad_->SetDccChoice(arg(1)[0]);
    }
  } else if (cmd == "padinfo") {
    // Takes one word only, and its length is not checked here.
    pad_->SetIdentity(arg(1));
  } else if (cmd == "shown") {
    // One line per shown message: its four display lines, then its time.
    reply->clear();
    for (const PadShown& s : pad_->shown()) {
      *reply += "[" + s.lines[0] + "|" + s.lines[1] + "|" + s.lines[2] + "|" + s.lines[3] + "] " +
                s.time + "\n";
    }
  } else {
    return false;
  }
  return true;
}

// Follows the same contract as PadControl. sam_arg accepts exactly "T" or "E".
bool DeviceSim::RfControl(const std::vector<std::string>& w, std::string* reply) {
  const std::string& cmd = w[0];
  auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
  const bool sam_arg = arg(1) == "T" || arg(1) == "E";
  *reply = "ok\n";
  if (cmd == "rfcards") {
    reply->clear();
    for (const RfTestCard& c : RfTestCards()) {
      *reply += c.id + " " + std::string(1, c.kind) + " balance " +
                std::to_string(rf_cards_->balance(c.id)) + "\n";
    }
  } else if (cmd == "tap") {
    if (!rf_cards_->Tap(arg(1))) *reply = "error: unknown card (try rfcards)\n";
  } else if (cmd == "load") {
    // The end pointer rejects "10x", and the empty check rejects a missing amount. Negative
    // amounts pass. A false Load, such as for a card that is not prepaid, gives the same error. On
    // success the reply is the new balance.
    char* end = nullptr;
    const long amount = std::strtol(arg(2).c_str(), &end, 10);
    if (arg(2).empty() || *end != '\0' || !rf_cards_->Load(arg(1), amount)) {
      *reply = "error: load <prepaid card> <amount>\n";
    } else {
      *reply = arg(1) + " balance " + std::to_string(rf_cards_->balance(arg(1))) + "\n";
    }
  } else if (cmd == "rf-endfail") {
    if (arg(1) == "applied") {
      rf_cards_->SetEndFault(RfCardSim::kEndFailApplied);
    } else if (arg(1) == "not-applied") {
      rf_cards_->SetEndFault(RfCardSim::kEndFailNotApplied);
    } else if (arg(1) == "silent") {
      rf_cards_->SetEndFault(RfCardSim::kEndSilent);
    } else if (arg(1) == "off") {
      rf_cards_->SetEndFault(RfCardSim::kEndNormal);
    } else {
      *reply = "error: rf-endfail applied|not-applied|silent|off\n";
    }
  } else if (cmd == "rf-blind") {
    // A non-number reads as 0.
    rf_cards_->BlindQueries(std::atoi(arg(1).c_str()));
  } else if (cmd == "untap") {
    rf_cards_->Remove();
  } else if (cmd == "rf-status") {
    // Hex, cut to the low 8 bits, so "1FF" becomes 0xFF.
    rf_cards_->SetNextStatus(static_cast<uint8_t>(std::strtol(arg(1).c_str(), nullptr, 16)));
  } else if (cmd == "rf-refuse") {
    const int c = static_cast<int>(std::strtol(arg(1).c_str(), nullptr, 16));
    if (c != 0x15 && c != 0xBC && c != 0x10) {
      *reply = "error: rf-refuse 15|BC|10\n";
    } else {
      rf_cards_->RefuseNext(static_cast<uint8_t>(c));
    }
  } else if (cmd == "rf-cut") {
    rf_cards_->CutNext(std::atoi(arg(1).c_str()));
  } else if (cmd == "samid") {
    if (!sam_arg || arg(2).size() != 16) {
      *reply = "error: samid T|E <16 characters>\n";
    } else {
      rf_cards_->SetSamId(arg(1)[0], arg(2));
    }
  } else if (cmd == "payon") {
    // A missing field C arrives as an empty string, which the help calls none.
    rf_cards_->SetPayon(arg(1), arg(2));
  } else if (cmd == "rftran") {
    if (!sam_arg || arg(2).empty()) {
      *reply = "error: rftran T|E <text>\n";
    } else {
      rf_cards_->AddStoredTran(arg(1)[0], arg(2));
    }
  } else if (cmd == "sam") {
    if (!sam_arg) {
      *reply = "error: sam T|E\n";
    } else {
      // Reports the id, the load count and the number of stored transactions from a copy of the
      // SAM state.
      SimSam s = rf_cards_->sam(arg(1)[0]);
      *reply = "id " + s.id + " loads " + std::to_string(s.data_loads) + " stored " +
               std::to_string(s.stored.size()) + "\n";
    }
  } else {
    return false;
  }
  return true;
}

// The pairs are collected first and then written as one SERIAL batch and one CONFIG batch. File
// existence is checked before anything is written. For example, reader_com 3 with the others 0
// gives SERIAL COM3 = the first reader's path and CONFIG READER_PORT = 3.
bool DeviceSim::WriteConfig(const std::string& ini_path, int reader_com, int reader2_com,
                            int pad_com, bool set_ports) const {
  std::vector<std::pair<std::string, std::string>> serial, config;
  // A configuration file that does not exist yet gets the one key the module cannot do
  // without (it takes its defaults for the rest).
  if (access(ini_path.c_str(), F_OK) != 0) config.emplace_back("TYPE", "TEST");
  auto add = [&](int com, const std::string& path, const char* key) {
    // A port of 0 or less, or a device whose path is empty, adds nothing to either section.
    if (com <= 0 || path.empty()) return;
    serial.emplace_back("COM" + std::to_string(com), path);
    config.emplace_back(key, std::to_string(com));
  };
  add(reader_com, dev1_->path(), "READER_PORT");
  add(reader2_com, dev2_->path(), "READER_PORT2");
  add(pad_com, dev_pad_->path(), "SIGN_PORT");
  if (!platform::WriteProfileStrings(ini_path, "SERIAL", serial)) return false;
  // Without set_ports only TYPE can remain, so an existing file gets just the SERIAL mapping.
  if (!set_ports)
    config.erase(std::remove_if(config.begin(), config.end(),
                                [](const auto& kv) { return kv.first != "TYPE"; }),
                 config.end());
  // Skips the CONFIG write when nothing is left for it.
  if (!config.empty() && !platform::WriteProfileStrings(ini_path, "CONFIG", config)) return false;
  return true;
}

}  // namespace sim
