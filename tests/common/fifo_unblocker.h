// A FIFO put where a file belongs makes open() wait for the other end: this opens that other end
// after a delay, so that a test fails instead of hanging. Not on Windows (no FIFOs there).
#pragma once

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Opens the FIFO at `path` from the other end after `delay` unless stopped first: a program
// blocked in open() on it then goes on, and the test can fail instead of hanging.
class FifoUnblocker {
public:
    FifoUnblocker(const QString& path, std::chrono::milliseconds delay)
        : thread_([this, name = QFile::encodeName(path), delay] {
              const auto until = std::chrono::steady_clock::now() + delay;
              while (!stop_ && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (stop_)
                  return;
              fired_ = true;
              // Whichever end the program waits for: a reader with no writer or the reverse.
              for (int i = 0; i < 100 && !stop_; ++i) {
                  int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd < 0)
                      fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~FifoUnblocker() { stop(); }
    // Stops it; returns whether it had to open the FIFO.
    bool stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return fired_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
#endif
