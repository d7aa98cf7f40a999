/*
 * Reads the configuration file into a Settings value. CONFIG supplies connection, device, timeout
 * and prompt settings; when KIOSK_CUSTOM_SET is "Y", DESIGN supplies window positions, colors and
 * fonts. Everything is read from one IniSnapshot into a local Settings, which is moved into the
 * caller's object only at return, so the caller never sees half a load. Numeric values are clamped
 * or defaulted where a bad value would break timeouts or connections.
 */
#include "module/core/settings.h"

#include <algorithm>
#include <cstdlib>

#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "platform/paths.h"

namespace cardelm {
namespace {

constexpr char kConfig[] = "CONFIG";
constexpr char kDesign[] = "DESIGN";

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// A DESIGN list value as read into its 32-byte buffer, or the default.
std::string_view ListValue(const platform::IniSnapshot& ini, const char* key,
                           std::string_view def) {
  // Values are cut to 31 characters, as a 32-byte buffer with its terminator would hold them; the
  // default is returned unchanged.
  const std::string_view* v = ini.Find(kDesign, key);
  return v != nullptr ? v->substr(0, 31) : def;
}

WindowPos ReadPos(const platform::IniSnapshot& ini, const char* key, const char* def) {
  WindowPos p;
  // ParseIntList stops at the text's last part, so positions not listed keep whatever WindowPos
  // starts with.
  ParseIntList(ListValue(ini, key, def), p.v.data(), 4);
  return p;
}

Rgb ReadRgb(const platform::IniSnapshot& ini, const char* key, const char* def) {
  // Missing color components stay 0: "255,128" reads as 255,128,0.
  int v[3] = {0, 0, 0};
  ParseIntList(ListValue(ini, key, def), v, 3);
  return Rgb{v[0], v[1], v[2]};
}

FontSpec ReadFont(const platform::IniSnapshot& ini, const char* key) {
  return ParseFont(ini.GetString(kDesign, key, "System,15", 128));
}

void LoadDesign(const platform::IniSnapshot& ini, DesignSettings* d) {
  d->sign_pos = ReadPos(ini, "KIOSK_SIGN_DIALOG_POS", "-1,-1,-1,-1");
  d->sign_bg = ReadRgb(ini, "KIOSK_SIGN_BG_COLOR", "255,255,255");
  d->sign_font_color = ReadRgb(ini, "KIOSK_SIGN_FONT_COLOR", "0,0,0");
  d->sign_font = ReadFont(ini, "KIOSK_SIGN_FONT");
  d->sign_btn_color = ReadRgb(ini, "KIOSK_SIGN_BTN_COLOR", "150,150,150");

  // The raw IC texts are kept for the message window, which compares them with their defaults
  // below.
  std::string ic_pos = ini.GetString(kDesign, "KIOSK_IC_DIALOG_POS", "-1,-1,-1,-1", 32);
  std::string ic_bg = ini.GetString(kDesign, "KIOSK_IC_BG_COLOR", "255,255,255", 32);
  std::string ic_font_color = ini.GetString(kDesign, "KIOSK_IC_FONT_COLOR", "0,0,0", 32);
  std::string ic_font = ini.GetString(kDesign, "KIOSK_IC_FONT", "System,15", 128);
  d->ic_pos = ReadPos(ini, "KIOSK_IC_DIALOG_POS", "-1,-1,-1,-1");
  d->ic_bg = ReadRgb(ini, "KIOSK_IC_BG_COLOR", "255,255,255");
  d->ic_font_color = ReadRgb(ini, "KIOSK_IC_FONT_COLOR", "0,0,0");
  d->ic_font = ParseFont(ic_font);
  d->ic_img_cancel_pos = ReadPos(ini, "KIOSK_IC_IMG_CANCEL_POS", "-1,-1,-1,-1");
  d->ic_img_ic = ini.GetString(kDesign, "KIOSK_IC_IMG_IC", "", 1025);
  d->ic_img_swipe = ini.GetString(kDesign, "KIOSK_IC_IMG_SWIPE", "", 1025);
  d->ic_img_dip = ini.GetString(kDesign, "KIOSK_IC_IMG_DIP", "", 1025);
  d->ic_img_motor = ini.GetString(kDesign, "KIOSK_IC_IMG_MOTOR", "", 1025);
  d->ic_img_barcode = ini.GetString(kDesign, "KIOSK_IC_IMG_BARCODE", "", 1025);
  d->ic_img_mst = ini.GetString(kDesign, "KIOSK_IC_IMG_MST", "", 1025);
  d->ic_img_text_pos = ReadPos(ini, "KIOSK_IC_IMG_TEXT_POS", "0,0,0,0");

  WindowPos pin = ReadPos(ini, "KIOSK_PIN_DIALOG_POS", "-1,-1,-1,-1");
  for (int i = 0; i < 4; ++i) d->pin_pos[i] = static_cast<double>(pin.v[i]);
  d->pin_bg = ReadRgb(ini, "KIOSK_PIN_BG_COLOR", "0,0,0");
  d->pin_font_color = ReadRgb(ini, "KIOSK_PIN_FONT_COLOR", "255,255,255");
  d->pin_font = ReadFont(ini, "KIOSK_PIN_FONT");
  d->pin_btn_color = ReadRgb(ini, "KIOSK_PIN_BTN_COLOR", "255,255,255");
  d->pin_btn_font_color = ReadRgb(ini, "KIOSK_PIN_BTN_FONT_COLOR", "0,0,0");

  d->rf_pos = ReadPos(ini, "RF_DIALOG_POS", "-1,-1,-1,-1");
  d->rf_bg = ReadRgb(ini, "RF_BG_COLOR", "255,255,255");
  d->rf_font_color = ReadRgb(ini, "RF_FONT_COLOR", "0,0,0");
  d->rf_font = ReadFont(ini, "RF_FONT");

  // The message window follows the IC window's look unless it was styled on its own:
  // a message value still at its default takes the IC value when that one was changed.
  auto inherit = [&](const char* key, const char* def, const std::string& ic_value, int size) {
    std::string v = ini.GetString(kDesign, key, def, size);
    // MSG_BG_COLOR absent and KIOSK_IC_BG_COLOR "0,0,0" make the message background 0,0,0. A MSG
    // value written equal to its default cannot be told from an absent one and inherits too.
    if (v == def && ic_value != def) v = ic_value;
    return v;
  };
  std::string msg_pos = inherit("MSG_DIALOG_POS", "-1,-1,-1,-1", ic_pos, 32);
  ParseIntList(msg_pos, d->msg_pos.v.data(), 4);
  std::string msg_bg = inherit("MSG_BG_COLOR", "255,255,255", ic_bg, 32);
  int bg[3] = {255, 255, 255};
  ParseIntList(msg_bg, bg, 3);
  d->msg_bg = Rgb{bg[0], bg[1], bg[2]};
  std::string msg_fc = inherit("MSG_FONT_COLOR", "0,0,0", ic_font_color, 32);
  int fc[3] = {0, 0, 0};
  ParseIntList(msg_fc, fc, 3);
  d->msg_font_color = Rgb{fc[0], fc[1], fc[2]};
  d->msg_font = ParseFont(inherit("MSG_FONT", "System,15", ic_font, 128));
}

}  // namespace

void ParseIntList(std::string_view text, int* values, int count) {
  // Each comma-separated part reads like atoi: blanks, an optional sign, leading digits.
  std::string_view rest = text;
  for (int i = 0; i < count; ++i) {
    size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    size_t p = 0;
    while (p < part.size() && (part[p] == ' ' || part[p] == '\t')) ++p;
    bool negative = false;
    if (p < part.size() && (part[p] == '-' || part[p] == '+')) negative = part[p++] == '-';
    long v = 0;
    // Digits stop once the value reaches 100000000, so at most nine are taken and the result fits
    // an int: "1234567890" reads as 123456789.
    while (p < part.size() && part[p] >= '0' && part[p] <= '9' && v < 100000000) {
      v = v * 10 + (part[p++] - '0');
    }
    // "10, -20,x" fills 10, -20 and 0. Parts beyond `count` are ignored, and a text with fewer
    // parts leaves the remaining values untouched.
    values[i] = static_cast<int>(negative ? -v : v);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

FontSpec ParseFont(const std::string& text) {
  FontSpec f;
  // The last comma splits face from size, so a face may itself contain commas: "Serif Bold,12"
  // gives "Serif Bold" and 12. Text without a comma sets only the face; empty text keeps
  // FontSpec's defaults.
  size_t comma = text.rfind(',');
  if (comma == std::string::npos) {
    if (!text.empty()) f.face = text;
    return f;
  }
  f.face = text.substr(0, comma);
  f.size = std::atoi(text.c_str() + comma + 1);
  return f;
}

std::string ExpandPrompt(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Only a backslash followed by "n" becomes a line break; a lone trailing backslash is kept as
    // is.
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += raw[i];
    }
  }
  // The cap applies after expansion, so a raw value of up to 2048 characters can end at most 1024
  // bytes long.
  if (out.size() > 1024) out.resize(1024);
  return out;
}

int LoadSettingsFrom(const std::string& config_path, Settings* out) {
  return LoadSettingsFrom(config_path, platform::IniSnapshot::Load(config_path, ModuleFiles()),
                          out);
}

int LoadSettingsFrom(const std::string& config_path, platform::IniSnapshot loaded, Settings* out) {
  Settings s;
  s.config_path = config_path;
  size_t slash = config_path.rfind('/');
  // The home is the path up to its last slash: "/opt/app/x.ini" gives "/opt/app", and a bare file
  // name gives ".".
  s.home = slash == std::string::npos ? "." : config_path.substr(0, slash);
  s.ini = std::move(loaded);
  // A missing file is created with the module defaults and read again. If that write fails, the
  // empty snapshot stays, TYPE falls back to its blank default and the load ends with kErrSysType.
  if (!s.ini.file_exists() && WriteModuleDefaultsIfMissing(config_path, ModuleFiles())) {
    s.ini = platform::IniSnapshot::Load(config_path, ModuleFiles());
  }
  const platform::IniSnapshot& ini = s.ini;

  s.type = ini.GetString(kConfig, "TYPE", "    ", 5);
  // With an unknown TYPE, only the log switch and custom log path are filled, so the failure can
  // still be logged; every other field keeps its Settings default.
  if (s.type != "REAL" && s.type != "TEST") {
    s.log_on = ini.GetString(kConfig, "LOG", "N", 2) == "Y";
    s.custom_log_path = ini.GetString(kConfig, "CUSTOM_LOG_PATH", "", 8192);
    *out = std::move(s);
    return kErrSysType;
  }
  s.log_on = ini.GetString(kConfig, "LOG", "N", 2) == "Y";
  s.sign_port = ini.GetInt(kConfig, "SIGN_PORT", 0);
  s.sign_baudrate = ini.GetString(kConfig, "SIGN_BAUDRATE", "38400", 64);
  s.reader_port = ini.GetInt(kConfig, "READER_PORT", 0);
  s.reader_baudrate = ini.GetString(kConfig, "READER_BAUDRATE", "115200", 64);
  s.reader_port2 = ini.GetInt(kConfig, "READER_PORT2", 0);
  s.reader_baudrate2 = ini.GetString(kConfig, "READER_BAUDRATE2", "115200", 64);
  s.sign_auto_flag = ini.GetInt(kConfig, "SIGN_AUTO_FLAG", 1);
  s.ic_err_auto = ini.GetInt(kConfig, "IC_ERR_AUTO", 1);
  s.disp_status = ini.GetInt(kConfig, "DISP_STATUS", 0);
  s.disp_tran = ini.GetInt(kConfig, "DISP_TRAN", 1);
  s.disp_pin_tran = ini.GetInt(kConfig, "DISP_PIN_TRAN", 1);
  s.disp_rf_tran = ini.GetInt(kConfig, "DISP_RF_TRAN", 1);
  s.kiosk_custom = ini.GetString(kConfig, "KIOSK_CUSTOM_SET", "N", 2) == "Y";
  if (s.kiosk_custom) LoadDesign(ini, &s.design);

  s.kalo_ip = ini.GetString(kConfig, "KALO_IP", "", 17);
  // An empty KALO_IP falls back to the built-in host chosen by s.live(), and a port of zero or
  // less falls back to kDefaultVanPort. The secondary host gets no fallback.
  if (s.kalo_ip.empty()) s.kalo_ip = BuiltInVanHost(s.live());
  s.kalo_port = ini.GetInt(kConfig, "KALO_PORT", 0);
  if (s.kalo_port <= 0) s.kalo_port = kDefaultVanPort;
  s.kalo_ip2 = ini.GetString(kConfig, "KALO_IP2", "", 17);
  s.kalo_port2 = ini.GetInt(kConfig, "KALO_PORT2", 0);

  s.sign_min_cnt = Clamp(ini.GetInt(kConfig, "SIGN_MIN_CNT", 3), 1, 10);
  int sign_timeout = Clamp(ini.GetInt(kConfig, "SIGN_TIMEOUT", 30), 5, 30);
  int ic_timeout = Clamp(ini.GetInt(kConfig, "IC_TIMEOUT", 30), 5, 30);
  int fallback = ini.GetInt(kConfig, "IC_FALLBACK_TIMEOUT", ic_timeout);
  // IC_TIMEOUT 60 clamps to 30 and becomes 150 ticks; SIGN_TIMEOUT 2 clamps to 5 and becomes 10.
  s.sign_timeout_ticks = sign_timeout * 2;
  s.ic_timeout_ticks = ic_timeout * 5;
  // The fallback defaults to the clamped IC timeout and is bounded only to 0..30 before scaling:
  // -3 gives 0, 2 gives 10, 45 gives 150.
  s.ic_fallback_timeout_ticks = fallback < 0 ? 0 : std::min(fallback, 30) * 5;

  s.ic_msg_card = ExpandPrompt(ini.GetString(kConfig, "IC_MSG_CARD", "", 2049));
  s.ic_msg_fallback = ExpandPrompt(ini.GetString(kConfig, "IC_MSG_FALLBACK", "", 2049));
  s.rf_msg_card = ExpandPrompt(ini.GetString(kConfig, "RF_MSG_CARD", "", 2049));
  s.iccash_msg_card = ExpandPrompt(ini.GetString(kConfig, "ICCASH_MSG_CARD", "", 2049));
  s.no_use_cancel_btn = ini.GetInt(kConfig, "NO_USE_CANCEL_BTN", 0);
  s.no_use_ic_init = ini.GetInt(kConfig, "NO_USE_IC_INIT", 0);

  s.custom_log_path = ini.GetString(kConfig, "CUSTOM_LOG_PATH", "", 8192);
  s.van_ip = ini.GetString(kConfig, "VAN_IP", "", 17);
  s.van_port = ini.GetInt(kConfig, "VAN_PORT", 0);
  s.van_ip_test = ini.GetString(kConfig, "VAN_IP_TEST", "", 17);
  s.van_port_test = ini.GetInt(kConfig, "VAN_PORT_TEST", 0);
  *out = std::move(s);
  return 1;
}

}  // namespace cardelm
