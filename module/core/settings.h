#ifndef MODULE_CORE_SETTINGS_H_
#define MODULE_CORE_SETTINGS_H_

#include <array>
#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "platform/ini/ini_file.h"

namespace cardelm {

// Result codes of the settings loaders.
inline constexpr int kErrSysType = KALO_ERR_SYS_TYPE;    // TYPE is neither TEST nor REAL
inline constexpr int kErrCPosHost = KALO_ERR_CPOS_HOST;  // KaloCPos: no VAN host configured

// Styling of the on-screen windows (section DESIGN), parsed from comma lists.
struct WindowPos {
  std::array<int, 4> v{-1, -1, -1, -1};  // left, top, width, height
};
struct Rgb {
  int r = 0, g = 0, b = 0;
};
struct FontSpec {
  std::string face = "System";
  int size = 15;
};

struct DesignSettings {
  WindowPos sign_pos;
  Rgb sign_bg{255, 255, 255}, sign_font_color{0, 0, 0}, sign_btn_color{150, 150, 150};
  FontSpec sign_font;
  WindowPos ic_pos, ic_img_cancel_pos, ic_img_text_pos{{0, 0, 0, 0}};
  Rgb ic_bg{255, 255, 255}, ic_font_color{0, 0, 0};
  FontSpec ic_font;
  std::string ic_img_ic, ic_img_swipe, ic_img_dip, ic_img_motor, ic_img_barcode, ic_img_mst;
  std::array<double, 4> pin_pos{-1, -1, -1, -1};  // held as floating point
  Rgb pin_bg{0, 0, 0}, pin_font_color{255, 255, 255}, pin_btn_color{255, 255, 255},
      pin_btn_font_color{0, 0, 0};
  FontSpec pin_font;
  WindowPos rf_pos;
  Rgb rf_bg{255, 255, 255}, rf_font_color{0, 0, 0};
  FontSpec rf_font;
  WindowPos msg_pos;
  Rgb msg_bg{255, 255, 255}, msg_font_color{0, 0, 0};
  FontSpec msg_font;
};

// Everything the module reads from section CONFIG at the start of an export.
struct Settings {
  std::string config_path;
  std::string home;
  std::string type;  // "TEST" or "REAL"
  bool live() const { return type == "REAL"; }
  bool log_on = false;

  int sign_port = 0;
  std::string sign_baudrate = "38400";
  int reader_port = 0;
  std::string reader_baudrate = "115200";
  int reader_port2 = 0;
  std::string reader_baudrate2 = "115200";

  int sign_auto_flag = 1;
  int sign_min_cnt = 3;
  int sign_timeout_ticks = 60;          // 500 ms ticks
  int ic_timeout_ticks = 150;           // 200 ms ticks
  int ic_fallback_timeout_ticks = 150;  // 200 ms ticks, at most 150
  int ic_err_auto = 1;
  int disp_status = 0;
  int disp_tran = 1;
  int disp_pin_tran = 1;
  int disp_rf_tran = 1;

  // Prompt replacements with "\n" turned into line breaks; empty = built-in text.
  std::string ic_msg_card, ic_msg_fallback, rf_msg_card, iccash_msg_card;
  int no_use_cancel_btn = 0;
  int no_use_ic_init = 0;

  bool kiosk_custom = false;
  DesignSettings design;

  std::string kalo_ip;
  int kalo_port = 19011;
  std::string kalo_ip2;
  int kalo_port2 = 0;
  bool has_secondary() const { return !kalo_ip2.empty() && kalo_port2 > 0; }

  std::string custom_log_path;
  std::string van_ip, van_ip_test;
  int van_port = 0, van_port_test = 0;

  // The parsed file the values came from, for lookups that belong to other rooms
  // (serial port names, opening records).
  platform::IniSnapshot ini;
};

// Loads the module settings from `config_path`, writing the creation defaults first when the
// file is missing. Parses the file once. Returns 1, or kErrSysType (the log line is the
// caller's, since the log switch is not known yet when TYPE fails).
int LoadSettingsFrom(const std::string& config_path, Settings* out);
// The same from a snapshot of `config_path` the caller has just loaded.
int LoadSettingsFrom(const std::string& config_path, platform::IniSnapshot loaded, Settings* out);

// "\n" (backslash, n) becomes a line break; the result is cut to 1024 characters.
std::string ExpandPrompt(const std::string& raw);

// Parses "a,b,c,d" into up to four integers (missing ones keep their value).
void ParseIntList(std::string_view text, int* values, int count);
FontSpec ParseFont(const std::string& text);

}  // namespace cardelm

#endif  // MODULE_CORE_SETTINGS_H_
