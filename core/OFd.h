#pragma once
// An owned file descriptor, closed once when its owner goes.
namespace vel {

class OFd {
 public:
  OFd() = default;
  explicit OFd(int fd) : fd_(fd) {}
  OFd(OFd&& o) noexcept : fd_(o.Rilascia()) {}
  OFd& operator=(OFd&& o) noexcept;
  OFd(const OFd&) = delete;
  OFd& operator=(const OFd&) = delete;
  ~OFd() { Chiudi(); }

  int get() const { return fd_; }
  bool Valido() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Rilascia() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void Chiudi();

 private:
  int fd_ = -1;
};

}  // namespace vel
