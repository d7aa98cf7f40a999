// The module log's copies of the bytes on the VAN socket: whole, cut and malformed pieces
// alike keep card data out, and what stands is only what the piece's form promises.
#include <gtest/gtest.h>

#include <string>

#include "module/core/van_link.h"

namespace {

using cardelm::VanPiece;
using cardelm::VanPieceLogCopy;

// Card data a broken peer or a bug could put where ciphertext belongs.
const std::string kCard = "4111111111111111";
const std::string kTrack2 = "4111111111111111=29121010000012300000";
const std::string kPinBlock = "041166EEEEEEEEEE";

TEST(VanPieceLogCopyTest, EachPieceShowsOnlyWhatItsFormPromises) {
  struct Case {
    const char* name;
    VanPiece piece;
    std::string bytes;
    std::string copy;
  };
  const Case cases[] = {
      {"key piece", VanPiece::kKeyPiece, "0000172" + kCard, "0000172" + std::string(16, '*')},
      {"key piece cut in its length", VanPiece::kKeyPiece, "0001", "[4 bytes]"},
      {"key piece cut after its form", VanPiece::kKeyPiece, "0000172" + kCard.substr(0, 3),
       "[10 bytes]"},
      {"key piece of another form", VanPiece::kKeyPiece, "0000173" + kCard, "[23 bytes]"},
      {"key piece, no length", VanPiece::kKeyPiece, kTrack2, "[37 bytes]"},
      {"body piece", VanPiece::kBodyPiece, "000016" + kPinBlock, "000016" + std::string(16, '*')},
      {"body piece cut after its length", VanPiece::kBodyPiece, "0000164", "[7 bytes]"},
      {"body piece, no length", VanPiece::kBodyPiece, "S0" + kCard, "[18 bytes]"},
      {"body piece, a card number for its length", VanPiece::kBodyPiece, kCard, "[16 bytes]"},
      {"answer length", VanPiece::kAnswerLength, "000512", "000512"},
      {"answer length, letters", VanPiece::kAnswerLength, "4111AB", "[6 bytes]"},
      {"answer length, cut", VanPiece::kAnswerLength, "0005", "[4 bytes]"},
      {"answer body", VanPiece::kAnswerBody, kTrack2, std::string(37, '*')},
      {"ACK", VanPiece::kControl, "\x06", "\x06"},
      {"closing EOT after a byte", VanPiece::kControl, "\x10\x04", "\x10\x04"},
      {"closing, digits", VanPiece::kControl, "411", "[3 bytes]"},
      {"empty", VanPiece::kBodyPiece, "", "[0 bytes]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = VanPieceLogCopy(c.piece, c.bytes);
    EXPECT_EQ(copy, c.copy);
    for (const std::string& secret : {kCard, kTrack2, kPinBlock, std::string("411111")}) {
      EXPECT_EQ(copy.find(secret), std::string::npos) << secret;
    }
  }
}

}  // namespace
