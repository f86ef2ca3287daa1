#pragma once
// Octets that must not outlive their use (session keys, derived keys, secret values): overwritten
// with zeros when the holder goes, on every path, exceptions included. Never copied.
#include <string>
#include <string_view>

namespace vel {

class OSegreto {
 public:
  OSegreto() = default;
  explicit OSegreto(size_t n) : dati_(n, '\0') {}
  explicit OSegreto(std::string_view v) : dati_(v) {}
  OSegreto(const OSegreto&) = delete;
  OSegreto& operator=(const OSegreto&) = delete;
  // The octets are copied and the source wiped: moving a short string would leave them behind.
  OSegreto(OSegreto&& o) noexcept;
  OSegreto& operator=(OSegreto&& o) noexcept;
  ~OSegreto() { Pulisci(); }

  std::string& Dati() { return dati_; }
  std::string_view Vista() const { return dati_; }
  size_t size() const { return dati_.size(); }
  char* data() { return dati_.data(); }
  void Pulisci() noexcept;

 private:
  std::string dati_;
};

}  // namespace vel
