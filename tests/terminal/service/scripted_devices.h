/*
 * A DeviceModule for tests whose device calls are answered by replaceable std::function members
 * and recorded by name. Each recorded override first hands a name to Note, often with its numeric
 * arguments appended. Note appends the name to the call log under the mutex and then, outside the
 * lock, runs the optional `during` hook. The override then calls its Answer, which fills the
 * output string and returns the result. Some overrides also keep an input (encrypted text, PIN
 * card, prompt) in a public field, and tests read those fields together with calls() and count().
 */
#ifndef TESTS_TERMINAL_SERVICE_SCRIPTED_DEVICES_H_
#define TESTS_TERMINAL_SERVICE_SCRIPTED_DEVICES_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/service/device_access.h"

namespace ordovan {

// The module's device exports as a test scripts them: each call answers by its function
// (a default when unset) and is remembered by name.
class ScriptedDevices : public DeviceModule {
 public:
  using Answer = std::function<int(std::string* out)>;

  // Each default that yields data writes its output and returns its length; for example, auth_info
  // gives 32 'A' characters and returns 32. A test assigns a new lambda before the code under test
  // runs to script another result.
  Answer auth_info = [](std::string* out) {
    *out = std::string(32, 'A');
    return 32;
  };
  Answer rf_auth_info = [](std::string* out) {
    *out = std::string(32, 'F');
    return 32;
  };
  // These defaults return negative values and leave the output untouched, so a test that needs
  // data from these reads must set its own answer.
  Answer card_info = [](std::string*) { return -118; };
  Answer encrypt = [](std::string*) { return -1; };
  Answer rf_card = [](std::string*) { return -1; };
  Answer qr_info = [](std::string*) { return -190; };
  Answer pin = [](std::string* out) {
    *out = "0123456789ABCDEF";
    return 16;
  };
  Answer sign = [](std::string* out) {
    *out = "SIGNDATA";
    return 8;
  };
  Answer msg2 = [](std::string*) { return -84; };
  Answer msg = [](std::string* out) {
    *out = "1234";
    return 4;
  };
  Answer cash = [](std::string*) { return -119; };
  // Unlike the other device calls, a QR check is not noted in the call log; it returns 0 unless
  // replaced.
  std::function<int(const std::string&)> qr_is_cmp = [](const std::string&) { return 0; };
  // Called when the module would run a call (for tests that look at the configuration then).
  std::function<void(const std::string& name)> during;

  // The reader index is part of the logged name, e.g. reader 2 is logged as
  // "KaloIcReaderGetAuthInfoIdx2", so count() can tell the readers apart.
  int IcReaderGetAuthInfoIdx(int reader, std::string* out) override {
    Note("KaloIcReaderGetAuthInfoIdx" + std::to_string(reader));
    return auth_info(out);
  }
  int RfReaderGetAuthInfo(std::string* out) override {
    Note("KaloRfReaderGetAuthInfo");
    return rf_auth_info(out);
  }
  // Logged with tran and media joined by "/", e.g. tran 1 and media 3 give
  // "KaloIcReaderCardInfoSe1/3"; the other arguments play no part.
  int IcReaderCardInfoSe(int tran, int media, const std::string&, int, std::string* out) override {
    Note("KaloIcReaderCardInfoSe" + std::to_string(tran) + "/" + std::to_string(media));
    return card_info(out);
  }
  // The prompts the last prompted reading was given (card, fallback).
  std::string card_prompt, fallback_prompt;
  // The prompts are stored before Note runs, so a `during` hook fired for this call already sees
  // them; it shares the card_info answer with the unprompted reading.
  int IcReaderCardInfoSePrompted(int tran, int media, const std::string&, int,
                                 const std::string& card, const std::string& fallback,
                                 std::string* out) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      card_prompt = card;
      fallback_prompt = fallback;
    }
    Note("KaloIcReaderCardInfoSePrompted" + std::to_string(tran) + "/" + std::to_string(media));
    return card_info(out);
  }
  // Keeps the text it was asked to encrypt in last_encrypted before answering.
  int IcReaderCardEncrypt(const std::string& text, std::string* out) override {
    Note("KaloIcReaderCardEncrypt");
    last_encrypted = text;
    return encrypt(out);
  }
  // Always returns 1 and has no Answer member, so its result cannot be scripted.
  int IcReaderInitEx(const std::string& media) override {
    Note("KaloIcReaderInitEx" + media);
    return 1;
  }
  int RfCreditCardInfoEx(const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, std::string* out) override {
    Note("KaloRfCreditCardInfoEx");
    return rf_card(out);
  }
  int QrIsCmp(const std::string& qr) override { return qr_is_cmp(qr); }
  int QrCardInfo(const std::string&, const std::string&, int, std::string* out) override {
    Note("KaloQrCardInfo");
    return qr_info(out);
  }
  // Both PIN calls store the card they were given in pin_card and share the `pin` answer.
  int GetPin(const std::string& card, std::string* out) override {
    Note("KaloGetPin");
    pin_card = card;
    return pin(out);
  }
  int GetKioskPinExNew(const std::string&, const std::string&, const std::string& card, int,
                       std::string* out) override {
    Note("KaloGetKioskPinExNew");
    pin_card = card;
    return pin(out);
  }
  // Both signature calls share the `sign` answer and differ only in the logged name.
  int GetSign(int, const std::string&, const std::string&, std::string* out) override {
    Note("KaloGetSign");
    return sign(out);
  }
  int GetKioskSign(const std::string&, const std::string&, std::string* out) override {
    Note("KaloGetKioskSign");
    return sign(out);
  }
  int GetMsg2(int, int, const std::string&, std::string* out) override {
    Note("KaloGetMsg2");
    return msg2(out);
  }
  int GetMsg(int, const std::string&, std::string* out) override {
    Note("KaloGetMsg");
    return msg(out);
  }
  // max is appended to the logged name and the prompt kept in last_prompt; this call shares the
  // `msg` answer with GetMsg and GetKioskMsgExNew.
  int GetMsgEx(int, int max, const std::string& prompt, std::string* out) override {
    Note("KaloGetMsgEx" + std::to_string(max));
    last_prompt = prompt;
    return msg(out);
  }
  int GetKioskMsgExNew(const std::string&, const std::string& prompt, int max,
                       std::string* out) override {
    Note("KaloGetKioskMsgExNew" + std::to_string(max));
    last_prompt = prompt;
    return msg(out);
  }
  int IcCashReaderCardInfo(int tran, const std::string&, std::string* out) override {
    Note("KaloIcCashReaderCardInfo" + std::to_string(tran));
    return cash(out);
  }
  // Counted twice: as a logged name with its type and in the atomic `stops`, which a test can poll
  // without taking the mutex.
  int StopProcess(int type) override {
    Note("KaloStopProcess" + std::to_string(type));
    stops.fetch_add(1);
    return 1;
  }

  // Returns a copy taken under the lock, so a caller can walk it while another thread keeps adding
  // calls.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  // Matches whole names only: count("KaloGetPin") does not include GetKioskPinExNew, and the
  // index-free "KaloIcReaderGetAuthInfoIdx" matches nothing.
  int count(const std::string& name) const {
    int n = 0;
    for (const std::string& c : calls()) n += c == name ? 1 : 0;
    return n;
  }

  std::string last_encrypted;
  std::string pin_card;
  std::string last_prompt;
  std::atomic<int> stops{0};

 private:
  // The lock is released before the hook runs, so a hook may call calls() or count() without
  // locking the non-recursive mutex a second time.
  void Note(const std::string& name) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(name);
    }
    if (during) during(name);
  }
  // mutable so the const calls() can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace ordovan

#endif  // TESTS_TERMINAL_SERVICE_SCRIPTED_DEVICES_H_
