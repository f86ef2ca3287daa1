#pragma once
// The real engine over a throwaway profile (account file, secrets, archive) with its own job
// queue, for windows opened without the main window; no OAuth registration unless a test sets one.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/VelWorker.h"
#include "core/tests/TestUtil.h"
#include "engine/VelPosta.h"
#include "platform/VelSegreti.h"
#include "ui/windows/AccountWindow.h"

namespace vel::prova {

using ui::AccountWindow;

struct Banco {
  explicit Banco(int lavoratori = 2) : worker(lavoratori) {
    ::setenv("VELMARIS_PROFILO", (dir / "profilo").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    segreti = std::make_shared<VelSegretiDpapi>(dir / "segreti");
    Registra(false, false);
  }
  ~Banco() {
    posta->Dispose();
    QApplication::processEvents();
  }
  // The engine (again) over the profile with `opzioni`; windows opened before keep the old one.
  void Riapri() {
    if (posta) posta->Dispose();
    posta = std::make_shared<VelPosta>((dir / "accounts.json").string(), (dir / "archivio").string(), segreti, opzioni);
  }
  // The engine again with these OAuth registrations.
  void Registra(bool google, bool microsoft) {
    auto& c = opzioni.Connessioni;
    c.FornitoreGoogle.reset();
    c.FornitoreMicrosoft.reset();
    if (google) c.FornitoreGoogle = oauth2::OOAuth2Fornitore::Google("id", std::nullopt);
    if (microsoft) c.FornitoreMicrosoft = oauth2::OOAuth2Fornitore::Microsoft("id", "common");
    Riapri();
  }
  std::shared_ptr<VelConnessioni> Connessioni() const { return {posta, &posta->Connessioni()}; }
  std::unique_ptr<AccountWindow> Nuova(std::optional<VelAccount> a = std::nullopt) {
    auto w = std::make_unique<AccountWindow>(AccountWindow::Parti::Di(posta), worker, std::move(a));
    w->ImpostaRicerca([this](const std::string& indirizzo, std::stop_token) {
      std::lock_guard g(m);
      cercati.push_back(indirizzo);
      return std::optional<VelParametriServer>();
    });
    w->show();
    return w;
  }
  test::CartellaTemporanea temp;
  std::filesystem::path dir = temp.Percorso();
  std::shared_ptr<VelSegretiDpapi> segreti;
  VelPosta::Opzioni opzioni;  // read by every Riapri
  std::shared_ptr<VelPosta> posta;
  VelWorker worker;
  std::mutex m;
  std::vector<std::string> cercati;  // under m
};

}  // namespace vel::prova
