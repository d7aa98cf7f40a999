// The messages the module lays out itself (cancel requests, the inquiry and its record, the
// forced cancel) and the log copies of every catalogued code, pinned byte for byte. Each
// digest was taken from the hand-written assembly these layouts replaced, over inputs whose
// every position holds a different character, so a field read from the wrong place, cut to
// the wrong width or moved by one changes the digest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/approval/approval.h"
#include "module/core/cancel_request.h"
#include "module/core/codecs.h"
#include "module/core/van_codes.h"
#include "platform/ascii.h"
#include "tests/support/golden_digest.h"

namespace cardelm {
namespace {

using platform::ascii::kCr;
using platform::ascii::kEtx;
using platform::ascii::kFs;
using platform::ascii::kGs;
using platform::ascii::kStx;

// n characters, position i holding one of 62 letters and digits picked by i.
std::string Filled(size_t n, size_t seed = 0) {
  // Sixty-two letters and digits. Since 7 and 62 share no factor, any 62 consecutive positions
  // hold 62 different characters: with seed 0, positions 0, 1, 2 and 9 hold A, H, O and B.
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = kAlphabet[(i * 7 + seed) % 62];
  return s;
}

// A request of `n` characters: length digits, STX, `code`, ETX and CR in place, "SP" at 31
// when secured, and `marks` (position, character) set.
std::string Request(std::string_view code, size_t n, bool secured,
                    std::initializer_list<std::pair<size_t, char>> marks, size_t seed = 3) {
  // The filler goes in first, then the length digits, STX, code and SP, then the marks, and last
  // ETX and CR. So a mark can overwrite any header field but never the two closing bytes.
  std::string r = Filled(n, seed);
  char len[8];
  // The length digits count everything after themselves: n = 300 gives 0296.
  std::snprintf(len, sizeof len, "%04zu", n - 4);
  r.replace(0, 4, len);
  r[4] = kStx;
  r.replace(5, 2, code);
  if (secured) r.replace(31, 2, "SP");
  for (auto [at, c] : marks) r[at] = c;
  r[n - 2] = kEtx;
  r[n - 1] = kCr;
  return r;
}

using Case = testing_support::DigestCase;

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::string s = Filled(220, 11);  // an earlier answer
  // A full 52-character authorisation; the short-auth case passes four characters instead.
  const std::string auth(52, 'Q');
  // The return code is digested together with the output, so a changed result with identical bytes
  // still breaks the pin.
  auto cancel = [&](const std::string& name, const std::string& r, std::string_view answer,
                    std::string_view auth52) {
    std::string out;
    int rc = BuildCancelRequest(r, answer, auth52, &out);
    cases.push_back({"cancel " + name, std::to_string(rc) + ":" + out});
  };
  // Wherever both are marked, the GS sits 21 after the FS (60/81, 56/77, 58/79, 62/83); the cases
  // with only an FS cover layouts without that GS.
  cancel("NA secured", Request("NA", 300, true, {{60, kFs}, {81, kGs}}), s, auth);
  cancel("NA secured short auth", Request("NA", 300, true, {{60, kFs}, {81, kGs}}), s, "AUTH");
  cancel("NA plain gs", Request("NA", 260, false, {{56, kFs}, {77, kGs}}), s, auth);
  cancel("NA plain", Request("NA", 260, false, {{56, kFs}}), s, auth);
  cancel("na secured", Request("na", 300, true, {{58, kFs}, {79, kGs}}), s, auth);
  cancel("IA secured", Request("IA", 320, true, {{62, kFs}, {83, kGs}}), s, auth);
  cancel("ia plain", Request("ia", 280, false, {{62, kFs}}), s, auth);
  // A 120-character request with a 50-character answer, both far shorter than in the other cases.
  cancel("NA short", Request("NA", 120, true, {{60, kFs}, {81, kGs}}), s.substr(0, 50), auth);
  cancel("BQ secured", Request("BQ", 220, true, {{55, kFs}}), s, auth);
  cancel("bq plain", Request("bq", 200, false, {{50, kFs}}), s, auth);
  cancel("YK secured", Request("YK", 240, true, {{58, kFs}}), s, auth);
  cancel("ys plain", Request("ys", 240, false, {{58, kFs}}), s, auth);
  // I1 and i1 put their FS far out at 193 or leave it out, and the i1 short case stops at 150
  // characters.
  cancel("I1", Request("I1", 265, false, {{193, kFs}}), s, auth);
  cancel("i1", Request("i1", 304, false, {}), s, auth);
  cancel("i1 short", Request("i1", 150, false, {}), s, auth);
  cancel("NC refused", Request("NC", 200, true, {{60, kFs}}), s, auth);
  cancel("NA without FS", Request("NA", 200, true, {}), s, auth);

  // Every catalogued code gets the same 700-character request, with FS at 52 and 61 and seed 5, so
  // the log copies differ only by code.
  for (const VanCode& c : VanCodes()) {
    std::string r = Request(c.code, 700, false, {{52, kFs}, {61, kFs}}, 5);
    cases.push_back({"log " + std::string(c.code), MaskedRequestForLog(r)});
  }
  // C1 with a single FS at 50, run apart from the catalogue loop.
  cases.push_back({"log unknown", MaskedRequestForLog(Request("C1", 300, false, {{50, kFs}}))});

  // Both inquiry types get ordinary, over-long and empty fields. Each over-long value is longer
  // than its ordinary counterpart, so whatever width is cut or kept shows in the digest.
  for (int type : {0, 1}) {
    const std::string t = std::to_string(type);
    cases.push_back({"inquiry " + t, BuildInquiryMessage(type, "12345", "261212", "7654321",
                                                         "1018123456", "42", "153012")});
    cases.push_back(
        {"inquiry long " + t, BuildInquiryMessage(type, "12345678901234", "2612120", "12345678901",
                                                  "101812345678", "12345678901", "010203")});
    cases.push_back(
        {"inquiry empty " + t, BuildInquiryMessage(type, "", "", "", "", "", "000000")});
    for (const char* status : {"80ZZ", "80ZY", "99XX"}) {
      std::string v = Filled(230, 17);
      // The four-character status goes at 74 for type 0 and at 75 for type 1, inside a
      // 230-character filler.
      v.replace(type == 0 ? 74 : 75, 4, status);
      cases.push_back({"record " + t + status, InquiryRecord(type, v)});
    }
    // A four-character value, far shorter than the 230 used above.
    cases.push_back({"record short " + t, InquiryRecord(type, "0000")});
  }
  auto force = [&](const std::string& name, const std::string& r, std::string_view answer) {
    std::string out;
    int rc = BuildForceCancelMessage(r, "AUTHDATA", answer, &out);
    cases.push_back({"force " + name, std::to_string(rc) + ":" + out});
  };
  // Secured with FS 60 and GS 150; plain with GS at 90 or none; a 100-character plain request with
  // a 40-character answer; and a secured request with neither FS nor GS.
  force("secured", Request("IA", 400, true, {{60, kFs}, {150, kGs}}), s);
  force("plain gs90", Request("IA", 300, false, {{90, kGs}}), s);
  force("plain", Request("IA", 300, false, {}), s);
  force("plain short", Request("IA", 100, false, {}), s.substr(0, 40));
  force("secured without GS", Request("IA", 300, true, {}), s);

  // Chip data: `n` fields "F00", "F01", ... each closed by FS; field 1 is "01" when asked.
  auto chip = [](int n, bool second_is_01) {
    std::string plain;
    for (int i = 0; i < n; ++i) {
      // With n = 3 and second_is_01 set, the plain text is F100 FS 01 FS F102 FS before Base64.
      // The field counts used below are 23, 24, 25 and 30.
      plain += i == 1 && second_is_01 ? std::string("01") : "F" + std::to_string(100 + i);
      plain += kFs;
    }
    return Base64Encode(plain);
  };
  // Built with an explicit length so the NUL bytes stay part of the 8-byte sign value.
  const std::string sign = Base64Encode(std::string("\x00\x01sign\x00\xff", 8));
  auto complete = [&](const std::string& name, const std::string& r, std::string_view sign_text,
                      std::string_view chip_text, std::string_view extra,
                      std::string_view auth_text) {
    std::string out;
    int rc = CompleteCardRequest(r, sign_text, chip_text, extra, auth_text, &out);
    cases.push_back({"complete " + name, std::to_string(rc) + ":" + out});
  };
  complete("NA secured", Request("NA", 260, true, {{60, kFs}, {81, kGs}}), sign, "", "EXTRA",
           "AUTH");
  complete("NA secured bare", Request("NA", 260, true, {{60, kFs}}), "", "", "", "AUTH");
  complete("NA plain gs", Request("NA", 260, false, {{56, kFs}, {77, kGs}}), sign, "", "X", "");
  complete("NA plain", Request("NA", 260, false, {{56, kFs}}), "", "", "EXTRA", "");
  complete("NA plain short", Request("NA", 90, false, {{56, kFs}}), "", "", "", "");
  complete("na secured", Request("na", 260, true, {{58, kFs}}), sign, "", "E", "A");
  complete("NC secured", Request("NC", 200, true, {{60, kFs}}), sign, "", "ignored", "AUTH");
  complete("nc plain gs", Request("nc", 200, false, {{56, kFs}, {77, kGs}}), "", "", "", "");
  complete("IA secured", Request("IA", 300, true, {{60, kFs}}), sign, chip(24, false), "EX",
           "AUTH");
  complete("IA plain 01", Request("IA", 300, false, {{60, kFs}}), "", chip(25, true), "", "");
  complete("ia plain 25", Request("ia", 300, false, {{60, kFs}}), "", chip(25, false), "", "");
  complete("IC secured", Request("IC", 200, true, {{60, kFs}}), sign, chip(24, false), "", "A");
  complete("IY plain", Request("IY", 200, false, {{60, kFs}}), "", chip(30, false), "", "");
  complete("IA short chip", Request("IA", 300, true, {{60, kFs}}), "", chip(23, false), "", "A");
  // The @ character lies outside the Base64 alphabet, so this chip text and the sign text two
  // lines below cannot decode.
  complete("IA bad chip", Request("IA", 300, true, {{60, kFs}}), "", "@@@", "", "A");
  complete("IA no chip", Request("IA", 300, true, {{60, kFs}}), "", "", "", "A");
  complete("NA bad sign", Request("NA", 260, true, {{60, kFs}}), "@@", "", "", "AUTH");
  // Empty authorisation text here, then a secured request with no FS.
  complete("NA no auth", Request("NA", 260, true, {{60, kFs}}), "", "", "", "");
  complete("NA no FS", Request("NA", 260, true, {}), "", "", "", "AUTH");
  return cases;
}

// The included file supplies the element list between these braces.
const testing_support::GoldenDigest kGolden[] = {
#include "tests/module/core/van_layouts_golden.inc"
};

TEST(VanLayouts, EveryLayoutKeepsItsBytes) {
  testing_support::ExpectGoldenDigests(Cases(), kGolden);
}

}  // namespace
}  // namespace cardelm
