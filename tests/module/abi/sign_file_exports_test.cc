// The sign file exports through the shared library: BMP files and sign data both ways, the
// result codes of bad input, and no partial image left on disk.
#include <time.h>

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "platform/paths.h"
#include "tests/support/sign_bitmap.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

std::string TodayLog(const testing_support::TempHome& home) {
  return testing_support::ReadDailyFiles(home.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
}

// A signature BMP written the way any drawing program writes a 1-bit 128 by 64 image: a
// diagonal stroke and a box, ink black (0 bits) on white.
std::string DrawnBmp() {
  // The diagonal and both box edges keep the first argument below 64 and the second below 128, so
  // every ink point fits the 128 by 64 image.
  testing_support::SignBitmap bmp;
  for (int i = 0; i < 60; ++i) bmp.Ink(2 + i, 5 + 2 * i);
  for (int c = 70; c < 120; ++c) bmp.Ink(10, c), bmp.Ink(40, c);
  return bmp.File(3780);
}

// Each test gets a fresh temporary home with LOG=Y, which the log check at the end of the last
// test needs, and text_ as the shared output buffer for sign text.
class SignFileExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\n"); }
  testing_support::TempHome home_;
  char text_[KALO_SIGN_TEXT_MAX];
};

TEST_F(SignFileExportsTest, BmpToSignDataToBmpIsByteForByte) {
  const std::string bmp = DrawnBmp();
  WriteFile(home_.File("drawn.bmp"), bmp);
  int n = KaloGetSignFromImage(home_.File("drawn.bmp").c_str(), text_);
  ASSERT_GT(n, 0);
  // The return value is the text length, and the text must also be NUL-terminated at that length.
  EXPECT_EQ(std::strlen(text_), static_cast<size_t>(n));
  const std::string text(text_);

  // The same from the file image and from its bare pixel rows.
  ASSERT_EQ(KaloGetSignFromData(bmp.data(), 1086, text_), n);
  EXPECT_EQ(text_, text);
  ASSERT_EQ(KaloGetSignFromData(bmp.data() + 62, 1024, text_), n);
  EXPECT_EQ(text_, text);

  // Writing back must reproduce the drawn file byte for byte, header included, so the round trip
  // loses nothing.
  ASSERT_EQ(KaloGetBmpFileFromSign(text.data(), n, home_.File("back.bmp").c_str()), 1);
  EXPECT_EQ(ReadFile(home_.File("back.bmp")), bmp);

  // KaloGetSignData: the module's folder and default name, pixels top row first, ink 1.
  ASSERT_EQ(KaloGetBmpFileFromSign(text.data(), n, home_.File("kalosign.bmp").c_str()), 1);
  // With an empty folder and name, the export reads kalosign.bmp from the module folder, which is
  // the temporary home.
  char rows[KALO_SIGN_IMAGE_BYTES];
  ASSERT_EQ(KaloGetSignData("", "", rows), 1024);
  // A BMP stores rows bottom-up with ink as 0 bits, and KaloGetSignData returns rows top-down with
  // ink as 1, 16 bytes per row. For example, output row 0 is the complement of the file bytes at
  // 62 + 63 × 16 = 1070 onward.
  for (int r = 0; r < 64; ++r) {
    for (int m = 0; m < 16; ++m) {
      ASSERT_EQ(static_cast<unsigned char>(rows[r * 16 + m]),
                static_cast<unsigned char>(~bmp[62 + (63 - r) * 16 + m]))
          << r << "," << m;
    }
  }
  EXPECT_EQ(KaloGetSignData(home_.path().c_str(), "back.bmp", rows), 1024);
}

TEST_F(SignFileExportsTest, SignPath) {
  // An empty folder and name fall back to kalosign.bmp in the home. The result is the path's
  // length.
  EXPECT_EQ(KaloGetSignPath("", "", text_), static_cast<int>(home_.File("kalosign.bmp").size()));
  EXPECT_EQ(text_, home_.File("kalosign.bmp"));
  // The folder and name are joined with one slash: "/pos/sign/a.bmp" is 15 characters.
  EXPECT_EQ(KaloGetSignPath("/pos/sign", "a.bmp", text_), 15);
  EXPECT_EQ(std::string(text_), "/pos/sign/a.bmp");
  EXPECT_EQ(KaloGetSignPath(nullptr, nullptr, text_),
            static_cast<int>(home_.File("kalosign.bmp").size()));
  // A folder as long as the whole output buffer cannot fit and is reported as an open failure.
  const std::string long_folder(KALO_SIGN_TEXT_MAX, 'd');
  EXPECT_EQ(KaloGetSignPath(long_folder.c_str(), "", text_), KALO_ERR_SIGN_OPEN);
}

TEST_F(SignFileExportsTest, BadImagesGiveTheirCodes) {
  const std::string bmp = DrawnBmp();
  WriteFile(home_.File("empty.bmp"), "");
  // short.bmp is smaller than one header plus 1024 rows, and cut.bmp is exactly one byte short of
  // 1086.
  WriteFile(home_.File("short.bmp"), bmp.substr(0, 1024));
  WriteFile(home_.File("cut.bmp"), bmp.substr(0, 1085));
  std::string eight_bit = bmp;
  // Offset 28 of a BMP header holds the bits per pixel. Offset 18, changed below, holds the width,
  // here set to 256 instead of 128.
  eight_bit[28] = 8;
  WriteFile(home_.File("8bit.bmp"), eight_bit);
  std::string wide = bmp;
  testing_support::SignBitmap::Put32(&wide, 18, 256);
  WriteFile(home_.File("wide.bmp"), wide);
  struct Case {
    const char* file;
    int code;
  } cases[] = {{"missing.bmp", KALO_ERR_SIGN_OPEN}, {"empty.bmp", KALO_ERR_SIGN_EMPTY},
               {"short.bmp", KALO_ERR_SIGN_SHORT},  {"cut.bmp", KALO_ERR_SIGN_SHORT},
               {"8bit.bmp", KALO_ERR_SIGN_IMAGE},   {"wide.bmp", KALO_ERR_SIGN_IMAGE}};
  for (const Case& c : cases) {
    // Preloading "junk" lets the next check prove that every failure clears the output to an empty
    // string.
    std::memcpy(text_, "junk", 5);
    EXPECT_EQ(KaloGetSignFromImage(home_.File(c.file).c_str(), text_), c.code) << c.file;
    EXPECT_EQ(text_[0], '\0') << c.file;
  }

  // 1000 bytes is fewer than the 1024 bare rows.
  EXPECT_EQ(KaloGetSignFromData(bmp.data(), 1000, text_), KALO_ERR_SIGN_SHORT);
  std::string not_bm = bmp;
  not_bm[0] = 'X';
  // The first byte no longer starts the "BM" signature.
  EXPECT_EQ(KaloGetSignFromData(not_bm.data(), 1086, text_), KALO_ERR_SIGN_IMAGE);
  EXPECT_EQ(KaloGetSignFromData(nullptr, 1086, text_), KALO_ERR_SIGN_SHORT);

  // KaloGetSignData: no file or too short is "no image", a wrong header is said so.
  char rows[KALO_SIGN_IMAGE_BYTES];
  // The 0x5A fill lets the loop below prove that none of these failures writes into rows.
  std::memset(rows, 0x5A, sizeof rows);
  EXPECT_EQ(KaloGetSignData(home_.path().c_str(), "missing.bmp", rows), 0);
  EXPECT_EQ(KaloGetSignData(home_.path().c_str(), "short.bmp", rows), 0);
  EXPECT_EQ(KaloGetSignData(home_.path().c_str(), "8bit.bmp", rows), KALO_ERR_SIGN_IMAGE);
  for (char b : rows) ASSERT_EQ(b, 0x5A);
}

TEST_F(SignFileExportsTest, UndecodableSignDataWritesNoImageAndSaysSo) {
  const std::string bmp = DrawnBmp();
  const std::string target = home_.File("kept.bmp");
  WriteFile(target, bmp);
  for (const std::string& bad :
       {std::string("not sign data at all"), std::string("QUJD"), std::string(64, 'A')}) {
    // Undecodable text must neither overwrite an existing target nor create a new file, as the
    // checks after the loop confirm.
    EXPECT_EQ(KaloGetBmpFileFromSign(bad.data(), static_cast<int>(bad.size()), target.c_str()),
              KALO_ERR_SIGN_IMAGE)
        << bad;
    EXPECT_EQ(KaloGetBmpFileFromSign(bad.data(), static_cast<int>(bad.size()),
                                     home_.File("new.bmp").c_str()),
              KALO_ERR_SIGN_IMAGE);
  }
  EXPECT_EQ(ReadFile(target), bmp);
  EXPECT_FALSE(platform::FileExists(home_.File("new.bmp")));
  // Empty sign text has its own code, separate from undecodable text.
  EXPECT_EQ(KaloGetBmpFileFromSign("", 0, target.c_str()), KALO_ERR_SIGN_EMPTY);
  // A folder that does not exist cannot take the file.
  WriteFile(home_.File("src.bmp"), bmp);
  ASSERT_GT(KaloGetSignFromImage(home_.File("src.bmp").c_str(), text_), 0);
  EXPECT_EQ(KaloGetBmpFileFromSign(text_, static_cast<int>(std::strlen(text_)),
                                   home_.File("no/such/dir/x.bmp").c_str()),
            KALO_ERR_SIGN_OPEN);
  // The failed write must leave the export's error line in the module log.
  EXPECT_NE(TodayLog(home_).find("KaloGetBmpFileFromSign Error [-99]"), std::string::npos);
}

}  // namespace
