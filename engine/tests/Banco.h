#pragma once
// An engine over a throwaway profile: account file, secret folder, archive, and the log on a
// file of its own (read back once the log has stopped).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/OLog.h"
#include "core/VelLog.h"
#include "core/tests/TestUtil.h"
#include "engine/VelPosta.h"

namespace vel::prova {

// The engine's preferences with one change, handed over whole as the application does.
inline void Preferisci(VelPosta& posta, const std::function<void(VelPreferenzePosta&)>& cambio) {
  VelPreferenzePosta p = *posta.Preferenze();
  cambio(p);
  posta.Imposta(std::move(p));
}

class BancoPosta {
 public:
  BancoPosta() {
    // The secrets' master key in the throwaway profile, never in the user's keyring.
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    OLog::Configurazione c;
    OLog::Configura(c);
    VelLog::Avvia((dir / "log" / "velmaris.log").string());
    segreti = std::make_shared<VelSegretiDpapi>(dir / "segreti");
  }
  ~BancoPosta() {
    posta.reset();
    OLog::Quit();
  }
  std::string FileAccount() const { return (dir / "accounts.json").string(); }
  VelPosta& Apri() { return Apri(segreti); }
  // The same over another secret store (one that counts its reads, say).
  VelPosta& Apri(std::shared_ptr<IVelSegreti> altri) {
    posta = std::make_unique<VelPosta>(FileAccount(), (dir / "archivio").string(), std::move(altri), opzioni);
    return *posta;
  }
  // The log's lines (text after the time stamp); stops the log.
  std::vector<std::string> Righe() {
    OLog::Quit();
    std::string s = test::LeggiFile(dir / "log" / "velmaris.log");
    std::vector<std::string> r;
    size_t i = 0;
    while (i < s.size()) {
      size_t e = s.find("\r\n", i);
      if (e == std::string::npos) break;
      std::string riga = s.substr(i, e - i);
      auto p = riga.find("]:");
      r.push_back(p == std::string::npos ? riga : riga.substr(p + 2));
      i = e + 2;
    }
    return r;
  }
  static VelAccount Account(const std::string& indirizzo, uint16_t porta = 1) {
    VelAccount a;
    a.Indirizzo = indirizzo;
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = porta;
    a.Sicurezza = OImapSicurezza::Nessuna;
    a.Utente = indirizzo;
    return a;
  }

  // The engine opened with one saved account "acc1" of that address.
  VelPosta& ApriConAccount(const std::string& indirizzo) {
    VelPosta& p = Apri();
    VelAccount a = Account(indirizzo);
    a.Id = std::string("acc1");
    p.GestioneAccount().Salva(a, std::string("x"));
    return p;
  }

  test::CartellaTemporanea temp;
  std::filesystem::path dir = temp.Percorso();
  std::shared_ptr<VelSegretiDpapi> segreti;
  // Read by every Apri: a test sets its fakes here first.
  VelPosta::Opzioni opzioni;
  std::unique_ptr<VelPosta> posta;
};

}  // namespace vel::prova
