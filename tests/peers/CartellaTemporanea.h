#pragma once
// A private temporary folder for a test's server or files, and reading back what landed in it.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vel::prova {

// A private temporary folder, removed at the end.
class CartellaTemporanea {
 public:
  CartellaTemporanea() {
    char modello[] = "/tmp/velprova-XXXXXX";
    percorso_ = ::mkdtemp(modello);
  }
  ~CartellaTemporanea() {
    std::string cmd = "rm -rf '" + percorso_ + "'";
    [[maybe_unused]] int r = std::system(cmd.c_str());
  }
  const std::string& Percorso() const { return percorso_; }

 private:
  std::string percorso_;
};

inline std::string LeggiFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace vel::prova
