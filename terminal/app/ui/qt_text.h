#ifndef TERMINAL_APP_UI_QT_TEXT_H_
#define TERMINAL_APP_UI_QT_TEXT_H_

#include <QString>
#include <string>

#include "platform/text.h"

namespace ordovan::ui {

// The windows' edge: everything behind them speaks CP949, Qt speaks Unicode.
inline QString FromCp949(const std::string& cp949) {
  return QString::fromStdString(platform::Cp949ToUtf8(cp949));
}
inline std::string ToCp949(const QString& text) {
  return platform::Utf8ToCp949(text.toStdString());
}
// A CP949 text for a label: CR LF and lone CR become line breaks.
inline QString LabelText(const std::string& cp949) {
  QString s = FromCp949(cp949);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  return s;
}

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_QT_TEXT_H_
