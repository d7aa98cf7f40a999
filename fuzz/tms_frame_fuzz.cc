// The TMS answers as the client reads them: frame judgement, the check's fields, a block's
// header fields and file part, and an archive entry's name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/tms_wire.h"
#include "terminal/tms/release_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  tms::wire::Parsed parsed;
  if (tms::wire::Parse(in, &parsed) == tms::wire::ParseResult::kOk) {
    tms::wire::NumberAt(parsed.frame, tms::wire::kBlocksAt);
    tms::wire::NumberAt(parsed.frame, tms::wire::kBlockAt);
  }
  tms::wire::CheckFields fields = tms::wire::SplitCheckData(in);
  (void)fields;
  std::vector<std::string> headers;
  std::string_view file;
  tms::wire::SplitDownloadData(in, &headers, &file);
  ordovan::SafeEntryName(std::string(in));
  return 0;
}
