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
#include "core/tests/TestUtil.h"
#include "platform/VelSegreti.h"

namespace vel::prova {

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
    return test::LeggiFile((dir / "log" / "velmaris.log").string());
  }
  static std::string Leggi(const std::filesystem::path& p) { return test::LeggiFile(p.string()); }
  static void Scrivi(const std::filesystem::path& p, const std::string& s) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
  }

 private:
  test::CartellaTemporanea cartella_;

 public:
  std::filesystem::path dir;
  std::shared_ptr<IVelSegreti> segreti;
};

}  // namespace vel::prova
