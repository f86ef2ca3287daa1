#include "maintenance/VelAggiornamenti.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OUrl.h"
#include "core/VelLog.h"
#include "maintenance/OAggiornamento.h"
#include "maintenance/OAggiornamentoException.h"
#include "maintenance/VelInstallatore.h"

#ifndef VELMARIS_FEED_AGGIORNAMENTI
#define VELMARIS_FEED_AGGIORNAMENTI ""
#endif
#ifndef VELMARIS_CHIAVE_AGGIORNAMENTI
#define VELMARIS_CHIAVE_AGGIORNAMENTI ""
#endif

namespace vel {

namespace fs = std::filesystem;

namespace {

bool HttpAssoluto(const std::string& indirizzo) {
  auto u = OUrl::Leggi(indirizzo);
  return u && u->HaAutorita && !u->Host.empty() && (u->Schema == "http" || u->Schema == "https");
}

}  // namespace

VelAggiornamenti::VelAggiornamenti(std::string cartella, std::string versione, std::optional<std::string> indirizzo,
                                   std::optional<std::string> chiave)
    : cartella_(std::move(cartella)),
      versione_(OVersione::Prova(versione).value_or(OVersione{})),
      indirizzo_(indirizzo.value_or(VELMARIS_FEED_AGGIORNAMENTI)),
      chiave_(chiave.value_or(VELMARIS_CHIAVE_AGGIORNAMENTI)) {}

std::string VelAggiornamenti::PiattaformaCorrente() {
#if defined(__aarch64__)
  return "linux-arm64";
#else
  return "linux-x64";
#endif
}

std::string VelAggiornamenti::NomeNelPacchetto(std::string_view piattaforma) {
  std::string p(piattaforma);
  for (auto& c : p) c = char(std::tolower(static_cast<unsigned char>(c)));
  return p.starts_with("osx") ? "Velmaris.app" : "Velmaris";
}

std::string VelAggiornamenti::EseguibileIn(const std::string& cartella) {
  // The name the build gives the program.
  return (fs::path(cartella) / "velmaris").string();
}

std::optional<std::string> VelAggiornamenti::CartellaProgrammaCorrente() {
  std::error_code ec;
  auto exe = fs::canonical("/proc/self/exe", ec);
  if (ec || exe.parent_path().empty()) return std::nullopt;
  return exe.parent_path().string();
}

net::OClienteHttp VelAggiornamenti::NuovoHttp() const {
  net::OClienteHttp c;
  c.TempoLimite = std::chrono::minutes(10);
  c.MaxRedirect = 5;
  c.MaiDaHttpsAHttp = true;
  if (PreparaHttp) PreparaHttp(c);
  return c;
}

std::optional<VelAggiornamentoPronto> VelAggiornamenti::Pronto() const {
  std::lock_guard lk(m_);
  return pronto_;
}

bool VelAggiornamenti::Installabile() const {
  return CartellaProgramma && !CartellaProgramma->empty() && OAggiornamento::Sostituibile(*CartellaProgramma);
}

VelControlloAggiornamenti VelAggiornamenti::ControllaAsync(const std::string& lingua, std::stop_token token) {
  VelControlloAggiornamenti r;
  if (!HaElenco()) {
    r.Esito = VelEsitoAggiornamento::SenzaElenco;
    return r;
  }
  try {
    if (!HttpAssoluto(indirizzo_))
      throw OAggiornamentoException("indirizzo dell'elenco degli aggiornamenti non valido: " + indirizzo_);
    const auto http = NuovoHttp();
    const auto elenco = OAggiornamento::LeggiElencoAsync(http, indirizzo_, chiave_, token);
    r.Versione = elenco.Versione.ToString();
    if (elenco.Versione.CompareTo(versione_) <= 0) {
      r.Esito = VelEsitoAggiornamento::Aggiornato;
      return r;
    }
    r.Note = elenco.NotePer(lingua);
    if (auto p = Pronto(); p && p->Versione == r.Versione) {
      r.Esito = VelEsitoAggiornamento::Pronto;
      return r;
    }
    const auto pacchetto = elenco.Per(PiattaformaCorrente());
    if (!pacchetto || !Installabile()) {
      r.Esito = VelEsitoAggiornamento::SoloAvviso;
      return r;
    }
    const fs::path versione = fs::path(cartella_) / r.Versione;
    std::string nome = fs::path(OUrl::Leggi(pacchetto->Url).value_or(OUrl{}).Percorso).filename().string();
    if (nome.empty() || nome == "." || nome == "..") nome = "pacchetto";
    const fs::path file = versione / nome;
    std::error_code ec;
    const bool riusabile = fs::is_regular_file(file, ec) && int64_t(fs::file_size(file, ec)) == pacchetto->Byte &&
                           !ec && OAggiornamento::Sha256(file.string()) == pacchetto->Sha256;
    LanciaSeAnnullato(token);
    if (!riusabile) OAggiornamento::ScaricaAsync(http, *pacchetto, file.string(), nullptr, token);
    OAggiornamento::Estrai(file.string(), (versione / "estratto").string());
    const fs::path nuova = versione / "estratto" / NomeNelPacchetto();
    const std::string eseguibile = EseguibileIn(nuova.string());
    if (!fs::is_regular_file(eseguibile, ec)) {
      r.Esito = VelEsitoAggiornamento::Errore;
      r.Messaggio = "il pacchetto non contiene " + NomeNelPacchetto();
      return r;
    }
    VelAggiornamentoPronto pronto{r.Versione, r.Note, eseguibile, nuova.string()};
    {
      std::lock_guard lk(m_);
      pronto_ = pronto;
    }
    OLog::Log("aggiornamento " + r.Versione + " scaricato e verificato: pronto al riavvio");
    DiventatoPronto.Solleva(pronto);
    r.Esito = VelEsitoAggiornamento::Pronto;
    return r;
  } catch (const std::exception& e) {
    VelLog::Info("controllo degli aggiornamenti non riuscito: " + NomeTipo(e) + " " + e.what());
    return VelControlloAggiornamenti{VelEsitoAggiornamento::Errore, "", "", e.what()};
  }
}

bool VelAggiornamenti::AvviaInstallazione() {
  auto p = Pronto();
  if (!p || !CartellaProgramma || CartellaProgramma->empty()) return false;
  try {
    auto processo = VelInstallatore::Avvia(
        p->Eseguibile, {"--installa", std::to_string(::getpid()), *CartellaProgramma, p->NuovaCartella});
    if (!processo) throw std::runtime_error("processo non avviato");
    OLog::Log("aggiornamento " + p->Versione + ": installazione avviata, Velmaris si chiude");
    return true;
  } catch (const std::exception& e) {
    VelLog::Errore("installazione dell'aggiornamento non avviata", e);
    return false;
  }
}

void VelAggiornamenti::Pulisci() {
  try {
    if (OAggiornamento::Recupera()) OLog::Log("aggiornamento: installazione interrotta portata a termine");
  } catch (const std::exception& e) {
    VelLog::Errore("aggiornamento: installazione interrotta non sistemata", e);
  }
  try {
    if (Installabile()) {
      int n = OAggiornamento::PulisciVecchie(*CartellaProgramma);
      if (n > 0) OLog::Log("aggiornamento: tolte " + std::to_string(n) + " copie della versione precedente");
    }
  } catch (const std::exception&) {
  }
  std::error_code ec;
  if (!fs::is_directory(cartella_, ec)) return;
  for (const auto& e : fs::directory_iterator(cartella_, ec)) {
    if (!e.is_directory() || e.is_symlink()) continue;
    auto v = OVersione::Prova(e.path().filename().string());
    if (!v || v->CompareTo(versione_) > 0) continue;
    std::error_code er;
    fs::remove_all(e.path(), er);
  }
}

}  // namespace vel
