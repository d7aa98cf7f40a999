/*
 * Checks how the update module talks to its service: versions are normalised and put,
 * percent-encoded, into the query URL, and the JSON-like answer is read into result code, per-file
 * paths and update flags. ParseUpdateAnswer signals an unusable answer by a result code of -1, and
 * Wanted and LocalNameFor decide whether a flagged file may be fetched and under what local name.
 */
#include "module/update/update_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace cardelm::update {
namespace {

TEST(UpdateQuery, VersionsLoseBlanksAndTakeDots) {
  // Commas become dots and blanks, tabs included, are dropped, so "1, 0, 3" and " 2,1\t,0 " come
  // out dotted.
  EXPECT_EQ(NormaliseVersion("1, 0, 3"), "1.0.3");
  EXPECT_EQ(NormaliseVersion(" 2,1\t,0 "), "2.1.0");
  EXPECT_EQ(NormaliseVersion("3.0.1"), "3.0.1");
  EXPECT_EQ(NormaliseVersion(""), "");
}

TEST(UpdateQuery, ValuesAreEncodedAndTheModuleVersionGoesTwice) {
  // Space, ampersand, equals and hash are percent-encoded, and the single module version "2,0"
  // fills both dll_version and lib_version.
  EXPECT_EQ(BuildQueryUrl("http://h/q", "Shop POS&x=1", "A#1", "1, 0, 3", "2,0"),
            "http://h/q?app_name=Shop%20POS%26x%3D1&app_code=A%231&exe_version=1.0.3"
            "&dll_version=2.0&lib_version=2.0");
  // A service URL with a query of its own keeps it.
  EXPECT_EQ(BuildQueryUrl("http://h/q?k=v", "a", "b", "1", "2"),
            "http://h/q?k=v&app_name=a&app_code=b&exe_version=1&dll_version=2&lib_version=2");
  // CP949 text goes out as its bytes.
  EXPECT_EQ(UrlEncode("\xB0\xA1-_.~"), "%B0%A1-_.~");
}

TEST(UpdateAnswer, ReadsQuotedAndBareValues) {
  UpdateAnswer a = ParseUpdateAnswer(
      "junk before {\"result_code\":\"0\", \"exe_path\":\"\\/upd\\/Ordovan\",\"exe_update\":1,"
      " dll_path : /upd/libcardelm.so , \"dll_update\" : \"1\", \"lib_update\":0,"
      "\"other\":{\"nested\":\"}\"},\"lib_path\":\"/upd/\\uD55C.so\"} trailing");
  EXPECT_EQ(a.result_code, 0);
  EXPECT_EQ(a.file(UpdateFile::kExe).path, "/upd/Ordovan");
  EXPECT_TRUE(a.Wanted(UpdateFile::kExe));
  EXPECT_EQ(a.file(UpdateFile::kDll).path, "/upd/libcardelm.so");
  EXPECT_TRUE(a.Wanted(UpdateFile::kDll));
  EXPECT_EQ(a.file(UpdateFile::kLib).path, "/upd/\xED\x95\x9C.so");  // U+D55C in UTF-8
  // A lib_update of 0 leaves the file unwanted even though its path was read.
  EXPECT_FALSE(a.Wanted(UpdateFile::kLib));
}

TEST(UpdateAnswer, WhatIsNotAnAnswerHasNoResultCode) {
  struct Case {
    const char* text;
    int result_code;
  };
  // -1 marks an answer that is not usable.
  const Case cases[] = {
      {"", -1},
      {"<html>maintenance</html>", -1},
      {"{\"exe_update\":1}", -1},                        // result_code missing
      {"{\"result_code\":\"ok\"}", -1},                  // not a number
      {"{\"result_code\":\"0x\"}", -1},                  // not a whole number
      {"{\"result_code\":\"0\"", -1},                    // no closing brace
      {"{\"result_code\":\"0\",\"exe_path\":\"/a", -1},  // unterminated text
      {"{\"result_code\":7}", 7},
      {"{ \"result_code\" : 0 }", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseUpdateAnswer(c.text).result_code, c.result_code) << c.text;
  }
  // A path longer than the agreed 1024 characters makes the whole answer unusable.
  std::string long_path(kMaxServerPath + 1, 'a');
  EXPECT_EQ(ParseUpdateAnswer("{\"result_code\":0,\"exe_path\":\"" + long_path + "\"}").result_code,
            -1);
}

TEST(UpdateAnswer, FlaggedFileWithoutPathIsNotFetched) {
  UpdateAnswer a = ParseUpdateAnswer("{\"result_code\":0,\"exe_update\":1,\"exe_path\":\"\"}");
  EXPECT_FALSE(a.Wanted(UpdateFile::kExe));
  // A path of "/" has no basename, so the flag alone does not make the file wanted.
  a = ParseUpdateAnswer("{\"result_code\":0,\"exe_update\":1,\"exe_path\":\"/\"}");
  EXPECT_FALSE(a.Wanted(UpdateFile::kExe));
}

TEST(UpdateAnswer, LocalNameIsTheBasenameOrNothing) {
  struct Case {
    const char* path;
    const char* name;
  };
  // An empty name means refused: dot segments, backslashes and line breaks are rejected, not
  // cleaned.
  const Case cases[] = {
      {"/upd/v2/Ordovan", "Ordovan"},
      {"Ordovan", "Ordovan"},
      {"/upd/\xED\x95\x9C.so", "\xED\x95\x9C.so"},
      {"/upd/", ""},
      {"/upd/../../etc/passwd", ""},
      {"/upd/./x", ""},
      {"..", ""},
      {"/upd/..\\..\\Ordovan", ""},
      {"/upd/sub\\Ordovan", ""},
      {"/upd/a\r\nDELE b", ""},
      {"/upd/..x", "..x"},  // dots inside a name are a name
  };
  for (const Case& c : cases) EXPECT_EQ(LocalNameFor(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace cardelm::update
