// One full module settings load against one plain read of the same file.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bench/bench_util.h"
#include "module/core/settings.h"
#include "platform/ini/ini_file.h"
#include "tests/support/temp_home.h"

// Builds a temporary configuration file, then times a raw read of it and a full settings load from
// it, and prints how the two medians compare.
int main() {
  testing_support::TempDir dir;
  const std::string path = dir.File("CardelmCfg.ini");
  // The file has sections beyond CONFIG (DESIGN, VIRTUAL_POS, VIRTUAL_TRAN_INFO, SERIAL), so the
  // load has more than one section to get through. The escaped "\\n" in IC_MSG_CARD is written to
  // the file as a backslash followed by n, not as a line break.
  std::string body =
      "[CONFIG]\nTYPE=TEST\nLOG=N\nSIGN_PORT=3\nSIGN_BAUDRATE=38400\nREADER_PORT=4\n"
      "READER_BAUDRATE=115200\nREADER_PORT2=5\nREADER_BAUDRATE2=115200\nSIGN_AUTO_FLAG=1\n"
      "SIGN_MIN_CNT=3\nSIGN_TIMEOUT=30\nIC_TIMEOUT=30\nIC_FALLBACK_TIMEOUT=20\nIC_ERR_AUTO=1\n"
      "IC_SEQ_NUM=0042\nDISP_STATUS=0\nDISP_TRAN=1\nDISP_PIN_TRAN=1\nDISP_RF_TRAN=1\n"
      "IC_MSG_CARD=card\\nplease\nIC_MSG_FALLBACK=swipe\nRF_MSG_CARD=tap\nICCASH_MSG_CARD=cash\n"
      "NO_USE_CANCEL_BTN=0\nNO_USE_IC_INIT=0\nKIOSK_CUSTOM_SET=Y\nKALO_IP=127.0.0.1\n"
      "KALO_PORT=19011\nKALO_IP2=127.0.0.2\nKALO_PORT2=19012\nCUSTOM_LOG_PATH=\nVAN_IP=\n"
      "VAN_PORT=0\nVAN_IP_TEST=\nVAN_PORT_TEST=0\n[DESIGN]\nKIOSK_IC_DIALOG_POS=1,2,3,4\n"
      "[VIRTUAL_POS]\nLOG=Y\nAUTO_RUN=N\nSERVER_PORT=19011\n[VIRTUAL_TRAN_INFO]\nTID=1234567890\n"
      "BIZ_NUM=1234567890\n[SERIAL]\nCOM3=/dev/pts/3\nCOM4=/dev/pts/4\n";
  testing_support::WriteFile(path, body);

  // Reads the whole file in 8192-byte chunks until read returns 0 or an error. The body is well
  // under 8192 bytes, so a run is one full read and one read that returns 0.
  auto plain_read = [&] {
    int fd = open(path.c_str(), O_RDONLY);
    char buf[8192];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  };
  auto full_load = [&] {
    // A fresh Settings for every run, so no value loaded in one run carries into the next.
    cardelm::Settings s;
    cardelm::LoadSettingsFrom(path, &s);
  };
  // The baseline is timed first. The printed ratio is the load's median over the read's median,
  // with "<= 5" given as the bound.
  bench::Timing base = bench::Measure(plain_read, 200, 50);
  bench::Timing ours = bench::Measure(full_load, 200, 50);
  bench::PrintRatio("module settings load vs plain file read", ours.Median(), base.Median(),
                    "<= 5");
  return 0;
}
