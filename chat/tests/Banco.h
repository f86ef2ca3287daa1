#pragma once
// A throwaway folder with the log going into it, for the chat tests.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/OLog.h"
#include "core/VelLog.h"
#include "platform/VelSegreti.h"
#include "tests/peers/CartellaTemporanea.h"

namespace vel::prova {

// Polls `fatto` until it holds or 15 s pass; its last answer.
inline bool Aspetta(const std::function<bool()>& fatto) {
  for (auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(15);
       std::chrono::steady_clock::now() < fine;) {
    if (fatto()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fatto();
}

class BancoChat {
 public:
  BancoChat() : dir(cartella_.Percorso()) {
    // The secrets' master key in the throwaway profile, never in the user's keyring.
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    segreti = std::make_shared<VelSegretiDpapi>(dir / "segreti");
    OLog::Configurazione c;
    OLog::Configura(c);
    VelLog::Avvia((dir / "log" / "velmaris.log").string());
  }
  ~BancoChat() { OLog::Quit(); }
  // The whole log so far (stops the log).
  std::string Log() {
    OLog::Quit();
    return LeggiFile((dir / "log" / "velmaris.log").string());
  }
  static std::string Leggi(const std::filesystem::path& p) { return LeggiFile(p.string()); }
  static void Scrivi(const std::filesystem::path& p, const std::string& s) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
  }

 private:
  CartellaTemporanea cartella_;

 public:
  std::filesystem::path dir;
  std::shared_ptr<IVelSegreti> segreti;
};

}  // namespace vel::prova
