#ifndef TERMINAL_APP_UI_MESSAGE_BOX_H_
#define TERMINAL_APP_UI_MESSAGE_BOX_H_

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

namespace ordovan::ui {

// The operator's message box: frameless, above every window, one or two large buttons, a
// countdown that closes it, right click copies the text. Result 1 for the left button or
// Enter (in every button set), 0 for everything else.
//
// Button sets: 1 "예"/"아니요", 2 "설정"/"닫기", 3 "다시시도"/"닫기", any other "닫기" alone.
class NimMessageBox : public QDialog {
  Q_OBJECT

 public:
  // `seconds` below 1 means no countdown: the box waits for the operator.
  NimMessageBox(int button_set, const QString& text, int seconds, QWidget* parent = nullptr);

  // Runs a box modally and returns its result. With a next answer queued (tests), returns it
  // without showing anything.
  static int Show(int button_set, const QString& text, int seconds, QWidget* parent = nullptr,
                  bool* by_countdown = nullptr);
  // The next Show answers `answer` at once (a test's hand on a modal box); -1 clears it.
  static void SetNextAnswer(int answer);
  // Length of one countdown step in ms (1000; tests shorten it).
  static void SetTickMs(int ms);
  static int tick_ms();

  int result_code() const { return result_; }
  bool closed_by_countdown() const { return by_countdown_; }
  int seconds_left() const { return seconds_left_; }

  // Box size in pixels before it grows for long texts.
  static constexpr int kWidth = 417;
  static constexpr int kHeight = 174;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Tick();
  void ShowCountdown();
  void Finish(int result);

  QString text_;
  int seconds_left_;
  int result_ = 0;
  bool by_countdown_ = false;
  QLabel* countdown_ = nullptr;
  QPushButton* left_ = nullptr;
  QPushButton* right_ = nullptr;
  QTimer* timer_ = nullptr;
  QPoint drag_from_;
  bool dragging_ = false;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_MESSAGE_BOX_H_
