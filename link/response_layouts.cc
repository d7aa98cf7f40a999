/*
 * Maps a response frame back to the layout rows it was built from, and reads its fields out by
 * those rows. LayoutOfFrame picks the tables by the frame's length, then by its two-character code
 * where one length has several layouts. DecodeFrame walks the chosen tables in order and slices
 * one value per named field.
 */
#include "link/response_layouts.h"

namespace ordolink::frames {

using Rows = std::span<const platform::layout::Field>;

std::vector<Rows> LayoutOfFrame(std::string_view frame) {
  const std::string_view code = frame.substr(0, 2);
  switch (frame.size()) {
    case kCreditLength:
      return {kCreditFrame};
    case kCashReceiptLength:
      return {kCashReceiptFrame};
    case kPointLength:
      return {kPointFrame, kPointTail};
    case kPointYhLength:
      return {kPointFrame, kPointTailYh};
    case kCashIcLength:
      // A 199-character "HC" frame gets kCashIcFrameC; "HD", "HE" or any other code falls to the
      // DE table.
      if (code == "HA" || code == "HB") return {kCashIcFrameAB};
      if (code == "HC") return {kCashIcFrameC};
      return {kCashIcFrameDE};
    case kZeroPayLength:
      if (code == "ZA" || code == "ZB") return {kZeroPayFrameAB};
      return {kZeroPayFrameCX};
    case kOpeningLength:
      return {kOpeningFrame};
    case kDkLength:
      return {kDkFrame};
    case kMaintenanceLength:
      return {kMaintenanceFrame};
    case kInputLength:
      return {kInputFrame};
    case kNetworkCancelLength:
      return {kNetworkCancelFrame};
    default:
      return {};
  }
}

std::vector<FrameField> DecodeFrame(std::string_view frame) {
  std::vector<FrameField> fields;
  size_t start = 0;  // where the last field read starts
  size_t end = 0;    // and where it ends
  for (Rows rows : LayoutOfFrame(frame)) {
    for (const platform::layout::Field& row : rows) {
      if (row.from == platform::layout::From::kAnchor || row.width <= 0) continue;
      const size_t offset = static_cast<size_t>(row.offset);
      // An alternative of a field already read.
      if (offset < end) continue;
      end = offset + static_cast<size_t>(row.width);
      // Cash IC: "20" at 48 sets start to 48, then the unnamed row at 50, width 10, moves end to
      // 60, so "field 48" covers 48 up to 60.
      if (row.name.empty() && !fields.empty()) {
        // The rest of the field before (a prefix and its value laid out as two rows).
        fields.back().value = platform::layout::Sub(frame, start, end - 1);
      } else {
        start = offset;
        fields.push_back({row.name, platform::layout::Sub(frame, start, end - 1)});
      }
    }
  }
  return fields;
}

}  // namespace ordolink::frames
