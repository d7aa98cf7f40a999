// One save of the settings window (through the module's flag writer, with its effect on the
// loaded settings) against one raw profile write of the same key to the same file.
#include <string>

#include "bench/bench_util.h"
#include "platform/ini/ini_file.h"
#include "terminal/service/module_access.h"
#include "terminal/setup/setting_save.h"
#include "tests/support/temp_home.h"

int main() {
  testing_support::TempHome home;
  const std::string path = home.Config();
  testing_support::WriteFile(
      path,
      "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=3\nSIGN_BAUDRATE=38400\nREADER_PORT=4\n"
      "READER_BAUDRATE=115200\nSIGN_TIMEOUT=30\nIC_TIMEOUT=30\nIC_SEQ_NUM=0042\n"
      "KALO_IP=127.0.0.1\nKALO_PORT=19011\n[VIRTUAL_POS]\nLOG=Y\nAUTO_RUN=N\nSTART_HIDE=N\n"
      "SERVER_PORT=19011\nNO_CVM=0\nWATCH_DOG=N\n[VIRTUAL_TRAN_INFO]\nTID=1234567890\n"
      "BIZ_NUM=1234567890\n");
  ordovan::CardelmModule module;
  ordovan::TerminalSettings loaded = ordovan::LoadTerminalSettings(path);
  ordovan::SettingSaver saver(module, path, loaded);
  int n = 0;
  // Alternate values, so every write changes the file.
  auto ours = [&] { saver.Save("CONFIG", "READER_PORT", (++n & 1) ? "5" : "6"); };
  auto raw = [&] {
    platform::WriteProfileString(path, "CONFIG", "READER_PORT", (++n & 1) ? "7" : "8");
  };
  bench::Timing t_ours, t_raw;
  bench::MeasureInTurns({{ours, &t_ours}, {raw, &t_raw}}, 20, 200);
  bench::PrintRatio("settings save vs raw profile write", t_ours.Median(), t_raw.Median(),
                    "<= 1.5");
  return 0;
}
