// Sign data conversion: finding the field per layout and code, and the rebuilt message.
#include "module/core/sign_data.h"

#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"

namespace cardelm {
namespace {

constexpr char kFs = 0x1C;
constexpr char kGs = 0x1D;

std::string Sign(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 13 + 5));
  return s;
}

// Sets the length digits of a message whose first four characters are placeholders.
std::string Fix(std::string r) {
  std::string d = std::to_string(r.size() - 4);
  if (d.size() > 4) d = "9999";
  r.replace(0, 4, std::string(4 - d.size(), '0') + d);
  return r;
}

// Plain "NA": the sign field's length slot at 226 (236 when position 90 is GS).
std::string PlainNa(const std::string& text, bool gs90 = false) {
  std::string r = "0000\x02NA1234567890";
  r.resize(gs90 ? 236 : 226, '0');
  if (gs90) r[90] = kGs;
  return Fix(r + "  " + text + kFs + kGs + "extra" + "\x03\r");
}

// Secured "NA" without GS after the card field: first FS at 40, the fixed block ends with FS
// and GS, and the sign field starts at F + 157.
std::string SecuredNa(const std::string& text) {
  std::string r = "0000\x02NA1234567890VI_KALO 000001SP";
  r.resize(40, '0');
  r += kFs;
  r.resize(40 + 100, '1');
  r += kFs;
  r += kGs;
  r.resize(40 + 157, '2');
  return Fix(r + "  " + text + kFs + kGs + "AUTH" + "\x03\r");
}

// Secured "IA" with a GS right after the card field: the field starts 21 after the second GS;
// the third GS follows the FS that closes the sign block.
std::string SecuredIa(const std::string& text) {
  std::string r = "0000\x02IA1234567890VI_KALO 000001SP";
  r.resize(40, '0');
  r += kFs;
  r.resize(40 + 21, '1');
  r += kGs;
  r.resize(100, '2');
  r += kGs;
  r.resize(121, '3');
  return Fix(r + "  " + text + kFs + kGs + "AUTH" + "\x03\r");
}

TEST(SignDataTest, ReplacesTheTextWithLengthAndBytes) {
  struct Case {
    std::string request;
    bool secured;
    const char* code;
    size_t slot;
  };
  const std::string sign = Sign(620);
  const std::string text = Base64Encode(sign);
  Case cases[] = {
      {PlainNa(text), false, "NA", 226},
      {PlainNa(text, true), false, "na", 236},
      {SecuredNa(text), true, "NA", 40 + 157},
      {SecuredIa(text), true, "IA", 121},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.code);
    SecureBytes r = ToSecure(c.request);
    ASSERT_EQ(ConvertSignData(&r, c.secured, c.code), 1);
    std::string out(View(r));
    EXPECT_EQ(out.substr(c.slot, 2), "\x02\x6C");  // 620, big-endian
    EXPECT_EQ(out.substr(c.slot + 2, 620), sign);
    EXPECT_EQ(out.substr(4, c.slot - 4), c.request.substr(4, c.slot - 4));
    EXPECT_EQ(out.substr(c.slot + 622), c.request.substr(c.request.find(kFs, c.slot + 2)));
    EXPECT_EQ(out.size(), c.request.size() - text.size() + 620);
    EXPECT_EQ(std::stoi(out.substr(0, 4)), static_cast<int>(out.size() - 4));
  }
}

TEST(SignDataTest, FailuresLeaveTheRequestAlone) {
  const std::string text = Base64Encode(Sign(40));
  std::string no_cr = PlainNa(text);
  no_cr.back() = 'x';
  std::string no_etx = PlainNa(text);
  no_etx[no_etx.size() - 2] = 'x';
  std::string no_fs_before_gs = SecuredNa(text);
  no_fs_before_gs[140] = '1';
  struct Case {
    std::string request;
    bool secured;
    const char* code;
    int result;
  } cases[] = {
      {PlainNa(text), false, "BQ", -30},
      {PlainNa(text), false, "IY", -30},  // not in the plain layout's list
      {SecuredNa(text), true, "SA", -30},
      {"0010\x02NA12345\x03\r", false, "NA", -31},
      {no_cr, false, "NA", -32},
      {no_etx, false, "NA", -33},
      {no_fs_before_gs, true, "NA", -34},
      {PlainNa(""), false, "NA", -35},        // FS right after the slot
      {PlainNa("QUJD=="), false, "NA", -35},  // not strict Base64
      {PlainNa(Base64Encode(std::string(32768, 'x'))), false, "NA", -35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    SecureBytes r = ToSecure(c.request);
    EXPECT_EQ(ConvertSignData(&r, c.secured, c.code), c.result);
    EXPECT_EQ(View(r), c.request);
  }
}

}  // namespace
}  // namespace cardelm
