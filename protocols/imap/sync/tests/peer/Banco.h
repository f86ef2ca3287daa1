/*
 * Runs complete synchronisation passes between a private server and a temporary archive, and
 * records what each pass did. SetUp comes first, because it creates the archive the other methods
 * work on. Sincronizza opens a new connection, sends the queued changes, chooses the folders, then
 * prepares, downloads and concludes them one at a time before closing the pass; the outcome is
 * gathered in a Passo. Altro is a separate connection, kept from call to call, through which tests
 * change the server behind the sync's back. The archive and its state files outlive a pass, so the
 * next one starts from what the last one left.
 */
#pragma once
// A dovecot of its own, an archive of its own, and a pass driven the way the mail engine drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "protocols/imap/sync/OImapSync.h"
#include "protocols/imap/tests/peer/Dovecot.h"

namespace vel::prova {

inline std::string Messaggio(const std::string& id, size_t dimensione = 600) {
  std::string m = "From: mittente@example.test\r\nTo: io@example.test\r\nSubject: prova " + id + " parola" + id +
                  "\r\nMessage-ID: <" + id + "@prova.test>\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\n\r\n";
  while (m.size() < dimensione) m += "riga di testo del messaggio " + id + " per fare volume.\r\n";
  return m;
}

inline std::vector<uint8_t> Byte(const std::string& s) { return {s.begin(), s.end()}; }

struct Passo {
  std::vector<OImapEsitoSync> Esiti;
  std::vector<std::vector<uint32_t>> Lotti;  // in the order downloaded
  int32_t Azioni = 0;
  std::vector<std::string> Scelte;
  bool GiroCompleto = false;
  std::vector<std::string> Scartate;
  // Null means the folder was not opened in this pass. The pointer leads into Esiti, so the Passo
  // must outlive it.
  const OImapEsitoSync* Di(const std::string& nome) const {
    for (const auto& e : Esiti)
      if (e.Cartella == nome) return &e;
    return nullptr;
  }
};

class Banco {
 public:
  explicit Banco(const std::string& ambiente = "") : server(ambiente) {}

  void SetUp() {
    ASSERT_TRUE(server.Pronto) << server.Log();
    archivio = std::make_unique<OMailStore>(dir.Percorso().string() + "/archivio");
  }

  // `porta`: another way to the server (a relay), else its own port.
  std::unique_ptr<OImapClient> Connetti(uint16_t porta = 0) {
    auto c = std::make_unique<OImapClient>();
    c->TempoLimite = std::chrono::seconds(20);
    c->ConnettiAsync("127.0.0.1", porta ? porta : server.Imap, OImapSicurezza::Nessuna, {});
    c->LoginAsync("testuser", "testpass", {});
    return c;
  }

  // The server side as another mail program sees it.
  OImapClient& Altro() {
    if (!altro_) altro_ = Connetti();
    return *altro_;
  }
  void Appendi(const std::string& cartella, int da, int n, size_t dimensione = 600,
               OMailFlags flag = OMailFlags::Nessuno) {
    for (int i = da; i < da + n; ++i)
      Altro().AggiungiMessaggioAsync(cartella, Byte(Messaggio(std::to_string(i), dimensione)), flag, {});
  }

  Passo Sincronizza(int32_t lottoMessaggi = 50, const std::function<void(OImapSync&)>& configura = nullptr) {
    Passo p;
    auto c = Connetti();
    OImapSync s(*c, *archivio, account);
    s.LottoMessaggi = lottoMessaggi;
    // Runs after the batch size is set, so it can override it, and before the first command of the
    // sync.
    if (configura) configura(s);
    auto iscrizione = s.AzioneScartata.Iscrivi([&](const std::string& t) { p.Scartate.push_back(t); });
    // The queue goes out before the folders are listed and chosen, so the choice sees the server
    // with these changes applied.
    p.Azioni = s.ApplicaAzioniAsync({});
    auto tutte = c->ElencaAsync({});
    std::vector<OImapCartella> selezionabili;
    for (const auto& f : tutte)
      if (f.Selezionabile()) selezionabili.push_back(f);
    auto scelte = s.CartelleDaSincronizzareAsync(selezionabili, {});
    for (const auto& f : scelte) p.Scelte.push_back(f.Nome);
    p.GiroCompleto = s.GiroCompleto;
    for (const auto& f : scelte) {
      auto piano = s.PreparaCartellaAsync(f, {});
      s.ScaricaLottiAsync(*piano, piano->Lotti, {});
      p.Lotti.insert(p.Lotti.end(), piano->Lotti.begin(), piano->Lotti.end());
      p.Esiti.push_back(s.ConcludiCartellaAsync(*piano, {}));
    }
    // Takes all the selectable folders, including those the pass skipped.
    s.ConcludiGiro(selezionabili);
    c->LogoutAsync({});
    return p;
  }

  std::string Locale(const std::vector<std::string>& livelli) { return archivio->Cartella(account, livelli); }
  // Sorted by uid so that tests can index the result by position; records still without a uid (0)
  // come first, in no fixed order among themselves.
  std::vector<OMailRecord> Di(const std::string& locale) {
    std::vector<OMailRecord> out;
    for (auto& r : archivio->Tabella().Tutti())
      if (r.Cartella == locale) out.push_back(std::move(r));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Uid < b.Uid; });
    return out;
  }
  std::vector<uint32_t> Uid(const std::string& locale) {
    std::vector<uint32_t> out;
    for (const auto& r : Di(locale)) out.push_back(r.Uid);
    return out;
  }
  std::string FileStato(const std::vector<std::string>& livelli) {
    return archivio->PercorsoAssoluto(Locale(livelli)) + "/.omailimap";
  }

  // Members are destroyed in reverse order: the second connection closes first, then the archive
  // goes before its directory, and the server last.
  Dovecot server;
  test::CartellaTemporanea dir;
  std::unique_ptr<OMailStore> archivio;
  std::string account = "testuser@example.test";

 private:
  std::unique_ptr<OImapClient> altro_;
};

inline std::vector<uint32_t> Sequenza(uint32_t da, uint32_t a) {
  std::vector<uint32_t> v;
  for (uint32_t u = da; u <= a; ++u) v.push_back(u);
  return v;
}

}  // namespace vel::prova
