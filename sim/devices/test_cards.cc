/*
 * Holds the fixed set of simulated cards. They are built once, on the first call to TestCards,
 * into a function-local static vector. Most variants copy a base card and change only a few
 * fields, so every field they do not set is inherited. FindTestCard searches that vector and
 * returns a pointer into it, which stays valid for the rest of the program.
 */
#include "sim/devices/test_cards.h"

namespace sim {

std::string TestCard::MaskedPan() const {
  // Numbers under 10 digits come back whole. Otherwise the first six and last four are kept:
  // "4111111111111111" becomes "411111******1111", with 16 - 10 = 6 stars.
  if (pan.size() < 10) return pan;
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

const std::vector<TestCard>& TestCards() {
  static const std::vector<TestCard> cards = [] {
    std::vector<TestCard> v;
    TestCard visa;
    visa.id = "visa";
    visa.pan = "4111111111111111";
    visa.expiry = "2912";
    visa.track2 = "4111111111111111=29121011234567890";
    visa.holder = "KIM/MINSU";
    v.push_back(visa);

    // The copy keeps visa's expiry, holder and chip items. The PAN and track 2 are changed
    // together, because track 2 starts with the PAN.
    TestCard stripe = visa;
    stripe.id = "visa-nochip";
    stripe.pan = "4012888888881881";
    stripe.track2 = "4012888888881881=29121011234567890";
    stripe.chip = false;
    v.push_back(stripe);

    // A 13-digit PAN, so MaskedPan shows three stars. The card still claims a chip; chip_fails
    // makes the reader fall back to the stripe.
    TestCard badchip = visa;
    badchip.id = "visa-badchip";
    badchip.pan = "4222222222222";
    badchip.track2 = "4222222222222=29122011234567890";
    badchip.chip_fails = true;
    v.push_back(badchip);

    TestCard master;
    master.id = "master-pin";
    master.pan = "5555555555554444";
    master.expiry = "2808";
    master.track2 = "5555555555554444=28082011234500000";
    master.holder = "LEE/JIHO";
    master.aid = "A0000000041010";
    master.needs_pin = true;
    v.push_back(master);

    // The reader checks the PIN offline and leaves the block with the module.
    TestCard master_keep = master;
    // Inherits needs_pin and the master card's number; only where the PIN block goes differs.
    master_keep.id = "master-pinpass";
    master_keep.pin_to_reader = false;
    v.push_back(master_keep);

    TestCard amex;
    amex.id = "amex-multi";
    amex.pan = "378282246310005";
    amex.expiry = "2705";
    amex.track2 = "378282246310005=27051011234500000";
    amex.holder = "PARK/SEOYEON";
    amex.aid = "A00000002501";
    amex.apps = {"AMEX CREDIT", "AMEX DEBIT"};
    v.push_back(amex);

    TestCard jcb;
    jcb.id = "jcb";
    jcb.pan = "3530111333300000";
    jcb.expiry = "2611";
    jcb.track2 = "3530111333300000=26111011234500000";
    jcb.holder = "CHOI/YUNA";
    jcb.aid = "A0000000651010";
    v.push_back(jcb);

    TestCard cash;
    cash.id = "cash-one";
    cash.pan = "9410000000000001";
    cash.expiry = "3012";
    cash.track2 = "9410000000000001=30120000000000000";
    cash.holder = "JUNG/HAEUN";
    cash.cash = true;
    cash.accounts = 1;
    v.push_back(cash);

    // Same expiry, holder and bank code as cash-one, with three accounts instead of one.
    TestCard cash_multi = cash;
    cash_multi.id = "cash-multi";
    cash_multi.pan = "9410000000000002";
    cash_multi.track2 = "9410000000000002=30120000000000000";
    cash_multi.accounts = 3;
    v.push_back(cash_multi);
    return v;
  }();
  return cards;
}

const TestCard* FindTestCard(const std::string& id) {
  for (const TestCard& c : TestCards()) {
    // The first card with exactly this id wins; ids are compared case-sensitively.
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace sim
