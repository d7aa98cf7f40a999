/*
 * Drives one serial device through non-blocking descriptors and poll(), paired with an eventfd
 * that Cancel writes to so a blocked Read, Write or Pause wakes at once. Open creates both
 * descriptors and clears the cancel flag, Configure applies raw line settings, and Read serves
 * bytes left in the read-ahead buffer before polling the line for more. io_mu_ serialises Read,
 * Write and Pause against Close, wake_mu_ guards the wake descriptor against a concurrent Cancel,
 * and ahead_mu_ guards the read-ahead buffer that Purge, PurgeInput and Close drop. Lookup tables
 * turn configured speed names and numeric rates into termios constants.
 */
#include "platform/serial/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

struct SpeedName {
  const char* name;
  speed_t speed;
};

// Names are compared exactly, so "pci_9600" or "9600 " finds nothing and gives 0.
constexpr SpeedName kSpeeds[] = {
    {"300", B300},         {"600", B600},         {"1200", B1200},       {"2400", B2400},
    {"4800", B4800},       {"9600", B9600},       {"14400", B19200},     {"19200", B19200},
    {"28800", B38400},     {"33600", B38400},     {"38400", B38400},     {"56000", B57600},
    {"57600", B57600},     {"115200", B115200},   {"128000", B115200},   {"256000", B230400},
    {"PCI_9600", B9600},   {"PCI_19200", B19200}, {"PCI_38400", B38400}, {"PCI_57600", B57600},
    {"PCI_500K", B500000},
};

struct SpeedRate {
  speed_t speed;
  int rate;
};
// Only the constants listed here convert in either direction; any other rate gives 0 from
// SpeedForRate, which Configure takes as keeping the current rate.
constexpr SpeedRate kRates[] = {
    {B300, 300},     {B600, 600},       {B1200, 1200},     {B2400, 2400},
    {B4800, 4800},   {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B500000, 500000},
};

// Reads errno when called, so it must run before any further system call can overwrite it.
std::string ErrorText(const char* what) { return std::string(what) + ": " + strerror(errno); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

speed_t SpeedForName(const std::string& name) {
  for (const SpeedName& s : kSpeeds) {
    if (name == s.name) return s.speed;
  }
  return 0;
}

int SpeedToRate(speed_t speed) {
  for (const SpeedRate& r : kRates) {
    if (r.speed == speed) return r.rate;
  }
  return 0;
}

speed_t SpeedForRate(int baud) {
  for (const SpeedRate& r : kRates) {
    if (r.rate == baud) return r.speed;
  }
  return 0;
}

// Example: "PCI_500K" gives B500000 and then 500000; an unknown name gives 0, which no row of
// kRates holds, so the result is 0.
int BaudForName(const std::string& name) { return SpeedToRate(SpeedForName(name)); }

namespace {

// Compares the flag words, the control characters and both speeds, which are the parts Configure
// changes, to decide whether tcsetattr can be skipped.
bool SameLineSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path, std::string* error) {
  Close();
  // O_NONBLOCK keeps the open from waiting for carrier and makes read and write return EAGAIN, so
  // all timing comes from poll.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = ErrorText(path.c_str());
    return false;
  }
  if (!isatty(fd)) {
    if (error) *error = path + ": not a serial device";
    ::close(fd);
    return false;
  }
  // Another process holding the port must make this open fail, as an exclusive open does
  // elsewhere. TIOCEXCL keeps out plain openers; the lock also covers privileged ones.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (error) *error = ErrorText("port in use");
    ::close(fd);
    return false;
  }
  // The mark is set only once the lock is held, so a refused open never touches the mark of a port
  // that another process holds.
  ioctl(fd, TIOCEXCL);
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    if (error) *error = ErrorText("eventfd");
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    return false;
  }
  // Taking both locks means a Close or Cancel on another thread sees either the old closed state
  // or the complete new one.
  std::lock_guard<std::mutex> io(io_mu_);
  std::lock_guard<std::mutex> lock(wake_mu_);
  fd_ = fd;
  wake_fd_ = wake;
  // Close leaves cancelled_ set, so each open must clear it; the modem-line probe also starts
  // over.
  cancelled_.store(false);
  modem_lines_.store(true);
  return true;
}

bool SerialPort::Configure(int baud, int data_bits, char parity, int stop_bits,
                           std::string* error) {
  if (fd_ < 0) return false;
  const speed_t speed = SpeedForRate(baud);
  termios current;
  if (tcgetattr(fd_, &current) != 0) {
    if (error) *error = ErrorText("tcgetattr");
    return false;
  }
  termios tio = current;
  // cfmakeraw turns off echo, canonical input and character translation and sets 8 bits without
  // parity; the data-bit and parity settings below may then change that.
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (data_bits == 7 || data_bits == 8) {
    tio.c_cflag &= ~CSIZE;
    tio.c_cflag |= data_bits == 7 ? CS7 : CS8;
  }
  switch (parity) {
    case 'N':
      tio.c_cflag &= ~(PARENB | PARODD);
      tio.c_iflag &= ~INPCK;
      break;
    case 'O':
      tio.c_cflag |= PARENB | PARODD;
      tio.c_iflag |= INPCK;
      break;
    case 'E':
      tio.c_cflag |= PARENB;
      tio.c_cflag &= ~PARODD;
      tio.c_iflag |= INPCK;
      break;
    default:
      break;
  }
  if (stop_bits == 1) tio.c_cflag &= ~CSTOPB;
  if (stop_bits == 2) tio.c_cflag |= CSTOPB;
  if (speed != 0) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  // Reads are paced by poll(), never by the line discipline.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  // A line that kept these settings since its last open is left alone: two calls less on
  // every open of a reader.
  if (SameLineSettings(tio, current)) return true;
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    if (error) *error = ErrorText("tcsetattr");
    return false;
  }
  return true;
}

void SerialPort::SetTimeouts(int overall_ms, int inter_byte_ms) {
  // Negative values become 0; with an overall 0, Read still allows 1 ms per requested byte.
  overall_ms_.store(overall_ms < 0 ? 0 : overall_ms);
  inter_byte_ms_.store(inter_byte_ms < 0 ? 0 : inter_byte_ms);
}

size_t SerialPort::TakeAhead(unsigned char* out, size_t n) {
  std::lock_guard<std::mutex> lock(ahead_mu_);
  return ahead_.Take(out, n);
}

void SerialPort::DropAhead() {
  std::lock_guard<std::mutex> lock(ahead_mu_);
  ahead_.Clear();
}

int SerialPort::Read(void* dst, int n) {
  std::lock_guard<std::mutex> io(io_mu_);
  if (fd_ < 0) return -1;
  if (n <= 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(dst);
  const int64_t start = NowMs();
  // Example: overall 1000 ms and n = 20 give a deadline 1020 ms after the start, fixed for the
  // whole call.
  const int64_t total_deadline = start + overall_ms_.load() + n;
  const int inter = inter_byte_ms_.load();
  // Bytes read ahead count as just arrived.
  int got = static_cast<int>(TakeAhead(out, static_cast<size_t>(n)));
  int64_t last_byte = got > 0 ? start : 0;
  while (got < n) {
    if (cancelled_.load()) break;
    int64_t now = NowMs();
    int64_t deadline = total_deadline;
    // The inter-byte limit applies only after a byte arrived and only when it falls before the
    // overall deadline: last byte at 200, inter 50, total 1020 gives 250.
    if (got > 0 && inter > 0 && last_byte + inter < deadline) deadline = last_byte + inter;
    if (now >= deadline) break;
    // The eventfd is never drained here, so after a Cancel it stays readable and every later call
    // also ends at once until Open replaces it.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int rc = poll(fds, 2, static_cast<int>(deadline - now));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (rc == 0) break;
    if (fds[1].revents & POLLIN) break;
    if (fds[0].revents & POLLIN) {
      const size_t want = static_cast<size_t>(n - got);
      ssize_t r;
      // Short requests fill the read-ahead buffer so bytes behind them cost no second poll: with 4
      // wanted and 10 waiting, 10 are read, 4 returned and 6 kept.
      if (want < ahead_.capacity()) {
        // What the line holds, up to a buffer's worth; the part past this read is kept.
        {
          std::lock_guard<std::mutex> lock(ahead_mu_);
          r = ::read(fd_, ahead_.space(), ahead_.capacity());
          if (r > 0) ahead_.Filled(static_cast<size_t>(r));
        }
        if (r > 0) r = static_cast<ssize_t>(TakeAhead(out + got, want));
      } else {
        r = ::read(fd_, out + got, want);
      }
      if (r > 0) {
        got += static_cast<int>(r);
        last_byte = NowMs();
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // End of file or a real error ends the call; bytes already gathered are still returned, and
      // -1 only when there are none.
      return got > 0 ? got : -1;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return got > 0 ? got : -1;
  }
  return got;
}

bool SerialPort::Write(const void* data, int n, int wait_ms) {
  std::lock_guard<std::mutex> io(io_mu_);
  if (fd_ < 0) return false;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  // One deadline covers every partial write and is not renewed after progress.
  const int64_t deadline = NowMs() + wait_ms;
  int done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, in + done, static_cast<size_t>(n - done));
    if (w > 0) {
      done += static_cast<int>(w);
      continue;
    }
    // Any error other than would-block or interrupted fails at once; otherwise the loop waits for
    // room, then writes again.
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    int64_t left = deadline - NowMs();
    if (left <= 0 || cancelled_.load()) return false;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    int rc = poll(fds, 2, static_cast<int>(left));
    if (rc < 0 && errno != EINTR) return false;
    if (rc > 0 && (fds[1].revents & POLLIN)) return false;
    if (rc > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
  return true;
}

void SerialPort::SetDtr(bool on, bool with_rts) {
  if (fd_ < 0) return;
  int bits = TIOCM_DTR | (with_rts ? TIOCM_RTS : 0);
  // Pseudo-terminals have no modem lines; the request fails there and that is fine, and a
  // line that said so once is not asked again until it is opened again.
  if (!modem_lines_.load()) return;
  // Only ENOTTY marks the line as having no modem lines; other failures are dropped and the
  // request is made again on the next call.
  if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && errno == ENOTTY) {
    modem_lines_.store(false);
  }
}

void SerialPort::Purge() {
  // The read-ahead bytes go too, or a later Read would return data from before the flush.
  if (fd_ >= 0) tcflush(fd_, TCIOFLUSH);
  DropAhead();
}

void SerialPort::PurgeInput() {
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
  DropAhead();
}

bool SerialPort::Pause(int ms) {
  std::lock_guard<std::mutex> io(io_mu_);
  if (cancelled_.load()) return false;
  // A negative wait counts as 0, so Pause(-5) returns true at once unless already cancelled.
  const int64_t deadline = NowMs() + (ms < 0 ? 0 : ms);
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) return true;
    if (wake_fd_ < 0) {
      // Not open: nothing can cancel the wait, so it is a plain sleep.
      poll(nullptr, 0, static_cast<int>(left));
      continue;
    }
    pollfd fd{wake_fd_, POLLIN, 0};
    int rc = poll(&fd, 1, static_cast<int>(left));
    if (rc < 0 && errno != EINTR) return true;
    if (rc > 0 || cancelled_.load()) return false;
  }
}

void SerialPort::Cancel() {
  // Holding wake_mu_ keeps Close from closing wake_fd_ between the check and the write, so the
  // write cannot land on a reused descriptor number.
  std::lock_guard<std::mutex> lock(wake_mu_);
  cancelled_.store(true);
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    // The write raises the eventfd counter, which is never read back, so one write keeps every
    // later poll on it woken until Close.
    ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
    (void)ignored;
  }
}

void SerialPort::Close() {
  // A read, write or pause in progress (on another thread) is woken and waited for; with
  // none, the wake-up is not needed.
  std::unique_lock<std::mutex> io(io_mu_, std::try_to_lock);
  if (io.owns_lock()) {
    cancelled_.store(true);
  } else {
    // Cancel takes only wake_mu_, never io_mu_, so it can wake the call holding io_mu_ without
    // deadlock before Close waits for that lock.
    Cancel();
    io.lock();
  }
  // Taken after io_mu_, in the same order as in Open, so the two paths cannot deadlock.
  std::lock_guard<std::mutex> lock(wake_mu_);
  if (fd_ >= 0) {
    // The exclusive mark belongs to the terminal, not to this descriptor: leave it set and
    // the next unprivileged opener is refused even though we are gone.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }
  if (wake_fd_ >= 0) {
    ::close(wake_fd_);
    wake_fd_ = -1;
  }
  // Bytes buffered from this device must not reach the reads that follow the next Open.
  DropAhead();
}

}  // namespace platform
