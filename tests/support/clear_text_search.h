#ifndef TESTS_SUPPORT_CLEAR_TEXT_SEARCH_H_
#define TESTS_SUPPORT_CLEAR_TEXT_SEARCH_H_

#include <string>
#include <vector>

namespace testing_support {

// Every file under `dir` (recursively) that holds `needle` in the clear: as it stands, or
// inside a run of Base64 text decoded at any of the four alignments (the record files keep
// their records in Base64, which hides nothing). The paths found, for the failure message.
std::vector<std::string> FilesHoldingInClear(const std::string& dir, const std::string& needle);

// Joins the hits of several needles, "needle in path" per line; empty when none is found.
std::string ClearTextFindings(const std::string& dir, const std::vector<std::string>& needles);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_CLEAR_TEXT_SEARCH_H_
