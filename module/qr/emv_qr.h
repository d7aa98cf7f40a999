#ifndef MODULE_QR_EMV_QR_H_
#define MODULE_QR_EMV_QR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/secure_buffer.h"
#include "module/qr/tag_store.h"

namespace cardelm::qr {

// The card brands a consumer-presented application may belong to.
enum class Brand : uint8_t { kUpi, kBc };
const char* BrandName(Brand brand);

// The text of a consumer-presented payload starts with this: the Base64 form of the payload
// format indicator (tag 85, length 5, "CPV01").
inline constexpr std::string_view kCpmPrefix = "hQVDUFY";
bool IsCpmQrText(std::string_view text);

inline constexpr int kMaxApps = 8;
inline constexpr size_t kLabelWidth = 16;

// One application template the module can pay with.
struct QrApp {
  char label[kLabelWidth + 1] = {};
  uint32_t tag = 0;        // of the template (0x61)
  std::string_view value;  // the template's value, inside the decoder's payload
  Brand brand = Brand::kUpi;
};

// What the transaction adds to the payload's data.
struct QrTransaction {
  std::string terminal_id;  // 10 characters
  int amount = 0;
  std::string date_time;  // YYYYMMDDhhmmss
  std::string sequence;   // 4 digits
  void Clear();
};
// "%-10s%09d%-14s%04s" of the four, each cut to its width.
std::string FormatTransaction(const QrTransaction& tr);
// The inverse; false when the text is shorter than the 37 characters of the layout.
bool ParseTransaction(std::string_view text, QrTransaction* tr);

// The decoder of one consumer-presented payload: from Create() (the Base64 text) to its
// destruction, which wipes the payload and every value taken from it. The steps follow one
// another: Create, then the application list, then the data of the chosen application.
class EmvQrDecoder {
 public:
  EmvQrDecoder() = default;
  ~EmvQrDecoder() { Cleanup(); }
  EmvQrDecoder(const EmvQrDecoder&) = delete;
  EmvQrDecoder& operator=(const EmvQrDecoder&) = delete;

  // Decodes the Base64 text and checks the payload format (85 05 "CPV01" first, the whole
  // payload well-formed BER-TLV). False leaves the decoder empty.
  bool Create(std::string_view text);
  // The accepted application templates, in payload order, at most kMaxApps. Returns the count.
  int MakeAppList();
  int app_count() const { return app_count_; }
  const QrApp& app(int i) const { return apps_[i]; }
  // "%02d" of the count, then each label as "%-16.16s".
  std::string EncodeAppList() const;

  // The encoded data of application `index` for the transaction: the fields of the card
  // answer separated by FS. Empty when the index is out of range, a tag repeats, a value
  // breaks the layout or mandatory data are missing. The text holds card data: the caller
  // wipes it.
  // `tr_input` is the transaction input text of FormatTransaction.
  std::string ReadAppData(int index, std::string_view tr_input);

  // The values of the last ReadAppData (tests, and the card record's builder).
  const TagStore& tags() const { return tags_; }

  // Wipes the payload, the list, the transaction and the tag store.
  void Cleanup();

 private:
  bool DecodeTlvData(const QrApp& app);
  bool StoreAll(std::string_view level);
  void StoreDefaults(Brand brand);
  bool HasMandatoryData(Brand brand) const;
  std::string EncodeAppData() const;

  SecureBytes payload_;
  QrApp apps_[kMaxApps];
  int app_count_ = 0;
  QrTransaction tr_;
  TagStore tags_;
};

// The track 2 text of a 57 value in hexadecimal: "D" becomes "=", the text ends before the
// first "F".
std::string MakeTrack2Text(std::string_view hex57);
// The masked card number: the 57 text (or the 5A text when there is no 57) up to its first
// "D" or "F"; 9F25's four digits in place of the last four when given; positions 6 to 11 as
// "*".
std::string MakeMaskedPan(std::string_view hex57, std::string_view hex5a, std::string_view last4);

}  // namespace cardelm::qr

#endif  // MODULE_QR_EMV_QR_H_
