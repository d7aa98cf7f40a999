/*
 * Runs the card-information step for one QR text: logs a masked copy, decodes it with
 * EmvQrDecoder, asks the customer to choose when there are several applications, builds the
 * transaction text from the terminal id, amount, clock and IC sequence number, reads the chosen
 * application's answer and lays its FS-separated fields out into a fixed-offset record. Each
 * buffer that held card data is wiped once used.
 */
#include "module/qr/qr_card_info.h"

#include <cstdio>
#include <cstring>

#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/qr/emv_qr.h"
#include "module/transport/chip_data.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm::qr {
namespace {

// Room for each answer field, terminator included, as the record's reader holds them.
constexpr size_t kFieldRoom[kAnswerFields] = {3, 38, 15, 513, 513, 21, 3, 67, 33, 2, 17, 89, 2, 6};

// Writes exactly `width` bytes, the text cut or blank-filled, with no terminator.
void Put(char* out, size_t at, std::string_view text, size_t width) {
  const size_t n = std::min(text.size(), width);
  if (n > 0) std::memcpy(out + at, text.data(), n);  // an empty view may have no data
  std::memset(out + at + n, ' ', width - n);
}

// Index chosen, or -1 (cancelled, timed out, or no way to ask).
int Choose(const AppChoice& choice) {
  ListRequest request;
  request.title = choice.title;
  request.labels = choice.labels;
  request.timeout_seconds = choice.timeout_seconds;
  const ListAnswer answer = Context().display->AskList(request);
  if (answer.outcome != DisplayOutcome::kDone) return -1;
  // An index outside the labels counts as no choice.
  return answer.index >= 0 && answer.index < static_cast<int>(choice.labels.size()) ? answer.index
                                                                                    : -1;
}

// Logs and returns the code, so callers can return Fail(...) directly.
int Fail(int code, const char* why) {
  char line[128];
  std::snprintf(line, sizeof line, "KaloQrCardInfo Fail [%d] %s", code, why);
  Log().Error(line, code);
  return code;
}

}  // namespace

// A 100-character text gives its first six characters, 64 '*' and "...(100)".
std::string MaskQrText(std::string_view text) {
  constexpr size_t kShown = 6, kStars = 64;
  std::string out(text.substr(0, kShown));
  if (text.size() <= kShown) return out;
  const size_t rest = text.size() - kShown;
  out.append(std::min(rest, kStars), '*');
  if (rest > kStars) out += "...(" + std::to_string(text.size()) + ")";
  return out;
}

int BuildCardRecord(std::string_view answer, char* out) {
  std::string_view f[kAnswerFields];
  size_t at = 0;
  // `at <= answer.size()` still admits an empty last field after a trailing FS; fields beyond the
  // last FS stay empty.
  for (int i = 0; i < kAnswerFields && at <= answer.size(); ++i) {
    size_t end = answer.find(platform::ascii::kFs, at);
    if (end == std::string_view::npos) end = answer.size();
    const std::string_view field = answer.substr(at, end - at);
    // The room counts a terminator, so kResult keeps at most 2 characters; a longer field is left
    // empty.
    if (field.size() < kFieldRoom[i]) f[i] = field;
    at = end + 1;
  }
  // A missing or empty result is not "00" either: the record is then the result, 1578 blanks and a
  // terminator at 1580.
  if (f[kResult] != "00") {
    Put(out, 0, f[kResult], 2);
    std::memset(out + 2, ' ', 1578);
    out[1580] = '\0';
    return 1580;
  }
  // The chip-data block: the answer's values in the items a chip read fills.
  std::string chip = BuildChipDataBlock(ChipItemValues{
      f[kPanSeq], f[kIssuerData], f[kAid], f[kBrandCode], f[kPosInfo], f[kEmvBlock], f[kFallback]});
  // The fields tile the record from 0 to 1581 with no gaps: 2, 1, 512, 512, 37, 5 and 512 bytes.
  Put(out, 0, "00", 2);
  Put(out, 2, f[kBrandCode], 1);
  Put(out, 3, f[kTrack2], 512);
  Put(out, 515, chip, 512);
  Put(out, 1027, f[kMaskedPan], 37);
  Put(out, 1064, f[kServiceCode], 5);
  Put(out, 1069, f[kMembership], 512);
  platform::SecureWipe(&chip);
  return kCardRecordSize;
}

int QrCardInfo(std::string_view qr_text, std::string_view terminal_id, int amount, char* out) {
  {
    char head[96];
    std::snprintf(head, sizeof head, ", trmlId : %.10s, amount : %d]",
                  std::string(terminal_id.substr(0, 10)).c_str(), amount);
    Log().Line("KaloQrCardInfo [qrData : " + MaskQrText(qr_text) + head);
  }
  if (qr_text.size() > kMaxQrText) return Fail(kErrNoApp, "(text too long)");

  EmvQrDecoder decoder;
  if (!decoder.Create(qr_text)) return Fail(kErrNoApp, "(not a consumer-presented payload)");
  decoder.MakeAppList();
  const std::string list = decoder.EncodeAppList();
  Log().Line("KaloQrCardInfo AppList [" + list + "]");
  // Only "00" was produced, i.e. no accepted application.
  if (list.size() < 3) return Fail(kErrNoApp, "(no application)");

  int index = 0;
  if (decoder.app_count() > 1) {
    AppChoice choice;
    choice.title = KO("사용하실 카드를 선택해 주세요");
    for (int i = 0; i < decoder.app_count(); ++i) {
      choice.labels.push_back(std::to_string(i + 1) + ". " + decoder.app(i).label);
    }
    choice.timeout_seconds = CurrentSettings()->ic_timeout_ticks / 5;
    index = Choose(choice);
    if (index < 0) return Fail(kErrChoiceCancelled, "(selection cancelled)");
  }

  QrTransaction tr;
  tr.terminal_id.assign(terminal_id.substr(0, 10));
  tr.amount = amount;
  const platform::LocalTime now = Context().clock->Now();
  tr.date_time = now.Date8() + now.Time6();
  tr.sequence = TakeIcSeqNum(ConfigPath(), ModuleFiles());
  std::string input = FormatTransaction(tr);
  std::string answer = decoder.ReadAppData(index, input);
  platform::SecureWipe(&input);
  // ReadAppData returns an empty string on each failure.
  if (answer.size() < 3) {
    platform::SecureWipe(&answer);
    return Fail(kErrAppData, "(application data not made)");
  }
  const int rc = BuildCardRecord(answer, out);
  platform::SecureWipe(&answer);

  // Only the first three characters, the result and the brand code, are left readable in the log.
  std::string shown(out, std::min(rc, 1024));
  for (size_t i = 3; i < shown.size(); ++i) shown[i] = '*';
  Log().Line("KaloQrCardInfo Result [" + std::to_string(rc) + "][" + shown + "]");
  return rc;
}

}  // namespace cardelm::qr
