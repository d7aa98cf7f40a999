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
// Each file is read once for all needles.
std::string ClearTextFindings(const std::string& dir, const std::vector<std::string>& needles);

// A PIN block for tests that hand one to the programs (as a POS program does with entry
// mode H): a value nothing else in a program home spells.
inline constexpr char kTestPinBlock[] = "5A1F9C3E7B2D4086";

// Every card secret a test may put through the programs: the simulated readers' test card
// numbers and their track 2 texts, the numbers the tests key in or hand over, and
// kTestPinBlock. None of them may stand in the clear anywhere under a program home.
const std::vector<std::string>& TestCardSecrets();

// ClearTextFindings of TestCardSecrets() under `dir`, leaving out the companion files the
// terminal program copied there byte for byte from the build's own files.
std::string TestCardSecretFindings(const std::string& dir);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_CLEAR_TEXT_SEARCH_H_
