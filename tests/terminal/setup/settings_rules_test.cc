// The settings window's rules without the window: the one save operation (the file, the
// module and the loaded settings see it), the choice lists, "닫기", the watchdog and
// autostart boxes, the RF use box, the merchant identifiers and the hidden gate.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "terminal/service/module_access.h"
#include "terminal/setup/autostart.h"
#include "terminal/setup/general_settings.h"
#include "terminal/setup/merchant_info.h"
#include "terminal/setup/setting_lists.h"
#include "terminal/setup/setting_save.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// The real module, whose writes a test can make fail as a full or read-only disk would.
class RefusingModule : public CardelmModule {
 public:
  // With refuse set, every multi-value write fails before reaching the real module, so the file
  // stays as it was; otherwise the call goes through unchanged.
  bool SetFlagsEx(const char* section, const std::vector<FlagValue>& values,
                  const std::string& path) override {
    if (refuse) return false;
    return CardelmModule::SetFlagsEx(section, values, path);
  }
  bool refuse = false;
};

// present drives ProgramPresent; Start always succeeds, and Start and Stop only count their calls.
class FakeWatchdog : public Watchdog {
 public:
  bool ProgramPresent() override { return present; }
  bool Start() override {
    ++starts;
    return true;
  }
  void Stop() override { ++stops; }
  bool present = false;
  int starts = 0, stops = 0;
};

class SettingsRulesTest : public ::testing::Test {
 protected:
  SettingsRulesTest() {
    // A known file: AUTO_RUN and WATCH_DOG are N, the server port is 19011, the first reader is on
    // port 3, and the merchant section is filled in, so each test can see exactly what a save
    // changed.
    WriteFile(home_.Config(),
              "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=0\nSIGN_BAUDRATE=0\nREADER_PORT=3\n"
              "READER_BAUDRATE=115200\n[VIRTUAL_POS]\nLOG=Y\nAUTO_RUN=N\nSERVER_PORT=19011\n"
              "NO_CVM=0\nWATCH_DOG=N\n[VIRTUAL_TRAN_INFO]\nBIZ_NUM=1234567890\n"
              "TID=AEU0000001\nBIZ_NAME=KALO MART\nBIZ_MAN=HONG\nBIZ_TEL=0212345678\n"
              "BIZ_ADDR=SEOUL\n");
    // saver_ is already built from loaded_ when this runs; the save test shows that later saves
    // update this same object.
    loaded_ = LoadTerminalSettings(home_.Config());
  }
  std::string File(const char* section, const char* key) {
    // "<missing>" tells an absent key from an empty one; 1024 is the read limit.
    return platform::GetProfileString(home_.Config(), section, key, "<missing>", 1024);
  }
  // Compares raw CP949 bytes against every message shown, so callers pass KO(...) text.
  bool Shown(const std::string& cp949) const {
    for (const std::string& m : ui_.messages()) {
      if (m == cp949) return true;
    }
    return false;
  }

  testing_support::TempHome home_;
  RefusingModule module_;
  FakeOperatorUi ui_;
  TerminalSettings loaded_;
  // Declared after module_ and loaded_ because it is built from them.
  SettingSaver saver_{module_, home_.Config(), loaded_};
};

TEST_F(SettingsRulesTest, EachKindOfSettingReachesTheFileTheModuleAndTheLoadedSettings) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    bool readers_changed;
    std::function<bool(const TerminalSettings&)> loaded;
  };
  // A lowercase "y" for RF_CREDIT_USE still turns rf_credit_use on, and kNoCvmSpecial loads as a
  // limit of 999999999.
  const Case cases[] = {
      {"CONFIG", "SIGN_PORT", "K", false, nullptr},
      {"CONFIG", "SIGN_BAUDRATE", "38400", false, nullptr},
      {"VIRTUAL_POS", "AUTO_RUN", "Y", false, [](auto& s) { return s.auto_run; }},
      {"VIRTUAL_POS", "START_HIDE", "Y", false, [](auto& s) { return s.start_hide; }},
      {"VIRTUAL_POS", "NO_CVM", "50000", false, [](auto& s) { return s.no_cvm_limit == 50000; }},
      {"VIRTUAL_POS", "NO_CVM", kNoCvmSpecial, false,
       [](auto& s) { return s.no_cvm_limit == 999999999; }},
      {"VIRTUAL_POS", "SIGN_PATH", "/srv/sign/kalo.bmp", false,
       [](auto& s) { return s.sign_path == "/srv/sign/kalo.bmp"; }},
      {"VIRTUAL_POS", "INTEGRAL_TYPE2", "Y", false, [](auto& s) { return s.integral_type2; }},
      {"VIRTUAL_POS", "RF_CREDIT_USE", "y", false, [](auto& s) { return s.rf_credit_use; }},
      {"VIRTUAL_POS", "WATCH_DOG", "Y", false, [](auto& s) { return s.watch_dog; }},
      {"VIRTUAL_POS", "SERVER_PORT", "19100", false,
       [](auto& s) { return s.server_port == 19100; }},
      // Every reader's port or speed asks for the start-up checks again.
      {"CONFIG", "READER_PORT2", "7", true, nullptr},
      {"CONFIG", "READER_BAUDRATE", "9600", true, nullptr},
      {"VIRTUAL_POS", "RF_READER_BAUDRATE", "57600", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // Cleared before each save, so readers_changed reflects that save alone.
    saver_.ClearReadersChanged();
    ASSERT_TRUE(saver_.Save(c.section, c.key, c.value));
    EXPECT_EQ(File(c.section, c.key), c.value);
    // The module reads the value back, not only the file.
    EXPECT_EQ(module_.GetFlag(c.section, c.key, 1024), c.value);
    EXPECT_EQ(saver_.readers_changed(), c.readers_changed);
    if (c.loaded) {
      EXPECT_TRUE(c.loaded(loaded_));
    }
  }
  // The log switch is the module's too.
  ASSERT_TRUE(saver_.Save("VIRTUAL_POS", "LOG", "N"));
  EXPECT_EQ(File("CONFIG", "LOG"), "N");
  EXPECT_FALSE(loaded_.log_on);
  // Nothing else of the file was lost on the way.
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "BIZ_NAME"), "KALO MART");
}

TEST_F(SettingsRulesTest, AFailedWriteLeavesTheLoadedSettingsAsTheyWere) {
  // With writes refused, neither save may touch the loaded settings, the readers-changed flag or
  // the saved-any flag, even for a reader port.
  module_.refuse = true;
  EXPECT_FALSE(saver_.Save("VIRTUAL_POS", "AUTO_RUN", "Y"));
  EXPECT_FALSE(saver_.Save("CONFIG", "READER_PORT", "9"));
  EXPECT_FALSE(loaded_.auto_run);
  EXPECT_FALSE(saver_.readers_changed());
  EXPECT_FALSE(saver_.saved_any());
  EXPECT_EQ(File("CONFIG", "READER_PORT"), "3");
}

TEST_F(SettingsRulesTest, CloseSavesThePortAndPathOrKeepsTheWindowOpen) {
  // port_edited and path_edited say whether the operator touched the box; closes is whether the
  // window may close; message is the text expected, empty for none.
  struct Case {
    bool port_edited;
    std::string port;
    bool path_edited;
    std::string path;
    bool closes;
    std::string saved_port, saved_path, message;
  };
  // The expected texts come from the same functions the code shows them with.
  const std::string missing = PortMissingText(), range = PortRangeText(),
                    bad_path = SignPathWrongText();
  const Case cases[] = {
      {false, "19011", false, "", true, "19011", "<missing>", ""},
      {true, "19200", true, "/srv/x/kalo.bmp", true, "19200", "/srv/x/kalo.bmp", ""},
      // An emptied box would have been saved as "0": a server that could never start.
      {true, "", false, "", false, "19011", "<missing>", missing},
      {false, "", false, "", false, "19011", "<missing>", missing},
      {true, "65536", false, "", false, "19011", "<missing>", range},
      {true, "0", false, "", false, "19011", "<missing>", range},
      {true, "12a", false, "", false, "19011", "<missing>", range},
      {true, "65535", false, "", true, "65535", "<missing>", ""},
      // ".bmp" is matched with case; the window still closes and the old path stays.
      {false, "19011", true, "/srv/x/KALO.BMP", true, "19011", "<missing>", bad_path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port + " " + c.path);
    // The file is reset in each case with no SIGN_PATH, so "<missing>" means the path was not
    // saved.
    WriteFile(home_.Config(), "[VIRTUAL_POS]\nSERVER_PORT=19011\n");
    size_t shown = ui_.messages().size();
    EXPECT_EQ(CloseSettings(saver_, ui_, c.port_edited, c.port, c.path_edited, c.path), c.closes);
    EXPECT_EQ(File("VIRTUAL_POS", "SERVER_PORT"), c.saved_port);
    EXPECT_EQ(File("VIRTUAL_POS", "SIGN_PATH"), c.saved_path);
    if (c.message.empty()) {
      EXPECT_EQ(ui_.messages().size(), shown);
    } else {
      ASSERT_EQ(ui_.messages().size(), shown + 1);
      EXPECT_EQ(ui_.messages().back(), c.message);
    }
  }
  // "0" and a port with a leading zero come back empty, which the close path treats as a missing
  // port.
  EXPECT_EQ(ServerPortTyped("0"), "");
  EXPECT_EQ(ServerPortTyped("019011"), "");
  EXPECT_EQ(ServerPortTyped("19011"), "19011");
}

TEST_F(SettingsRulesTest, TheWatchdogBoxNeedsTheWatchdogProgram) {
  FakeWatchdog watchdog;
  // Without the watchdog program the box is refused: the return is false, WATCH_DOG stays N, a
  // message is shown and nothing starts.
  EXPECT_FALSE(WatchdogBoxChanged(saver_, watchdog, ui_, true));
  EXPECT_EQ(File("VIRTUAL_POS", "WATCH_DOG"), "N");
  EXPECT_TRUE(Shown(KO("가상단말기 자동재시작 파일이 없습니다.")));
  EXPECT_EQ(watchdog.starts, 0);

  watchdog.present = true;
  // With the program, checking saves Y and starts it, unchecking saves N and stops it; the return
  // is the box's new state.
  EXPECT_TRUE(WatchdogBoxChanged(saver_, watchdog, ui_, true));
  EXPECT_EQ(File("VIRTUAL_POS", "WATCH_DOG"), "Y");
  EXPECT_EQ(watchdog.starts, 1);
  EXPECT_FALSE(WatchdogBoxChanged(saver_, watchdog, ui_, false));
  EXPECT_EQ(File("VIRTUAL_POS", "WATCH_DOG"), "N");
  EXPECT_EQ(watchdog.stops, 1);
}

TEST_F(SettingsRulesTest, TheRfUseBoxNeedsTheRfPorts) {
  int queries = 0, forgets = 0;
  auto query = [&] { ++queries; };
  auto forget = [&] { ++forgets; };
  const std::string refusal = KO("RF리더기 포트 설정 후 사용하시기 바랍니다.");
  // No port, a port without a speed, a port with a leading zero and a non-numeric speed are each
  // refused.
  for (const char* ports :
       {"", "RF_READER_PORT=5\n", "RF_READER_PORT=05\nRF_READER_BAUDRATE=115200\n",
        "RF_READER_PORT=5\nRF_READER_BAUDRATE=x\n"}) {
    SCOPED_TRACE(ports);
    WriteFile(home_.Config(), std::string("[VIRTUAL_POS]\nRF_CREDIT_USE=Y\n") + ports);
    // A refusal saves N, shows the port message and calls forget, never query: four refusals, four
    // forgets.
    EXPECT_FALSE(RfUseBoxChanged(saver_, ui_, true, query, forget));
    EXPECT_EQ(File("VIRTUAL_POS", "RF_CREDIT_USE"), "N");
    EXPECT_EQ(ui_.messages().back(), refusal);
  }
  EXPECT_EQ(queries, 0);
  EXPECT_EQ(forgets, 4);

  WriteFile(home_.Config(), "[VIRTUAL_POS]\nRF_READER_PORT=5\nRF_READER_BAUDRATE=115200\n");
  // A valid port and speed: checking saves Y, queries the reader once and updates the loaded
  // settings; unchecking saves N.
  EXPECT_TRUE(RfUseBoxChanged(saver_, ui_, true, query, forget));
  EXPECT_EQ(File("VIRTUAL_POS", "RF_CREDIT_USE"), "Y");
  EXPECT_EQ(queries, 1);
  EXPECT_TRUE(loaded_.rf_credit_use);
  EXPECT_FALSE(RfUseBoxChanged(saver_, ui_, false, query, forget));
  EXPECT_EQ(File("VIRTUAL_POS", "RF_CREDIT_USE"), "N");
  EXPECT_FALSE(loaded_.rf_credit_use);
}

TEST(SettingListsTest, PortsOfTheMappingAndTheDevicesPresent) {
  testing_support::TempDir dev;
  // Only ttyS, ttyUSB and ttyACM names ending in digits count; ttyX, tty5 and ttyUSBa never appear
  // in the list.
  for (const char* name : {"ttyS0", "ttyS2", "ttyUSB0", "ttyACM1", "ttyX", "tty5", "ttyUSBa"}) {
    WriteFile(dev.File(name), "");
  }
  auto labels = [](const std::vector<PortEntry>& list) {
    std::vector<std::string> out;
    for (const PortEntry& e : list) out.push_back(platform::Cp949ToUtf8(e.label));
    return out;
  };
  // COM3 is mapped to a simulator's terminal, so ttyS2 (COM3 by default) needs a number of
  // its own, as the USB and ACM devices do.
  platform::IniSnapshot ini = platform::IniSnapshot::FromText(
      "[SERIAL]\nCOM3=/dev/pts/7\nCOM12=" + dev.File("ttyUSB0") + "\n");
  // true adds the kiosk entry after "없음".
  std::vector<PortEntry> list = PortList(ini, true, dev.path());
  // ttyS0 keeps COM1 by default, COM3 and COM12 come from the mapping (so ttyUSB0 is not listed
  // again), and the unmapped ttyACM1 and ttyS2 take the free numbers 2 and 4, labelled with their
  // device.
  EXPECT_EQ(labels(list), (std::vector<std::string>{"없음", "키오스크", "COM1", "COM3", "COM12",
                                                    "COM2 (" + dev.File("ttyACM1") + ")",
                                                    "COM4 (" + dev.File("ttyS2") + ")"}));
  EXPECT_EQ(list[5].unmapped_device, dev.File("ttyACM1"));
  EXPECT_EQ(PortValueOf(list[5]), "2");

  struct Selection {
    const char* value;
    int index;
  };
  for (const Selection& s :
       {Selection{"3", 3}, Selection{"12", 4}, Selection{"K", 1}, Selection{"0", 0},
        Selection{"9", 0}, Selection{"", 0}, Selection{"2", 0}}) {
    EXPECT_EQ(PortIndexOf(list, s.value), s.index) << s.value;
  }
  EXPECT_EQ(PortValueOf(list[1]), "K");
  EXPECT_EQ(PortValueOf(list[0]), "0");
  EXPECT_EQ(PortValueOf(list[4]), "12");
  // Without the kiosk entry a "K" selects nothing.
  EXPECT_EQ(PortIndexOf(PortList(ini, false, dev.path()), "K"), 0);

  // Nothing mapped and nothing present: COM1 to COM50.
  testing_support::TempDir empty;
  // An empty mapping and an empty device folder give "없음" plus COM1 to COM50: 51 entries and no
  // kiosk.
  std::vector<PortEntry> plain = PortList(platform::IniSnapshot(), false, empty.path());
  ASSERT_EQ(plain.size(), 51u);
  EXPECT_EQ(plain.back().label, "COM50");
}

TEST(SettingListsTest, SpeedsAndTheNoSignatureLimit) {
  EXPECT_EQ(BaudList().size(), 5u);
  // 19200 is not among the speeds and falls back to index 0, whose value is "0".
  EXPECT_EQ(BaudIndexOf("115200"), 4);
  EXPECT_EQ(BaudIndexOf("19200"), 0);
  EXPECT_EQ(BaudValueOf(0), "0");
  EXPECT_EQ(BaudValueOf(1), "9600");

  // Index 0 is "0", indexes 1 to 10 step by 10000 up to 100000, and index 11 is the special
  // no-signature entry.
  const std::vector<std::string> list = NoCvmList();
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.back(), KO("무서명특약"));
  struct Case {
    const char* value;
    int index;
  };
  for (const Case& c : {Case{"0", 0}, Case{"", 0}, Case{"10000", 1}, Case{"100000", 10},
                        Case{"35000", 0}, Case{"999999999", 11}}) {
    EXPECT_EQ(NoCvmIndexOf(c.value), c.index) << c.value;
  }
  EXPECT_EQ(NoCvmValueOf(0), "0");
  EXPECT_EQ(NoCvmValueOf(3), "30000");
  EXPECT_EQ(NoCvmValueOf(11), kNoCvmSpecial);
}

TEST_F(SettingsRulesTest, TheGeneralTabShowsTheStoredValues) {
  // AUTO_RUN and WATCH_DOG are set to lowercase "y", SERVER_PORT is not a number, SIGN_PATH is not
  // a bitmap path, and [SERIAL] maps COM2, so the view must map each stored value to a box state.
  WriteFile(home_.Config(),
            "[CONFIG]\nSIGN_PORT=K\nSIGN_BAUDRATE=57600\nREADER_PORT=2\nREADER_BAUDRATE=9600\n"
            "READER_PORT2=0\n[VIRTUAL_POS]\nAUTO_RUN=y\nLOG=N\nWATCH_DOG=y\nSERVER_PORT=abc\n"
            "NO_CVM=999999999\nSIGN_PATH=x\n[SERIAL]\nCOM2=/dev/null\n");
  testing_support::TempDir config_home;
  XdgAutostart autostart(config_home.path());
  GeneralView v = LoadGeneralView(module_, home_.Config(), home_.path(), autostart, "/nonexistent");
  EXPECT_FALSE(v.autostart);
  EXPECT_TRUE(v.auto_run);
  EXPECT_FALSE(v.log);
  EXPECT_FALSE(v.watch_dog);  // only "Y" itself
  EXPECT_EQ(v.server_port, "");
  // The port "K" is the kiosk entry at index 1; the speed 57600 is at index 3.
  EXPECT_EQ(v.sign_port, 1);  // 키오스크
  EXPECT_EQ(v.sign_baud, 3);
  EXPECT_EQ(v.reader_ports[v.reader_port].label, "COM2");
  EXPECT_EQ(v.reader_port2, 0);
  EXPECT_EQ(v.no_cvm, 11);
  // The stored "x" is not shown; the view offers kalo.bmp in the home instead.
  EXPECT_EQ(v.sign_path, home_.File("kalo.bmp"));
  struct stat st;
  // Loading the view leaves the log folder in place on disk.
  EXPECT_EQ(::stat(v.log_folder.c_str(), &st), 0);
}

TEST(AutostartTest, TheSessionEntryStartsTheProgramByItsQuotedPath) {
  testing_support::TempDir config_home;
  XdgAutostart autostart(config_home.path());
  EXPECT_FALSE(autostart.Enabled());
  // The path holds a space, so the Exec line must quote it.
  ASSERT_TRUE(autostart.Enable("/opt/ordo van/bin/ordovan"));
  EXPECT_TRUE(autostart.Enabled());
  const std::string entry = ReadFile(config_home.File("autostart/ordovan.desktop"));
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/opt/ordo van/bin/ordovan\"\n"), std::string::npos);
  EXPECT_TRUE(autostart.Disable());
  EXPECT_FALSE(autostart.Enabled());
  // Disabling an entry that is already gone still succeeds.
  EXPECT_TRUE(autostart.Disable());  // already gone

  // Reserved characters are escaped; a line break cannot add keys to the entry.
  EXPECT_EQ(XdgAutostart::QuotedExec("/a\"b$c\\d\nHidden=true"),
            "\"/a\\\\\"b\\\\$c\\\\\\d"
            "Hidden=true\"");
}

TEST_F(SettingsRulesTest, AChangedIdentifierEmptiesTheMerchantDetailsInTheSameWrite) {
  const std::string path = home_.Config();
  // The same number again: nothing written, the name stays.
  EXPECT_EQ(SaveMerchantIdentifier(module_, path, MerchantField::kBusinessNumber, "1234567890",
                                   "1234567890  "),
            IdentifierSave::kUnchanged);
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "BIZ_NAME"), "KALO MART");
  // A business number needs exactly ten characters; nine, eleven and empty are all refused before
  // any write.
  for (const char* wrong : {"123456789", "12345678901", ""}) {
    EXPECT_EQ(
        SaveMerchantIdentifier(module_, path, MerchantField::kBusinessNumber, "1234567890", wrong),
        IdentifierSave::kWrongLength);
  }
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "BIZ_NUM"), "1234567890");

  // A failed write changes nothing at all.
  module_.refuse = true;
  EXPECT_EQ(
      SaveMerchantIdentifier(module_, path, MerchantField::kTerminalId, "AEU0000001", "AEU0000002"),
      IdentifierSave::kNotWritten);
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "TID"), "AEU0000001");
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "BIZ_TEL"), "0212345678");
  module_.refuse = false;

  EXPECT_EQ(
      SaveMerchantIdentifier(module_, path, MerchantField::kTerminalId, "AEU0000001", "AEU0000002"),
      IdentifierSave::kSaved);
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "TID"), "AEU0000002");
  // A changed identifier empties the four merchant details in the same write as the new value.
  for (const char* key : {"BIZ_NAME", "BIZ_MAN", "BIZ_TEL", "BIZ_ADDR"}) {
    EXPECT_EQ(File("VIRTUAL_TRAN_INFO", key), "") << key;
  }
  MerchantBoxes m = LoadMerchantBoxes(module_);
  EXPECT_EQ(m.terminal_id, "AEU0000002");
  EXPECT_EQ(m.business_number, "1234567890");
  EXPECT_EQ(m.name, "");
}

TEST_F(SettingsRulesTest, TheHiddenGateTakesSevenClicksAndTheCode) {
  HiddenGate gate;
  // Each seventh click opens the gate and the count starts again, as the second round shows.
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i < 7; ++i) EXPECT_FALSE(gate.Click()) << i;
    EXPECT_TRUE(gate.Click());
  }
  struct Case {
    int result;
    const char* entered;
    bool accepted;
  };
  // Only a result of 1 with the exact code is accepted; a shorter or longer code, another digit,
  // or a result of -4 or 0 are refused.
  for (const Case& c : {Case{1, "4917", true}, Case{1, "491", false}, Case{1, "49170", false},
                        Case{1, "4918", false}, Case{-4, "4917", false}, Case{0, "4917", false}}) {
    EXPECT_EQ(HiddenGate::Accepts(c.result, c.entered, GateCode(module_, home_.Config())),
              c.accepted)
        << c.result << " " << c.entered;
  }
  // A deployment's own code, kept protected: the built-in one no longer opens the gate, and
  // the code is not in the file in the clear.
  ASSERT_TRUE(module_.SetFlagEx("VIRTUAL_POS", "SETUP_GATE_CODE", "2580", home_.Config(), true));
  EXPECT_EQ(GateCode(module_, home_.Config()), "2580");
  EXPECT_EQ(ReadFile(home_.Config()).find("2580"), std::string::npos);
  EXPECT_FALSE(HiddenGate::Accepts(1, "4917", GateCode(module_, home_.Config())));
}

}  // namespace
}  // namespace ordovan
