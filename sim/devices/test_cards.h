#ifndef SIM_DEVICES_TEST_CARDS_H_
#define SIM_DEVICES_TEST_CARDS_H_

#include <string>
#include <vector>

namespace sim {

// A card the simulated readers can be given. Numbers are the well-known public test
// numbers of the card schemes; nothing here is a real account.
struct TestCard {
  std::string id;  // name used by tests and the control interface
  std::string pan;
  std::string expiry;  // YYMM
  std::string track2;  // PAN=YYMM service code and discretionary data
  std::string holder;
  bool chip = true;               // has a chip (swiping it asks for the chip first)
  bool chip_fails = false;        // the chip cannot be read: the reader falls back to the stripe
  bool needs_pin = false;         // the reader asks the module for the card PIN (U4)
  bool pin_to_reader = true;      // U4 asks for the PIN block; false: the module keeps it
  std::vector<std::string> apps;  // more than one: the reader asks for a choice (U3)
  // Chip items of the transaction answer.
  std::string aid = "A0000000031010";
  std::string cryptogram = "1F2E3D4C5B6A7988";
  std::string atc = "0042";
  std::string tvr = "0000008000E80000";
  bool cash = false;  // a cash IC (bank) card
  int accounts = 1;   // cash card: number of accounts
  std::string bank_code = "088";

  std::string MaskedPan() const;  // first six and last four shown
};

// The built-in cards (visa, visa-nochip, visa-badchip, master-pin, amex-multi, cash-one,
// cash-multi, ...).
const std::vector<TestCard>& TestCards();
// The card by id, or nullptr.
const TestCard* FindTestCard(const std::string& id);

}  // namespace sim

#endif  // SIM_DEVICES_TEST_CARDS_H_
