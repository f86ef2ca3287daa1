#pragma once
// A sending account on real servers: dovecot for the Sent and Drafts folders, aiosmtpd for
// submission (its plain port offers no AUTH; the STARTTLS one asks for testuser/testpass).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "mailstore/mime/OMailMessage.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "tests/peers/Peer.h"

namespace vel::prova {

struct Aiosmtpd : Peer {
  explicit Aiosmtpd(const std::string& ambiente = "")
      : Peer("smtp.sh", {"SUBMIT_PORT", "SUBMITS_PORT", "PLAIN_PORT"}, ambiente) {}
  // The accepted messages, in order of arrival.
  std::vector<std::string> Spool() const {
    std::vector<std::string> nomi, r;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Cartella() + "/smtp/spool", ec), fine; !ec && it != fine;
         it.increment(ec))
      if (it->path().extension() == ".eml") nomi.push_back(it->path().string());
    std::sort(nomi.begin(), nomi.end());
    for (const auto& n : nomi) r.push_back(test::LeggiFile(n));
    return r;
  }
  std::string Busta(size_t n) const {
    char nome[32];
    std::snprintf(nome, sizeof nome, "smtp/spool/%04zu.json", n);
    return File(nome);
  }
};

// Message-ID -> how many times it is in the list.
inline std::map<std::string, int> PerMessageId(const std::vector<std::string>& messaggi) {
  std::map<std::string, int> m;
  for (const auto& s : messaggi) ++m[OMailMessage::AnalizzaIntestazioni(s).MessageId.value_or("")];
  return m;
}

class Spedizione : public ::testing::Test {
 protected:
  // `ambienteImap`: the dovecot script's variables, e.g. "INBOX_ONLY=1".
  explicit Spedizione(const std::string& ambienteImap = "") : imap(ambienteImap) {}
  void SetUp() override {
    ASSERT_TRUE(imap.Pronto) << imap.Log();
    ASSERT_TRUE(smtp.Pronto) << smtp.Log();
    account = BancoPosta::Account("testuser@prova.test", imap.Imap);
    account.Utente = "testuser";
    account.Nome = "Test User";
    account.ServerSmtp = "127.0.0.1";
    account.PortaSmtp = smtp.Porta("PLAIN_PORT");
    account.SicurezzaSmtp = OImapSicurezza::Nessuna;
    Apri();
  }
  // An engine on the profile, with the account's folders learned from the server.
  VelPosta& Apri() {
    VelPosta& p = b.Apri();
    p.GestioneAccount().Salva(account, std::string("testpass"));
    p.Sincronizzazione().GiroAsync(account.Id, std::nullopt, {}, false);
    return p;
  }
  VelBozza Bozza(const std::string& a, const std::string& oggetto = "prova") {
    VelBozza d;
    d.AccountId = account.Id;
    d.A = a;
    d.Oggetto = oggetto;
    d.Testo = "testo\n";
    return d;
  }
  // The messages of a server folder.
  std::vector<std::string> SulServer(const std::string& cartella, std::vector<OMailFlags>* flag = nullptr) {
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", imap.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    c.SelezionaAsync(cartella, true, {});
    std::vector<std::string> r;
    auto uid = c.CercaUidAsync("ALL", {});
    for (const auto& m : c.ScaricaAsync(uid, true, {})) {
      if (m.Dati) r.emplace_back(m.Dati->begin(), m.Dati->end());
      if (flag) flag->push_back(m.Flag);
    }
    c.LogoutAsync({});
    return r;
  }
  // The archive's messages in the account's folder with this special use.
  std::vector<OMailRecord> Locali(const std::string& uso) {
    std::vector<OMailRecord> r;
    const std::string radice = VelPosta::RadiceAccount(b.posta->Archivio().Cartella("testuser@prova.test", {}));
    const VelMappaSpeciali speciali = b.posta->AlberoCartelle().CartelleSpecialiDi(radice);
    const std::string* k = speciali.Trova(uso);
    if (!k) return r;
    for (const auto& x : b.posta->Archivio().Tabella().Tutti())
      if (x.Cartella == *k) r.push_back(x);
    return r;
  }

  Dovecot imap;
  Aiosmtpd smtp{"SLOW_SECONDS=4"};
  BancoPosta b;
  VelAccount account;
};

}  // namespace vel::prova
