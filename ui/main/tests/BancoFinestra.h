#pragma once
// A main window over a throwaway profile: its own settings, UI state, job queue, account file
// and archive, seeded through the archive's batch save before the window opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "core/tests/TestUtil.h"
#include "engine/VelPosta.h"
#include "engine/account/VelAccounts.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailStore.h"
#include "ui/kit/VelUi.h"
#include "ui/main/MainWindow.h"

namespace vel::prova {

using ui::MainWindow;

struct Mail {
  std::string Oggetto;
  std::string Da = "Anna Rossi <anna@prova.test>";
  std::string Data = "Mon, 1 Jan 2024 10:00:00 +0000";
  OMailFlags Flag = OMailFlags::Nessuno;
  std::vector<std::string> Etichette = {};
  std::string Extra = "";
  std::string Grezza = "";  // the whole message, when given
};

inline std::string Eml(const Mail& m) {
  if (!m.Grezza.empty()) return m.Grezza;
  std::string id =
      m.Extra.find("Message-ID:") == std::string::npos
          ? "Message-ID: <" + std::to_string(std::hash<std::string>()(m.Oggetto + m.Data)) + "@prova.test>\r\n"
          : "";
  return "From: " + m.Da + "\r\nTo: Bruno Bianchi <bruno@prova.test>\r\nSubject: " + m.Oggetto + "\r\nDate: " + m.Data +
         "\r\n" + id + m.Extra + "\r\nCiao,\r\nil testo di «" + m.Oggetto + "».\r\n";
}

class BancoFinestra {
 public:
  BancoFinestra() {
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The import proposals look here, never at the machine's own Thunderbird or Outlook files.
    ::setenv("VELMARIS_THUNDERBIRD", (dir / "thunderbird").c_str(), 1);
    ::setenv("VELMARIS_OUTLOOK", (dir / "outlook").c_str(), 1);
    std::filesystem::create_directories(dir / "config");
    ui::VelUi::ImpostaStato(&stato);
  }
  ~BancoFinestra() {
    finestra.reset();
    if (posta) posta->Dispose();
    QApplication::processEvents();
    // The next test of the process must not find this bench's UI state, gone with it.
    ui::VelUi::ImpostaStato(statoPrima);
  }
  std::string Archivio() const { return (dir / "archivio").string(); }
  std::string FileAccount() const { return (dir / "config" / "accounts.json").string(); }

  // An account (written through the account file's contract); returns its folder name.
  std::string Account(const std::string& indirizzo, const std::string& nome) {
    VelAccount a;
    a.Indirizzo = indirizzo;
    a.Nome = nome;
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = 1;
    a.Utente = indirizzo;
    a.Sicurezza = OImapSicurezza::Nessuna;
    account.push_back(a);
    VelAccounts::Salva(FileAccount(), account);
    return OFolderName::ToFs(indirizzo);
  }
  // Messages saved into a folder of the archive in one batch.
  void Semina(const std::string& radice, const std::vector<std::string>& livelli, const std::vector<Mail>& mail) {
    OMailStore s(Archivio());
    s.Cartella(radice, livelli);
    std::vector<std::string> testi;
    for (const auto& m : mail) testi.push_back(Eml(m));
    std::vector<OMailStore::DaSalvare> lotto;
    for (size_t i = 0; i < mail.size(); ++i)
      lotto.push_back({testi[i], uint32_t(i + 1), mail[i].Flag,
                       mail[i].Etichette.empty() ? std::nullopt : std::optional(mail[i].Etichette)});
    if (!lotto.empty()) s.SalvaLotto(radice, livelli, lotto);
  }

  // `attendi`: returns once start-up is over (else as soon as the window is shown).
  MainWindow& Apri(QSize dimensione = {1280, 800}, bool attendi = true) {
    MainWindow::Ambiente a;
    a.Impostazioni = &impostazioni;
    a.StatoUi = &stato;
    a.Worker = &worker;
    a.CartellaConfig = dir / "config";
    a.CartellaArchivio = Archivio();
    a.CartellaDati = dir / "profilo" / "dati";
    a.Calendario = calendario;
    a.ControllaAggiornamenti = controllaAggiornamenti;
    a.Aggiornamenti = aggiornamenti;
    a.ImpostaMotore(
        [this](std::string file, const std::string& archivio, std::shared_ptr<IVelSegreti> segreti) {
          if (primaDelMotore) primaDelMotore();
          return std::make_shared<VelPosta>(std::move(file), archivio, std::move(segreti), opzioniPosta);
        },
        [this](std::shared_ptr<VelPosta> p) { posta = std::move(p); });
    a.PaginaSalvata = paginaSalvata;
    a.GiroUscita = giroUscita;
    a.IntervalloAttivita = intervalloAttivita;
    finestra = std::make_unique<MainWindow>(std::move(a));
    finestra->resize(dimensione);
    finestra->show();
    if (attendi) Quieta();
    return *finestra;
  }
  // Waits until start-up is over and no load of the window is running.
  void Quieta(int ms = 10000) {
    for (int i = 0; i < ms / 10; ++i) {
      QApplication::processEvents();
      if (finestra->Avviato() && finestra->InCorso() == 0 && worker.Occupati() == 0) {
        QTest::qWait(20);
        if (finestra->InCorso() == 0) return;
      }
      QTest::qWait(10);
    }
    ADD_FAILURE() << "la finestra non si è fermata";
  }

  VelStatoUi* statoPrima = ui::VelUi::Stato();
  test::CartellaTemporanea temp;
  std::filesystem::path dir = temp.Percorso();
  VelSettings impostazioni{VelSettings::Predefinite()};
  VelStatoUi stato;
  VelWorker worker{2};
  ListVelAccount account;
  // Run on the job queue before the engine is made (a test holding the start there).
  std::function<void()> primaDelMotore;
  // The window's saved first rows; none unless a test gives them.
  std::function<std::optional<std::pair<std::string, std::vector<RigaMessaggio>>>()> paginaSalvata;
  // The engine's options, read when the window opens it.
  VelPosta::Opzioni opzioniPosta;
  std::shared_ptr<VelPosta> posta;
  VelCalendario* calendario = nullptr;                                         // none unless a test gives one
  std::function<VelTask<VelControlloAggiornamenti>()> controllaAggiornamenti;  // none: no checks
  std::shared_ptr<VelAggiornamenti> aggiornamenti;                             // none: no offers
  // The outbox round and the task lists' interval, shorter for a test that waits on them.
  std::chrono::milliseconds giroUscita{15000};
  std::chrono::seconds intervalloAttivita{15 * 60};
  std::unique_ptr<MainWindow> finestra;
};

}  // namespace vel::prova
