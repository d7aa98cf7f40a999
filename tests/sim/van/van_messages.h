#ifndef TESTS_SIM_VAN_VAN_MESSAGES_H_
#define TESTS_SIM_VAN_VAN_MESSAGES_H_

#include <cstdio>
#include <string>

namespace van_test {

inline constexpr char kStx = 0x02, kEtx = 0x03, kCr = 0x0D, kFs = 0x1C, kGs = 0x1D;

// Puts the four length digits in front of `body` (STX ... ETX CR).
inline std::string WithLength(const std::string& body) {
  char len[8];
  std::snprintf(len, sizeof len, "%04zu", body.size());
  return len + body;
}

// A secured credit approval as the terminal builds it: header, entry, card, FS, installment,
// amount, tax, GS, service, PIN fields and the rest of the fixed block.
inline std::string CreditRequest(const std::string& code = "NA",
                                 const std::string& card = "9410123412341234=2512",
                                 long amount = 50000, const std::string& tid = "1234567890") {
  char amt[16];
  std::snprintf(amt, sizeof amt, "%09ld", amount);
  std::string b;
  b += kStx;
  b += code;
  b += tid;
  b += "VI_KALO 123456SP02";
  b += "S";  // entry character
  b += card;
  b += kFs;
  b += "00";
  b += amt;
  b += "000004545";
  b += kGs;
  b += "000000000";
  b += "AA0000000000000000";
  b += std::string(146 - 48, ' ');  // rest of the 146-character fixed block
  b += kEtx;
  b += kCr;
  return WithLength(b);
}

inline std::string Header(const std::string& code, const std::string& tid, bool secured) {
  std::string b;
  b += kStx;
  b += code;
  b += tid;
  b += "VI_KALO 123456";
  if (secured) b += "SP02";
  return b;
}

inline std::string Amount(long amount) {
  char amt[16];
  std::snprintf(amt, sizeof amt, "%09ld", amount);
  return amt;
}

// A cash receipt issue ("bq") with a telephone number as identity.
inline std::string CashRequest(long amount = 10000, const std::string& tid = "1234567890") {
  std::string b = Header("bq", tid, true);
  b += "0K01012345678";
  b += kFs;
  b += "000000000" + Amount(0) + Amount(909) + Amount(amount) + "0 ";
  b += kFs;
  b += std::string(6 + 2 + 30 + 67, ' ');
  b += kEtx;
  b += kCr;
  return WithLength(b);
}

// A point accrual ("yk").
inline std::string PointsRequest(long amount = 20000, const std::string& tid = "1234567890") {
  std::string b = Header("yk", tid, true);
  b += "S5555666677778888=2612";
  b += kFs;
  b += Amount(amount) + "00" + std::string(18, ' ') + std::string(16, '0') + "001";
  b += std::string(6 + 38, ' ');
  b += "POINT";
  b += '\x1e';
  b += "MEMO";
  b += kEtx;
  b += kCr;
  return WithLength(b);
}

// A cash IC card purchase ("I1", 265 bytes).
inline std::string CashIcRequest(long amount = 30000, const std::string& tid = "1234567890") {
  std::string b = Header("I1", tid, false);
  b += std::string(132, 'E') + std::string(30, 'C');
  b += kFs;
  b += "1111222233334444" + std::string("088") + "00";
  b += Amount(amount) + Amount(0) + Amount(0) + std::string(21, ' ');
  b += kEtx;
  b += kCr;
  return WithLength(b);
}

// A terminal opening request (104 bytes).
inline std::string OpeningRequest(const std::string& tid = "1234567890",
                                  const std::string& biz = "1018123456") {
  std::string b;
  b += kStx;
  b += "DN";
  b += tid;
  b += "VI_KALO 123456";
  b += std::string(16, ' ');
  b += "122C";
  b += std::string(21, ' ');
  b += biz;
  b += std::string(20, ' ');
  b += kEtx;
  b += kCr;
  return WithLength(b);
}

}  // namespace van_test

#endif  // TESTS_SIM_VAN_VAN_MESSAGES_H_
