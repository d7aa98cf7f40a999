// KaloGetFlagEx, KaloSetFlagEx and KaloSetFlagsEx through the shared library.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(FlagExTest, ProtectedValuesComeBackByteForByte) {
  TempDir dir;
  const std::string path = dir.File("reversed");
  std::string values[] = {
      std::string("0123\x02NA1234567890\x1C"
                  "4012345678901234=2512\x03\r",
                  41),
      std::string("\x00\x01\xFF\xB0\xA1 binary and Korean", 24),
      std::string(16, 'k'),  // a whole block: a full padding block follows
      std::string(3000, 'z'),
      "x",
  };
  for (const std::string& v : values) {
    ASSERT_EQ(
        KaloSetFlagEx("VIRTUAL_POS", "REQ", v.data(), static_cast<int>(v.size()), path.c_str(), 1),
        1);
    std::string file = ReadFile(path);
    EXPECT_EQ(file.find("4012345678901234"), std::string::npos);  // never in clear
    std::string out(4096, '\xEE');
    int n = KaloGetFlagEx("virtual_pos", "req", out.data(), static_cast<int>(out.size()),
                          path.c_str(), 1);
    ASSERT_EQ(n, static_cast<int>(v.size()));
    EXPECT_EQ(out.substr(0, n), v);
    EXPECT_EQ(out[n], '\0');
  }
}

TEST(FlagExTest, ClearValuesAndTheProtectSwitch) {
  TempDir dir;
  const std::string path = dir.File("any.ini");
  char buf[64];
  // Length 0 with the switch on stores the value as text.
  EXPECT_EQ(KaloSetFlagEx("S", "K", "plain text", 0, path.c_str(), 1), 1);
  EXPECT_EQ(ReadFile(path), "[S]\nK=plain text\n");
  EXPECT_EQ(KaloGetFlagEx("S", "K", buf, sizeof buf, path.c_str(), 0), 1);
  EXPECT_STREQ(buf, "plain text");
  // Plain text read back as protected does not decode: 0.
  EXPECT_EQ(KaloGetFlagEx("S", "K", buf, sizeof buf, path.c_str(), 1), 0);
  EXPECT_EQ(KaloGetFlagEx("S", "MISSING", buf, sizeof buf, path.c_str(), 1), 0);
  // Switch off writes the text whatever the length says.
  EXPECT_EQ(KaloSetFlagEx("S", "K2", "abc", 99, path.c_str(), 0), 1);
  EXPECT_EQ(KaloGetFlagEx("S", "K2", buf, 3, path.c_str(), 0), 1);
  EXPECT_STREQ(buf, "ab");  // cut to the buffer like KaloGetFlag
  // The configuration file of the program home is not involved.
  EXPECT_EQ(ReadFile(dir.File("CardelmCfg.ini")), "");
}

TEST(FlagExTest, BadArgumentsAndSmallBuffers) {
  TempDir dir;
  const std::string path = dir.File("x.ini");
  ASSERT_EQ(KaloSetFlagEx("S", "K", "secret value", 12, path.c_str(), 1), 1);
  char buf[16];
  EXPECT_EQ(KaloGetFlagEx("S", "K", buf, 0, path.c_str(), 1), 0);
  EXPECT_EQ(KaloGetFlagEx("S", "K", buf, 11, path.c_str(), 1), 0);   // refused, not clipped
  EXPECT_EQ(KaloGetFlagEx("S", "K", buf, 12, path.c_str(), 1), 12);  // fits, no room for NUL
  EXPECT_EQ(KaloGetFlagEx(nullptr, "K", buf, sizeof buf, path.c_str(), 1), 0);
  EXPECT_EQ(KaloGetFlagEx("S", "K", buf, sizeof buf, nullptr, 1), 0);
  EXPECT_EQ(KaloSetFlagEx("S", "K", "v", 1, nullptr, 1), 0);
  EXPECT_EQ(KaloSetFlagEx("S", "K", "v", 1, "/nonexistent/dir/x.ini", 1), 0);
}

TEST(FlagExTest, SeveralValuesInOneWrite) {
  TempDir dir;
  const std::string path = dir.File("reversed");
  WriteFile(path, "[VIRTUAL_POS]\nKEEP=1\nRRS=old\n");
  const std::string card("0123\x02IA4012345678901234=2512\x00tail", 33);
  const char* keys[] = {"RRD", "RRQ", "RRS"};
  const char* values[] = {"0", card.data(), ""};
  const int lengths[] = {1, static_cast<int>(card.size()), 0};
  const int protect[] = {0, 1, 1};
  ASSERT_EQ(KaloSetFlagsEx("VIRTUAL_POS", 3, keys, values, lengths, protect, path.c_str()), 1);
  const std::string file = ReadFile(path);
  EXPECT_EQ(file.find("4012345678901234"), std::string::npos);
  EXPECT_NE(file.find("KEEP=1"), std::string::npos);
  char out[256];
  ASSERT_EQ(KaloGetFlagEx("VIRTUAL_POS", "RRQ", out, sizeof out, path.c_str(), 1),
            static_cast<int>(card.size()));
  EXPECT_EQ(std::string(out, card.size()), card);
  ASSERT_EQ(KaloGetFlagEx("VIRTUAL_POS", "RRD", out, sizeof out, path.c_str(), 0), 1);
  EXPECT_STREQ(out, "0");
  EXPECT_EQ(KaloGetFlagEx("VIRTUAL_POS", "RRS", out, sizeof out, path.c_str(), 1), 0);

  // Missing pieces write nothing.
  EXPECT_EQ(KaloSetFlagsEx("VIRTUAL_POS", 0, keys, values, lengths, protect, path.c_str()), 0);
  EXPECT_EQ(KaloSetFlagsEx("VIRTUAL_POS", 3, keys, values, nullptr, protect, path.c_str()), 0);
  const char* no_key[] = {"RRD", nullptr};
  EXPECT_EQ(KaloSetFlagsEx("VIRTUAL_POS", 2, no_key, values, lengths, protect, path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), file);
}

// A mark in clear that keeps its length is overwritten where it stands: the file stays the
// same one (no replacement), every other byte as it was. A value of another length, or a
// protected one, replaces the file.
TEST(FlagExTest, SameLengthClearValueIsWrittenInPlace) {
  TempDir dir;
  const std::string path = dir.File("reversed");
  WriteFile(path, "[OTHER]\nRRD=7\n[VIRTUAL_POS]\nRRS=abc\nRRD=0\nRRT=x\n");
  auto inode = [&] {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  };
  char out[16];
  const struct Step {
    const char* key;
    const char* value;
    int protect;
    bool same_file;
    const char* text;  // the whole file after the step, when in clear
  } kSteps[] = {
      {"RRD", "1", 0, true, "[OTHER]\nRRD=7\n[VIRTUAL_POS]\nRRS=abc\nRRD=1\nRRT=x\n"},
      {"rrd", "1", 0, true, "[OTHER]\nRRD=7\n[VIRTUAL_POS]\nRRS=abc\nRRD=1\nRRT=x\n"},
      {"RRD", "2", 0, true, "[OTHER]\nRRD=7\n[VIRTUAL_POS]\nRRS=abc\nRRD=2\nRRT=x\n"},
      {"RRD", "", 0, false, "[OTHER]\nRRD=7\n[VIRTUAL_POS]\nRRS=abc\nRRD=\nRRT=x\n"},
      {"RRS", "abcd", 0, false, "[OTHER]\nRRD=7\n[VIRTUAL_POS]\nRRS=abcd\nRRD=\nRRT=x\n"},
      {"RRT", "y", 1, false, nullptr},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(std::string(s.key) + "=" + s.value);
    const auto before = inode();
    ASSERT_EQ(KaloSetFlagEx("VIRTUAL_POS", s.key, s.value, static_cast<int>(std::strlen(s.value)),
                            path.c_str(), s.protect),
              1);
    EXPECT_EQ(inode() == before, s.same_file);
    if (s.text != nullptr) {
      EXPECT_EQ(ReadFile(path), s.text);
    }
    ASSERT_GE(KaloGetFlagEx("VIRTUAL_POS", s.key, out, sizeof out, path.c_str(), s.protect), 1);
    EXPECT_STREQ(out, s.value);
  }
}

}  // namespace
