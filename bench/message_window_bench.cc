// The waiting message window through the module's export, with the Qt display loaded on the
// offscreen platform: KaloMessageShow then KaloMessageClose, until the GUI thread has done
// both, against creating and showing a bare QWidget on that GUI thread. Goal: ratio <= 3.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_util.h"
#include "include/cardelm.h"
#include "platform/text.h"
#include "tests/support/temp_home.h"

namespace {

// Returns once the GUI thread has handled everything queued before.
void Flush() {
  QMetaObject::invokeMethod(
      qApp, [] {}, Qt::BlockingQueuedConnection);
}

}  // namespace

int main() {
  testing_support::TempDir home;
  setenv("ORDOVAN_HOME", home.path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string text = KO("잠시만 기다려 주십시오");

  KaloMessageShow(text.c_str());  // loads the settings and the screen library
  KaloMessageClose();
  if (qApp == nullptr) {
    std::printf("message_window_bench: the screen library did not load\n");
    return 1;
  }
  Flush();

  bench::Timing ours, bare;
  bench::MeasureInTurns({{[&] {
                            KaloMessageShow(text.c_str());
                            KaloMessageClose();
                            Flush();
                          },
                          &ours},
                         {[] {
                            QMetaObject::invokeMethod(
                                qApp,
                                [] {
                                  auto* w = new QWidget;
                                  w->resize(411, 130);
                                  w->show();
                                  delete w;
                                },
                                Qt::BlockingQueuedConnection);
                          },
                          &bare}},
                        20, 300);
  const double ratio = ours.Median() / bare.Median();
  std::printf("message window show+close via export: median %.1f us\n", ours.Median() / 1000);
  std::printf("bare QWidget create+show:            median %.1f us\n", bare.Median() / 1000);
  std::printf("ratio %.2f (goal <= 3)\n", ratio);
  return 0;
}
