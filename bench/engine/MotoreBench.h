#pragma once
// An engine over a throwaway profile whose archive the benchmarks fill straight, records and files.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/tests/TestUtil.h"
#include "engine/VelPosta.h"
#include "platform/VelSegreti.h"

namespace vel::bench {

// The IMAP account "io@prova.test" the benchmarks' folders belong to.
inline void SalvaAccount(VelPosta& posta) {
  VelAccount a;
  a.Id = std::string("acc1");
  a.Indirizzo = std::string("io@prova.test");
  a.ServerImap = std::string("127.0.0.1");
  a.Utente = std::string("io");
  posta.GestioneAccount().Salva(a, std::string("x"));
}

struct MotoreBench {
  test::CartellaTemporanea temp;
  std::unique_ptr<VelPosta> posta;
  std::string cartella;  // the account's INBOX

  MotoreBench() {
    ::setenv("VELMARIS_PROFILO", (temp.Percorso() / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    posta = Motore();
    cartella = posta->Archivio().Cartella("io@prova.test", {"INBOX"});
  }
  // A new engine over the same files (the one before it must be gone).
  std::unique_ptr<VelPosta> Motore(VelPosta::Opzioni opzioni = {}) {
    auto segreti = std::make_shared<VelSegretiDpapi>(temp.Percorso() / "segreti");
    return std::make_unique<VelPosta>((temp.Percorso() / "accounts.json").string(),
                                      (temp.Percorso() / "archivio").string(), segreti, std::move(opzioni));
  }
};

}  // namespace vel::bench
