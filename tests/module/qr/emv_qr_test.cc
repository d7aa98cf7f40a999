// The consumer-presented QR decoder: BER-TLV walk, the payload's Base64, the tag store and
// the application data of each brand, read back field by field.
#include "module/qr/emv_qr.h"

#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/qr/ber_tlv.h"
#include "module/qr/qr_base64.h"
#include "module/qr/qr_card_info.h"
#include "platform/ascii.h"
#include "tests/module/qr/qr_payloads.h"

namespace cardelm::qr {
namespace {

std::string Hex(std::string_view hex) { return HexToBytes(hex); }

std::string B64(std::string_view hex) { return Base64Encode(Hex(hex)); }

std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    size_t end = s.find(platform::ascii::kFs, at);
    out.emplace_back(s.substr(at, end == std::string_view::npos ? s.npos : end - at));
    if (end == std::string_view::npos) return out;
    at = end + 1;
  }
}

QrTransaction Tr() {
  QrTransaction tr;
  tr.terminal_id = "1234567890";
  tr.amount = 1004;
  tr.date_time = "20261212093000";
  tr.sequence = "0042";
  return tr;
}

TEST(TlvReaderTest, ReadsTagAndLengthForms) {
  struct Case {
    const char* hex;
    bool ok;
    std::vector<std::pair<uint32_t, std::string>> objects;  // tag, value in hex
  };
  const Case cases[] = {
      {"5A021234", true, {{0x5A, "1234"}}},
      {"9F260401020304", true, {{0x9F26, "01020304"}}},              // two-byte tag
      {"DF81810100020155", true, {{0xDF818101, ""}, {0x02, "55"}}},  // four-byte tag
      {"5A8102ABCD", true, {{0x5A, "ABCD"}}},                        // long form, one byte
      {"5A840000000155", true, {{0x5A, "55"}}},                      // long form, four bytes
      {"5A80", true, {{0x5A, ""}}},                                  // 0x80 reads as length 0
      {"00FF5A0111FF00", true, {{0x5A, "11"}}},                      // filler around objects
      {"", true, {}},
      {"DF80808001", false, {}},          // a fifth tag byte
      {"9F", false, {}},                  // tag cut short
      {"5A", false, {}},                  // no length
      {"5A8501020304050607", false, {}},  // five length bytes
      {"5A81", false, {}},                // long form without its byte
      {"5A0312", false, {}},              // value past the end
      {"5A84FFFFFFFF12", false, {}},      // a huge length, not a wrap
  };
  for (const Case& c : cases) {
    const std::string data = Hex(c.hex);
    TlvReader reader(data);
    TlvObject o;
    std::vector<std::pair<uint32_t, std::string>> got;
    while (reader.Next(&o)) got.emplace_back(o.tag, HexUpper(o.value));
    EXPECT_EQ(reader.ok(), c.ok) << c.hex;
    if (c.ok) {
      EXPECT_EQ(got, c.objects) << c.hex;
    }
  }
}

TEST(TlvReaderTest, WholeTreeMustParseAndNestingIsBounded) {
  EXPECT_TRUE(IsWellFormedTlv(Hex("61054F03A00000")));
  EXPECT_FALSE(IsWellFormedTlv(Hex("61034F05A0")));  // inner value past its template
  EXPECT_TRUE(IsWellFormedTlv(Hex("5A034F05A0")));   // a primitive value is not parsed
  // Templates inside templates: allowed up to the bound, refused beyond it.
  std::string nested = Hex("5A0111");
  for (int depth = 1; depth < kMaxTlvDepth; ++depth)
    nested = Hex("61") + char(nested.size()) + nested;
  EXPECT_TRUE(IsWellFormedTlv(nested));
  nested = Hex("61") + char(nested.size()) + nested;
  EXPECT_FALSE(IsWellFormedTlv(nested));
}

TEST(QrBase64Test, ToleratesLineBreaksOnly) {
  struct Case {
    std::string text;
    int want;  // decoded length or -1
  };
  const Case cases[] = {
      {"hQVDUFYwMQ==", 7},
      {"hQVDUFYwMQ", 7},          // padding may be left out
      {"hQVD\nUFYw\r\nMQ==", 7},  // LF and CR LF
      {"hQVD  \nUFYwMQ==", 7},    // blanks right before a line break
      {"hQVD UFYwMQ==", -1},      // a blank elsewhere
      {"hQVDUFYwMQ== ", -1},
      {"hQVD\rUFYwMQ==", -1},       // CR alone
      {"hQVDUFYwMQ===", -1},        // three '='
      {"hQVDUFYwMQ=A", -1},         // data after '='
      {"hQVDUFYwM", -1},            // a dangling character
      {"hQVDUFYw-Q==", -1},         // outside the alphabet
      {"hQVDUFYw\xC3\xA9Q==", -1},  // bytes from 0x80 up
      {std::string("hQVD\0UFY", 8), -1},
      {"", 0},
  };
  for (const Case& c : cases) {
    SecureBytes out;
    EXPECT_EQ(DecodeQrBase64(c.text, &out), c.want) << c.text;
    EXPECT_EQ(out.size(), static_cast<size_t>(c.want < 0 ? 0 : c.want)) << c.text;
    if (c.want == 7) {
      EXPECT_EQ(View(out), Hex("85054350563031"));
    }
  }
}

// One row per payload and field: what the decoder reports for the chosen application.
// Field names are tags of the store ("9F26"), "brand", "posinfo", "entry", or the answer's
// fields ("masked", "track2", "service", "iad", "block", "member").
struct Row {
  const char* payload;
  int index;
  const char* field;
  std::string want;
};

std::string Report(const EmvQrDecoder& d, const std::vector<std::string>& answer,
                   std::string_view field) {
  if (field == "brand") return std::string(d.tags().Get(kBrandCodeSlot));
  if (field == "posinfo") return std::string(d.tags().Get(kPosInfoSlot));
  if (field == "entry") return std::string(d.tags().Get(kPosEntryModeSlot));
  if (field == "masked") return answer[kMaskedPan];
  if (field == "track2") return answer[kTrack2];
  if (field == "service") return answer[kServiceCode];
  if (field == "iad") return answer[kIssuerData];
  if (field == "block") return answer[kEmvBlock];
  if (field == "member") return answer[kMembership];
  if (field == "ksn") return answer[kKsn];
  if (field == "datetime") return answer[kDateTime];
  return std::string(
      d.tags().Get(static_cast<uint32_t>(std::stoul(std::string(field), nullptr, 16))));
}

TEST(EmvQrDecoderTest, PayloadTable) {
  using namespace qr_payloads;
  const std::string upi_block =
      "1122334455667788"
      "80"
      "12345678"
      "0123"
      "0000000800"
      "010101"
      "00"
      "7C00"
      "3F0000"
      "E0E8C0"
      "22"
      "12345678"
      "52"
      "0010"
      "0042"
      "0320";
  const std::string bc_block =
      "A1B2C3D4E5F60718"
      "80"
      "0BADF00D"
      "0042"
      "0000000000"
      "261212"
      "00"
      "3900"
      "3F0000"
      "E0F8C8"
      "22"
      "12345678"
      "52"
      "0010"
      "0042"
      "1320";
  const Row rows[] = {
      // UnionPay: payload values, then the brand's defaults for what the payload left out.
      {kUpi, 0, "4F", "A000000333010102"},
      {kUpi, 0, "50", "UnionPay Credit"},
      {kUpi, 0, "57", "6212345678901232D30122011234567890123F"},
      {kUpi, 0, "5F34", "01"},
      {kUpi, 0, "9F10", "07010103A00000010A0100000000001234567890"},
      {kUpi, 0, "82", "7C00"},
      {kUpi, 0, "9F37", "12345678"},
      {kUpi, 0, "95", "0000000800"},
      {kUpi, 0, "9A", "010101"},
      {kUpi, 0, "9F02", "000000000001"},
      {kUpi, 0, "9F03", "000000000000"},
      {kUpi, 0, "5F2A", "0156"},
      {kUpi, 0, "9F1A", "0156"},
      {kUpi, 0, "9F33", "E0E8C0"},
      {kUpi, 0, "9F1E", "12345678"},
      {kUpi, 0, "9F41", "0042"},
      {kUpi, 0, "brand", "C"},
      {kUpi, 0, "posinfo", "050000100000"},
      {kUpi, 0, "entry", "0320"},
      {kUpi, 0, "masked", "621234******1232"},
      {kUpi, 0, "track2", "6212345678901232=30122011234567890123"},
      {kUpi, 0, "service", "90123"},
      {kUpi, 0, "iad", "2807010103A00000010A0100000000001234567890"},
      {kUpi, 0, "block", upi_block},
      {kUpi, 0, "ksn", std::string(20, ' ')},
      {kUpi, 0, "datetime", "20261212093000"},
      {kUpi, 0, "member", std::string(366, ' ')},
      // BC: its own defaults; the date and amount come from the transaction.
      {kBc, 0, "4F", "D4100000014010"},
      {kBc, 0, "50", "BC CARD"},
      {kBc, 0, "9F37", "0BADF00D"},
      {kBc, 0, "9A", "261212"},
      {kBc, 0, "9F02", "000000001004"},
      {kBc, 0, "9F03", ""},
      {kBc, 0, "5F2A", "0410"},
      {kBc, 0, "brand", "M"},
      {kBc, 0, "entry", "1320"},
      {kBc, 0, "masked", "941012******9016"},
      {kBc, 0, "track2", "9410123456789016=2712201000000000"},
      {kBc, 0, "service", "0"},
      {kBc, 0, "iad", "100110A00000000000"},
      {kBc, 0, "block", bc_block},
      // BC's data under a UnionPay AID: no 9F37 needed, the default takes its place.
      {kUpiSame, 0, "9F37", "12345678"},
      {kUpiSame, 0, "5F34", "00"},
      // Two applications: each reads the common data template and its transparent template.
      {kTwo, 0, "4F", "A000000333010102"},
      {kTwo, 0, "5F20", "HONG/GILDONG"},
      {kTwo, 0, "9F25", "9999"},
      {kTwo, 0, "masked", "621234******9999"},
      {kTwo, 0, "9F60", "COUPON-10"},
      {kTwo, 0, "DF61", "0102030405"},
      {kTwo, 0, "member",
       "0102030405" + std::string(326, ' ') + "COUPON-10" + std::string(21, ' ')},
      {kTwo, 1, "4F", "D4100000014010"},
      {kTwo, 1, "brand", "M"},
      {kTwo, 1, "masked", "941012******9999"},
      {kTwo, 1, "9F60", "COUPON-10"},
      // A cardholder name above its 26 bytes leaves the slot empty; decoding goes on.
      {kLongName, 0, "5F20", ""},
      {kLongName, 0, "brand", "C"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " of " + std::string(r.payload).substr(0, 24) + "...");
    EmvQrDecoder d;
    ASSERT_TRUE(d.Create(r.payload));
    ASSERT_GT(d.MakeAppList(), r.index);
    const std::string answer = d.ReadAppData(r.index, FormatTransaction(Tr()));
    ASSERT_FALSE(answer.empty());
    const std::vector<std::string> fields = Split(answer);
    ASSERT_EQ(fields.size(), static_cast<size_t>(kAnswerFields));
    EXPECT_EQ(fields[kResult], "00");
    EXPECT_EQ(Report(d, fields, r.field), r.want);
  }
}

TEST(EmvQrDecoderTest, ApplicationLists) {
  using namespace qr_payloads;
  struct Case {
    const char* payload;
    std::string list;
  };
  const Case cases[] = {
      {kUpi, "01UnionPay Credit "},
      {kTwo, "02UnionPay Credit BC CARD         "},
      {kBcNo37, "01BC              "},  // no label: the brand's name
      {kAnnex, "00"},                   // schemes the module does not take
      {kOther, "00"},
      {kNine,
       "08UPI0            UPI1            UPI2            UPI3            UPI4            "
       "UPI5            UPI6            UPI7            "},
  };
  for (const Case& c : cases) {
    EmvQrDecoder d;
    ASSERT_TRUE(d.Create(c.payload));
    d.MakeAppList();
    EXPECT_EQ(d.EncodeAppList(), c.list);
  }
}

TEST(EmvQrDecoderTest, BadInputs) {
  using namespace qr_payloads;
  enum Stage { kCreate, kList, kData };
  struct Case {
    const char* what;
    std::string text;
    Stage fails_at;
  };
  const Case cases[] = {
      {"prefix only", "hQVDUFY", kCreate},
      {"prefix and garbage", "hQVDUFY!!!!", kCreate},
      {"not Base64", "hQVDUFYwMWF%TwigAAAD", kCreate},
      {"indicator only", B64("850543505630"), kCreate},  // six bytes
      {"other indicator", B64("85054350563032"), kCreate},
      {"truncated TLV", B64("8505435056303161054F03A000"), kCreate},
      {"length past the payload", B64("85054350563031610A4F03A00000"), kCreate},
      {"five length bytes",
       B64("8505435056303161850000000005"
           "4F03A00000"),
       kCreate},
      {"template nested wrong",
       B64("85054350563031"
           "6108"
           "6306"
           "4F04A0000003"),
       kList},
      {"AID too short for a brand",
       B64("85054350563031"
           "6106"
           "4F04A0000003"),
       kList},
      {"repeated tag", kDup, kData},
      {"BC without 9F37", kBcNo37, kData},
      {"AID above its bounds",
       B64("85054350563031"
           "6113"
           "4F11A000000333010100000000000000000000"),
       kData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmvQrDecoder d;
    if (!d.Create(c.text)) {
      EXPECT_EQ(c.fails_at, kCreate);
      continue;
    }
    ASSERT_NE(c.fails_at, kCreate);
    if (d.MakeAppList() == 0) {
      EXPECT_EQ(c.fails_at, kList);
      continue;
    }
    EXPECT_EQ(c.fails_at, kData);
    EXPECT_EQ(d.ReadAppData(0, FormatTransaction(Tr())), "");
  }
}

TEST(EmvQrDecoderTest, ApplicationDataNeedsAValidIndexAndTransaction) {
  EmvQrDecoder d;
  ASSERT_TRUE(d.Create(qr_payloads::kTwo));
  ASSERT_EQ(d.MakeAppList(), 2);
  const std::string tr = FormatTransaction(Tr());
  EXPECT_EQ(d.ReadAppData(2, tr), "");
  EXPECT_EQ(d.ReadAppData(-1, tr), "");
  EXPECT_EQ(d.ReadAppData(0, tr.substr(0, 36)), "");
  QrTransaction bad = Tr();
  bad.amount = -5;  // would shift the layout
  EXPECT_EQ(d.ReadAppData(0, FormatTransaction(bad)), "");
  bad.amount = 1000000000;
  EXPECT_EQ(d.ReadAppData(0, FormatTransaction(bad)), "");
  // Each read starts from an empty store: reading one application after the other never
  // counts the first one's values as duplicates.
  EXPECT_NE(d.ReadAppData(0, tr), "");
  EXPECT_NE(d.ReadAppData(1, tr), "");
  EXPECT_EQ(d.tags().Get(kBrandCodeSlot), "M");
}

TEST(EmvQrDecoderTest, ControlCharactersInTextValuesBecomeBlanks) {
  // A coupon holding FS would split the answer's fields.
  const std::string text =
      B64("85054350563031"
          "613C"
          "4F08A000000333010101"
          "570A6212345678901232D301"
          "5F340101"
          "9F2608"
          "1122334455667788"
          "9F270180"
          "9F100101"
          "9F36020001"
          "82027C00"
          "9F60031C411D");
  EmvQrDecoder d;
  ASSERT_TRUE(d.Create(text));
  ASSERT_EQ(d.MakeAppList(), 1);
  const std::string answer = d.ReadAppData(0, FormatTransaction(Tr()));
  ASSERT_EQ(Split(answer).size(), static_cast<size_t>(kAnswerFields));
  EXPECT_EQ(d.tags().Get(0x9F60), " A ");
}

TEST(EmvQrDecoderTest, CleanupWipesThePayload) {
  static std::vector<std::string> freed;
  freed.clear();
  SetWipeObserver([](const void* data, size_t size) {
    freed.emplace_back(static_cast<const char*>(data), size);
  });
  {
    EmvQrDecoder d;
    ASSERT_TRUE(d.Create(qr_payloads::kUpi));
    d.MakeAppList();
    ASSERT_NE(d.ReadAppData(0, FormatTransaction(Tr())), "");
    d.Cleanup();
    EXPECT_EQ(d.app_count(), 0);
    EXPECT_EQ(d.tags().Get(0x57), "");
  }
  SetWipeObserver(nullptr);
  bool payload_seen = false;
  for (const std::string& block : freed) {
    if (block.size() >= 110) payload_seen = true;
    EXPECT_EQ(block.find_first_not_of('\0'), std::string::npos);
  }
  EXPECT_TRUE(payload_seen);
}

TEST(EmvQrDecoderTest, MaskedPanAndTrack2Rules) {
  EXPECT_EQ(MakeTrack2Text("6212345678901232D3012201F"), "6212345678901232=3012201");
  EXPECT_EQ(MakeMaskedPan("", "6212345678901232", ""), "621234******1232");
  EXPECT_EQ(MakeMaskedPan("", "62123F", "1234"), "61234");  // short: no write before the start
  EXPECT_EQ(MakeMaskedPan("", "621", "1234"), "621");
  EXPECT_EQ(MakeMaskedPan("6212345678D1", "", ""), "621234****");
  EXPECT_EQ(MaskQrText("hQVDUFYwMWFl"), "hQVDUF******");
  EXPECT_EQ(MaskQrText(std::string(100, 'A')), "AAAAAA" + std::string(64, '*') + "...(100)");
}

}  // namespace
}  // namespace cardelm::qr
