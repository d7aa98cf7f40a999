// The request layouts the Python binding builds from (python/ordolink/request_layouts.tsv)
// held against the terminal program's own VAN message builders, so the two cannot drift
// apart: every request position the builders copy must lie inside one field of the
// table, and wherever the builders' copy of the request jumps (one of their fields ends and
// the next starts elsewhere) the table must have a field boundary too.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "terminal/service/van_messages.h"

namespace ordovan {
namespace {

struct TableField {
  std::string name;
  int offset = 0;
  int width = 0;
};

std::map<char, std::vector<TableField>> LoadTable() {
  std::ifstream in(std::string(ORDO_SOURCE_DIR) + "/python/ordolink/request_layouts.tsv");
  std::map<char, std::vector<TableField>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string family, kind;
    TableField f;
    row >> family >> f.name >> f.offset >> f.width >> kind;
    out[family[0]].push_back(f);
  }
  return out;
}

// Index of the table field holding request position `p`, or -1.
int FieldOf(const std::vector<TableField>& fields, int p) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (p >= fields[i].offset && p < fields[i].offset + fields[i].width) return static_cast<int>(i);
  }
  return -1;
}

struct Case {
  const char* code;
  int length;
};

TEST(PythonLayoutsTest, TableMatchesWhereTheMessageBuildersReadTheRequest) {
  const auto table = LoadTable();
  ASSERT_EQ(table.size(), 3u) << "request_layouts.tsv not found or incomplete";
  platform::ManualClock clock;
  clock.SetLocal(2026, 12, 14, 10, 11, 12, 13);
  for (const Case& c : {Case{"S0", 1207}, Case{"S1", 1207}, Case{"C0", 210}, Case{"C1", 210}}) {
    SCOPED_TRACE(c.code);
    const std::vector<TableField>& fields = table.at(c.code[0]);
    ASSERT_EQ(fields.back().offset + fields.back().width, c.length);
    // A request the builders accept: cancels name an approval (digits, so a marker in one
    // position keeps the field filled).
    std::string base(static_cast<size_t>(c.length), ' ');
    base.replace(0, 2, c.code);
    base.replace(2, 10, "1234567890");
    if (c.code[0] == 'C') base.replace(12, 2, "00");  // the purpose must be one it knows
    if (c.code[1] == '1') base.replace(41, 18, std::string(18, '0'));
    VanInputs in;
    in.card_data = "K1";
    in.message_code = "NA";
    in.entry = 'K';
    auto build = [&](const std::string& r, std::string* out) {
      return c.code[0] == 'S' ? BuildCreditMessage(r, in, clock, out)
                              : BuildCashReceiptMessage(r, in, clock, out);
    };
    std::string base_msg;
    ASSERT_GT(build(base, &base_msg), 0);

    // Where each request position lands in the message (-1: not copied).
    std::vector<int> lands(static_cast<size_t>(c.length), -1);
    for (int p = 12; p < c.length; ++p) {
      std::string r = base;
      r[static_cast<size_t>(p)] = '~';
      std::string msg;
      // Refused (a purpose it does not know), or a reference switched to its other form.
      if (build(r, &msg) <= 0 || msg.size() != base_msg.size()) continue;
      int where = -1, changed = 0;
      for (size_t i = 0; i < msg.size(); ++i) {
        if (msg[i] != base_msg[i]) {
          ++changed;
          if (msg[i] == '~') where = static_cast<int>(i);
        }
      }
      if (changed == 1) lands[static_cast<size_t>(p)] = where;
    }
    int copied = 0;
    for (int p = 12; p < c.length; ++p) {
      const int q = lands[static_cast<size_t>(p)];
      if (q < 0) continue;
      ++copied;
      EXPECT_GE(FieldOf(fields, p), 0) << "position " << p << " is read but in no field";
      // The next position continues this copy unless the builders start a new field there.
      if (p + 1 < c.length && lands[static_cast<size_t>(p + 1)] >= 0 &&
          lands[static_cast<size_t>(p + 1)] != q + 1) {
        EXPECT_NE(FieldOf(fields, p), FieldOf(fields, p + 1))
            << "the builders end a field after position " << p << " but the table's "
            << fields[static_cast<size_t>(FieldOf(fields, p))].name << " goes on";
      }
    }
    EXPECT_GT(copied, 60);  // the probe itself works
    // Within a field the builders copy all of it, none of it, or its start (a cancel takes
    // the first 8 characters of the approval number): never a part after a gap, which is
    // what a field boundary drawn in the wrong place looks like.
    for (const TableField& f : fields) {
      bool gap = false;
      for (int p = std::max(f.offset, 12); p < f.offset + f.width; ++p) {
        const bool read = lands[static_cast<size_t>(p)] >= 0;
        EXPECT_FALSE(gap && read) << f.name << ": position " << p << " is read after a gap";
        if (gap && read) break;
        gap = gap || !read;
      }
    }
    // The amount is the field every POS program fills: all of it reaches the message.
    for (const TableField& f : fields) {
      if (f.name != "amount") continue;
      for (int p = f.offset; p < f.offset + f.width; ++p) {
        EXPECT_GE(lands[static_cast<size_t>(p)], 0) << "amount position " << p;
      }
    }
  }
}

}  // namespace
}  // namespace ordovan
