/*
 * Turns the Base64 text of a consumer-presented QR payload into the FS-separated card answer.
 * EmvQrDecoder::Create decodes and checks the payload into payload_; MakeAppList walks its top
 * level for 0x61 templates whose 0x4F matches a brand prefix and keeps views into payload_;
 * ReadAppData then parses the transaction text, stores the chosen template's tags with those of
 * 0x62, 0x63 and 0x64 in the TagStore, fills brand defaults into slots still empty, checks
 * mandatory tags and lays out the answer. QrApp views stay valid only until the next Create or
 * Cleanup wipes payload_.
 */
#include "module/qr/emv_qr.h"

#include <cstdio>
#include <cstring>

#include "module/qr/ber_tlv.h"
#include "module/qr/qr_base64.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm::qr {
namespace {

namespace ascii = platform::ascii;

struct BrandRow {
  Brand brand;
  const char* name;
  std::string_view aid_prefix;
};
constexpr BrandRow kBrands[] = {
    {Brand::kUpi, "UPI", std::string_view("\xA0\x00\x00\x03\x33", 5)},
    {Brand::kBc, "BC", std::string_view("\xD4\x10\x00\x00\x01\x40\x10", 7)},
};

// Tries each brand's prefix in table order and returns the first match; an AID shorter than a
// prefix gives a shorter view that cannot compare equal, so it matches nothing.
const BrandRow* SearchApp(std::string_view aid) {
  for (const BrandRow& row : kBrands) {
    if (aid.substr(0, row.aid_prefix.size()) == row.aid_prefix) return &row;
  }
  return nullptr;
}

// What a brand writes into the slots the payload left empty.
struct Default {
  uint32_t tag;
  const char* bc;  // nullptr: none for this brand
  const char* upi;
};
// Applied through SetDefault after the payload is stored, so a payload value always wins; a
// nullptr entry gives that brand no default, and its value must then come from the payload.
constexpr Default kDefaults[] = {
    {kBrandCodeSlot, "M", "C"},
    {kPosInfoSlot, "050000100000", "050000100000"},
    {kPosEntryModeSlot, "1320", "0320"},
    {0x9F37, nullptr, "12345678"},
    {0x95, "0000000000", "0000000800"},
    {0x9C, "00", "00"},
    {0x5F2A, "0410", "0156"},
    {0x9F1A, "0410", "0156"},
    {0x9F03, nullptr, "000000000000"},
    {0x9F33, "E0F8C8", "E0E8C0"},
    {0x9F08, "0010", "0010"},
    {0x9F34, "3F0000", "3F0000"},
    {0x9F35, "22", "22"},
    {0x9F53, "52", "52"},
};

// Every tag here must be non-empty after the defaults; 0x9F37 is checked for BC alone in
// HasMandatoryData, since only BC has no default for it.
constexpr uint32_t kMandatory[] = {0x4F, 0x57, 0x5F34, 0x9F26, 0x9F27, 0x9F10, 0x9F36, 0x82};

// The fixed EMV block of the answer: tag and width, in order.
constexpr struct {
  uint32_t tag;
  size_t width;
} kFixedBlock[] = {{0x9F26, 16}, {0x9F27, 2}, {0x9F37, 8}, {0x9F36, 4},
                   {0x95, 10},   {0x9A, 6},   {0x9C, 2},   {0x82, 4},
                   {0x9F34, 6},  {0x9F33, 6}, {0x9F35, 2}, {0x9F1E, 8},
                   {0x9F53, 2},  {0x9F08, 4}, {0x9F41, 4}, {kPosEntryModeSlot, 4}};

// Left-justified, blank-filled to `width`, cut at `width`.
void AppendPadded(std::string* out, std::string_view text, size_t width) {
  // "AB" at width 5 gives "AB" and three blanks; a text longer than `width` is cut, so the field
  // is always exactly `width` long.
  const size_t n = std::min(text.size(), width);
  out->append(text.data(), n);
  out->append(width - n, ' ');
}
// No padding, so the field's length varies; only the FS separators written around it keep fields
// apart.
void AppendCut(std::string* out, std::string_view text, size_t width) {
  out->append(text.data(), std::min(text.size(), width));
}

// Control characters become blanks so a label cannot put an FS or line break into EncodeAppList's
// text; `to` is always terminated because n is at most kLabelWidth.
void CopyLabel(std::string_view from, char (&to)[kLabelWidth + 1]) {
  const size_t n = std::min(from.size(), kLabelWidth);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(from[i]);
    to[i] = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
  }
  to[n] = '\0';
}

}  // namespace

// Every value other than kBc gets "UPI".
const char* BrandName(Brand brand) { return brand == Brand::kBc ? "BC" : "UPI"; }

// A text shorter than the prefix yields a shorter substring and fails the comparison.
bool IsCpmQrText(std::string_view text) { return text.substr(0, kCpmPrefix.size()) == kCpmPrefix; }

// Strings are wiped, not just emptied, because they held transaction input.
void QrTransaction::Clear() {
  platform::SecureWipe(&terminal_id);
  platform::SecureWipe(&date_time);
  platform::SecureWipe(&sequence);
  amount = 0;
}

std::string FormatTransaction(const QrTransaction& tr) {
  // An amount that does not fit its nine digits (or is negative) would shift every field
  // after it; such a text is refused when it is read back.
  char amount[16];
  std::snprintf(amount, sizeof amount, "%09d", tr.amount);
  std::string out;
  AppendPadded(&out, tr.terminal_id, 10);
  // Nine '?' keep the 37-character layout in place, and ParseTransaction then refuses the text
  // because the amount is not all digits.
  out += std::strlen(amount) == 9 ? amount : "?????????";
  AppendPadded(&out, tr.date_time, 14);
  // Cut to four, then left-filled with zeros: "7" becomes "0007".
  const std::string_view seq = std::string_view(tr.sequence).substr(0, 4);
  out.append(4 - seq.size(), '0');
  out += seq;
  return out;
}

// Layout: terminal id 0–9, amount 10–18, date and time 19–32, sequence 33–36; anything past 37
// characters is ignored.
bool ParseTransaction(std::string_view text, QrTransaction* tr) {
  if (text.size() < 37) return false;
  const std::string_view amount = text.substr(10, 9);
  if (!platform::AllDigits(amount)) return false;
  tr->terminal_id.assign(text.substr(0, 10));
  // The nine characters were checked to be digits, so the value is at most 999999999 and fits an
  // int.
  tr->amount = std::atoi(std::string(amount).c_str());
  tr->date_time.assign(text.substr(19, 14));
  tr->sequence.assign(text.substr(33, 4));
  return true;
}

bool EmvQrDecoder::Create(std::string_view text) {
  // Emptying first means a failed Create never leaves the list or views of a previous payload.
  Cleanup();
  if (DecodeQrBase64(text, &payload_) < 0) return false;
  // The payload format indicator, then nothing that is not BER-TLV.
  static constexpr std::string_view kFormat(
      "\x85\x05"
      "CPV01",
      7);
  const std::string_view p = View(payload_);
  // The format indicator must open the payload, and the whole payload must parse down to
  // kMaxTlvDepth; after this, FindTlv and TlvReader see only well-formed data.
  if (p.size() <= 6 || p.substr(0, kFormat.size()) != kFormat || !IsWellFormedTlv(p)) {
    Cleanup();
    return false;
  }
  return true;
}

// Rebuilds the list on each call; templates without 0x4F or with an unknown AID are skipped, and
// once kMaxApps are kept further templates are passed over while the walk still reaches the end.
int EmvQrDecoder::MakeAppList() {
  app_count_ = 0;
  TlvReader top(View(payload_));
  TlvObject o;
  while (top.Next(&o)) {
    if (o.tag != 0x61) continue;
    std::string_view aid;
    if (!FindTlv(o.value, 0x4F, &aid)) continue;
    const BrandRow* brand = SearchApp(aid);
    if (brand == nullptr) continue;
    if (app_count_ == kMaxApps) continue;
    QrApp& app = apps_[app_count_++];
    app.tag = o.tag;
    app.value = o.value;
    app.brand = brand->brand;
    std::string_view label;
    // The brand name stands in when 0x50 is absent, empty or longer than kLabelWidth.
    if (!FindTlv(o.value, 0x50, &label) || label.empty() || label.size() > kLabelWidth) {
      label = brand->name;
    }
    CopyLabel(label, app.label);
  }
  return app_count_;
}

std::string EmvQrDecoder::EncodeAppList() const {
  char count[8];
  // Two applications labelled "UPI" and "BC" give "02" and two 16-character fields, 34 characters;
  // with none the text is just "00", which QrCardInfo takes as no application.
  std::snprintf(count, sizeof count, "%02d", app_count_);
  std::string out = count;
  for (int i = 0; i < app_count_; ++i) AppendPadded(&out, apps_[i].label, kLabelWidth);
  return out;
}

// Only a duplicate or a malformed level stops the walk: an ignored tag or a length out of bounds
// is passed over, leaving that slot empty or to a default.
bool EmvQrDecoder::StoreAll(std::string_view level) {
  TlvReader reader(level);
  TlvObject o;
  while (reader.Next(&o)) {
    if (tags_.Store(o.tag, o.value) == TagStore::Result::kDuplicate) return false;
  }
  return reader.ok();
}

bool EmvQrDecoder::DecodeTlvData(const QrApp& app) {
  const std::string_view payload = View(payload_);
  std::string_view common, specific, common_transparent;
  // Levels are stored in this order: the template, the payload's 0x62, the template's 0x63, then
  // 0x64 inside 0x62. All go into the same store, so a tag found in two levels is a duplicate and
  // refuses the application.
  const bool has_common = FindTlv(payload, 0x62, &common);
  if (!StoreAll(app.value)) return false;
  if (has_common && !StoreAll(common)) return false;
  if (FindTlv(app.value, 0x63, &specific) && !StoreAll(specific)) return false;
  if (has_common && FindTlv(common, 0x64, &common_transparent) && !StoreAll(common_transparent)) {
    return false;
  }
  return true;
}

// Runs after DecodeTlvData, so each default fills only a slot the payload left empty.
void EmvQrDecoder::StoreDefaults(Brand brand) {
  for (const Default& d : kDefaults) {
    const char* text = brand == Brand::kBc ? d.bc : d.upi;
    if (text != nullptr) tags_.SetDefault(d.tag, text);
  }
  char buf[16];
  if (brand == Brand::kBc) {
    // The date of the transaction, without the century.
    tags_.SetDefault(
        0x9A, std::string_view(tr_.date_time).substr(std::min<size_t>(2, tr_.date_time.size()), 6));
    // Twelve digits of the amount: 1500 becomes "000000001500".
    std::snprintf(buf, sizeof buf, "%012d", tr_.amount);
    tags_.SetDefault(0x9F02, buf);
  } else {
    tags_.SetDefault(0x9A, "010101");
    tags_.SetDefault(0x9F02, "000000000001");
  }
  tags_.SetDefault(0x9F1E, std::string_view(tr_.terminal_id).substr(0, 8));
  // atoi of a non-numeric sequence gives 0, written "0000"; "0007" stays "0007".
  std::snprintf(buf, sizeof buf, "%04d", std::atoi(tr_.sequence.c_str()));
  tags_.SetDefault(0x9F41, buf);
}

bool EmvQrDecoder::HasMandatoryData(Brand brand) const {
  for (uint32_t tag : kMandatory) {
    if (!tags_.Has(tag)) return false;
  }
  return brand != Brand::kBc || tags_.Has(0x9F37);
}

std::string EmvQrDecoder::ReadAppData(int index, std::string_view tr_input) {
  // Both are emptied before any check, so every failure returns an empty string and leaves no
  // values from an earlier call.
  tags_.Clear();
  tr_.Clear();
  if (index < 0 || index >= app_count_) return {};
  if (!ParseTransaction(tr_input, &tr_)) return {};
  const QrApp& app = apps_[index];
  if (!DecodeTlvData(app)) return {};
  StoreDefaults(app.brand);
  if (!HasMandatoryData(app.brand)) return {};
  return EncodeAppData();
}

// Fields follow AnswerField order; the membership field is DF61 padded to 336 then 9F60 padded to
// 30, 366 characters, and the KSN field is 20 blanks.
std::string EmvQrDecoder::EncodeAppData() const {
  std::string track2 = MakeTrack2Text(tags_.Get(0x57));
  std::string masked = MakeMaskedPan(tags_.Get(0x57), tags_.Get(0x5A), tags_.Get(0x9F25));
  std::string out;
  out.reserve(1200);
  auto fs = [&] { out += ascii::kFs; };
  out += "00";
  fs();
  AppendCut(&out, masked, 37);
  fs();
  AppendPadded(&out, tr_.date_time, 14);
  fs();
  AppendCut(&out, track2, 512);
  fs();
  AppendPadded(&out, tags_.Get(0xDF61), 336);
  AppendPadded(&out, tags_.Get(0x9F60), 30);
  fs();
  out.append(20, ' ');  // no key serial number: the payload is not encrypted by a reader
  fs();
  AppendCut(&out, tags_.Get(0x5F34), 2);
  fs();
  if (tags_.Has(0x9F10)) {
    char len[4];
    // The length is of the hexadecimal text, twice the bytes: 7 bytes of 0x9F10 give 14
    // characters, written "0E"; the 32-byte maximum gives "40".
    std::snprintf(len, sizeof len, "%02X", static_cast<unsigned>(tags_.Get(0x9F10).size()));
    out += len;
    AppendCut(&out, tags_.Get(0x9F10), 64);
  }
  fs();
  AppendCut(&out, tags_.Get(0x4F), 32);
  fs();
  AppendCut(&out, tags_.Get(kBrandCodeSlot), 1);
  fs();
  AppendCut(&out, tags_.Get(kPosInfoSlot), 16);
  fs();
  for (const auto& item : kFixedBlock) AppendPadded(&out, tags_.Get(item.tag), item.width);
  fs();
  out += '0';  // fallback reason: none
  fs();
  // The service-code field is up to five characters of track 2 after its 32nd; a shorter track 2
  // leaves the field empty.
  if (track2.size() > 32) AppendCut(&out, std::string_view(track2).substr(32), 5);
  platform::SecureWipe(&track2);
  platform::SecureWipe(&masked);
  return out;
}

// Labels are wiped before each QrApp is reset, which also drops its view into the payload wiped
// above.
void EmvQrDecoder::Cleanup() {
  platform::SecureWipe(&payload_);
  for (QrApp& app : apps_) {
    platform::SecureWipe(app.label, sizeof app.label);
    app = QrApp{};
  }
  app_count_ = 0;
  tr_.Clear();
  tags_.Clear();
}

// "1234D2512F99" gives "1234=2512": the loop stops at the first 'F', dropping the rest.
std::string MakeTrack2Text(std::string_view hex57) {
  std::string out;
  out.reserve(hex57.size());
  for (char c : hex57) {
    if (c == 'F') break;
    out += c == 'D' ? '=' : c;
  }
  return out;
}

std::string MakeMaskedPan(std::string_view hex57, std::string_view hex5a, std::string_view last4) {
  std::string_view src = hex57.empty() ? hex5a : hex57;
  // find returns npos when a character is absent, so with neither 'D' nor 'F' the whole text is
  // the number.
  const size_t end = std::min(src.find('D'), src.find('F'));
  std::string pan(src.substr(0, end));
  // "1234567890123456" with last4 "9999" becomes "1234567890129999", then "123456******9999" after
  // the masking loop; a number shorter than four keeps its digits.
  if (last4.size() == 4 && pan.size() >= 4) pan.replace(pan.size() - 4, 4, last4);
  for (size_t i = 6; i < 12 && i < pan.size(); ++i) pan[i] = '*';
  return pan;
}

}  // namespace cardelm::qr
