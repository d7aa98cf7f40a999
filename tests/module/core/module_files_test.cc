#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using Op = testing_support::FaultFileSystem::Op;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The module's configuration and log writes follow the current context's file system, so a
// crash or a refused rename can be played on them without any caller passing it along.
TEST(ModuleFilesTest, SettingsAndLogWritesGoThroughTheContext) {
  testing_support::TempHome home;
  testing_support::FaultFileSystem fs;
  ModuleContext context;
  context.files = &fs;
  ScopedModuleContextOverride scoped(context);

  // A missing file gets its creation defaults: a temporary file renamed over the name.
  ASSERT_EQ(LoadModuleSettingsFrom(home.Config()), 1);
  EXPECT_GE(fs.Calls(Op::kRename), 1);
  EXPECT_TRUE(Exists(home.Config()));
  Log().Error("context file system", -1);
  EXPECT_GE(fs.Calls(Op::kOpen), 2);  // the configuration's temporary file and the log
}

TEST(ModuleFilesTest, RefusedRenameLeavesNoConfigurationBehind) {
  testing_support::TempHome home;
  testing_support::FaultFileSystem fs;
  fs.FailPath(Op::kRename, "CardelmCfg.ini");
  ModuleContext context;
  context.files = &fs;
  {
    ScopedModuleContextOverride scoped(context);
    // Without the file there is no TYPE to read: the load fails as it does for a file
    // without one, and no half-made configuration or temporary file is left behind.
    EXPECT_EQ(LoadModuleSettingsFrom(home.Config()), KALO_ERR_SYS_TYPE);
  }
  EXPECT_FALSE(Exists(home.Config()));
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // Back on the real file system the next load writes it.
  ASSERT_EQ(LoadModuleSettingsFrom(home.Config()), 1);
  EXPECT_TRUE(Exists(home.Config()));
  Log().Configure(false, home.path(), "");
}

TEST(DeviceSettleOverrideTest, OnlyAWholeNumberInRangeShortensTheSettlePauses) {
  struct Case {
    const char* text;
    int want;  // -1: product values kept
  } cases[] = {{"10", 10},  {"0", 0},   {"10000", 10000}, {nullptr, -1}, {"", -1},
               {"abc", -1}, {"5x", -1}, {"-1", -1},       {"10001", -1}};
  const DeviceTimings product;
  for (const Case& c : cases) {
    DeviceTimings t;
    ApplyDeviceSettleOverride(c.text, &t);
    const int want_reset = c.want < 0 ? product.reset_settle_ms : c.want;
    SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
    EXPECT_EQ(t.reset_settle_ms, want_reset);
    EXPECT_EQ(t.close_settle_ms, c.want < 0 ? product.close_settle_ms : c.want);
    EXPECT_EQ(t.handshake_retry_ms, c.want < 0 ? product.handshake_retry_ms : c.want);
    EXPECT_EQ(t.handshake_settle_ms, c.want < 0 ? product.handshake_settle_ms : c.want);
    EXPECT_EQ(t.shared_reset_settle_ms, c.want < 0 ? product.shared_reset_settle_ms : c.want);
    // Waits that are a command's own limits or a read step's length are not settling.
    EXPECT_EQ(t.write_wait_ms, product.write_wait_ms);
    EXPECT_EQ(t.pad_read_ms, product.pad_read_ms);
    EXPECT_EQ(t.listener_read_ms, product.listener_read_ms);
  }
}

}  // namespace
}  // namespace cardelm
