// Mail rules: the new-mail pass over the accounts' INBOXes and the pass over one folder on request.
// Conditions are plain text matchers (case and accents folded, no patterns); actions touch only the
// archive and its queue, never a program or a file outside it.
#include "engine/messaggi/VelRegolePosta.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/messaggi/VelEtichettePosta.h"
#include "engine/messaggi/VelOperazioni.h"
#include "mailstore/archive/OTokenizer.h"
#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMailComposer.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

// Lower case, Latin accents and combining marks gone: the same whatever the interface culture.
std::string Piega(std::string_view s) {
  std::string piegato = OTokenizer::Normalizza(s);
  std::string out;
  out.reserve(piegato.size());
  size_t i = 0;
  while (i < piegato.size()) {
    if (static_cast<unsigned char>(piegato[i]) < 0x80) {
      out += piegato[i++];
      continue;
    }
    const size_t inizio = i;
    const char32_t cp = utf8::Decodifica(piegato, i);
    if ((cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
        (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F))
      continue;
    out.append(piegato, inizio, i - inizio);
  }
  return out;
}

bool ContieneTesto(std::string_view campo, std::string_view valore) {
  return std::search(campo.begin(), campo.end(), std::boyer_moore_horspool_searcher(valore.begin(), valore.end())) !=
         campo.end();
}

std::string Leggibili(const std::vector<OMailAddress>& v) {
  std::string out;
  for (const auto& a : v) {
    if (!out.empty()) out += ", ";
    out += OMailComposer::IndirizzoLeggibile(a);
  }
  return out;
}

}  // namespace

VelRegolePosta::VelRegolePosta(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelOperazioni& operazioni,
                               VelEtichettePosta& etichettatura)
    : nucleo_(nucleo), albero_(albero), operazioni_(operazioni), etichettatura_(etichettatura) {}

// ---- the data of one message ----

const OMailMessage* VelRegolePosta::DatiRegola::Messaggio() {
  if (!letto_) {
    letto_ = true;
    if (record_) {
      try {
        messaggio_ = OMailMessage::Analizza(regole_.nucleo_.Archivio().Leggi(record_->Id));
      } catch (const std::exception& e) {
        VelLog::Info("regole: mail " + std::to_string(record_->Id) + " non leggibile (" + e.what() + ")");
      }
    }
  }
  return messaggio_ ? &*messaggio_ : nullptr;
}

std::string VelRegolePosta::DatiRegola::Destinatari() {
  if (!record_) return {};
  const OMailMessage* m = Messaggio();
  if (!m) return record_->A.value_or("");
  // To, then Cc, with nothing dangling when one of them is empty.
  std::string a = Leggibili(m->A), cc = Leggibili(m->Cc);
  if (a.empty()) return cc;
  if (cc.empty()) return a;
  return a + ", " + cc;
}

std::string VelRegolePosta::DatiRegola::Campo(VelCampoRegola campo) {
  if (!record_) return {};
  switch (campo) {
    case VelCampoRegola::Da: return record_->Da;
    case VelCampoRegola::A: return Destinatari();
    case VelCampoRegola::Oggetto: return record_->Oggetto;
    case VelCampoRegola::Testo: {
      const OMailMessage* m = Messaggio();
      return m ? m->TestoPerIndice() : std::string();
    }
    case VelCampoRegola::Account: {
      auto a = regole_.albero_.AccountDi(record_->Cartella);
      return a ? a->Indirizzo.value_or("") : std::string();
    }
  }
  return {};
}

const std::string& VelRegolePosta::DatiRegola::CampoUnaVolta(VelCampoRegola campo) {
  static const std::string vuoto;
  const auto i = size_t(campo);
  if (i >= kCampi) return vuoto;  // a number no version knows
  if (!campi_[i]) campi_[i] = Campo(campo);
  return *campi_[i];
}

const std::string& VelRegolePosta::DatiRegola::Piegato(VelCampoRegola campo, Taglio taglio) {
  static const std::string vuoto;
  const auto c = size_t(campo);
  if (c >= kCampi) return vuoto;
  auto& posto = piegati_[c * 4 + size_t(taglio)];
  if (!posto) {
    const std::string& s = CampoUnaVolta(campo);
    switch (taglio) {
      case Taglio::Nessuno: posto = Piega(s); break;
      case Taglio::Entrambi: posto = Piega(testo::Trim(s)); break;
      case Taglio::Inizio: posto = Piega(testo::TrimInizio(s)); break;
      case Taglio::Fine: posto = Piega(testo::TrimFine(s)); break;
    }
  }
  return *posto;
}

// ---- matching ----

bool VelRegolePosta::UnIndirizzoUguale(std::string_view elenco, std::string_view valore) {
  const std::string v = utf8::MinuscoloInvariante(testo::Trim(valore));
  for (const auto& a : OMailAddress::Elenco(elenco))
    if (utf8::MinuscoloInvariante(testo::Trim(a.Indirizzo)) == v) return true;
  return false;
}

bool VelRegolePosta::Vale(const VelCondizioneRegola& c, DatiRegola& dati) {
  const std::string valoreGrezzo(testo::Trim(c.Valore ? *c.Valore : std::string_view()));
  if (valoreGrezzo.empty()) return c.Confronto == VelConfrontoRegola::NonContiene;
  using T = DatiRegola::Taglio;
  const std::string valore = Piega(valoreGrezzo);
  switch (c.Confronto) {
    case VelConfrontoRegola::Contiene: return ContieneTesto(dati.Piegato(c.Campo, T::Nessuno), valore);
    case VelConfrontoRegola::NonContiene: return !ContieneTesto(dati.Piegato(c.Campo, T::Nessuno), valore);
    case VelConfrontoRegola::Uguale:
      return dati.Piegato(c.Campo, T::Entrambi) == valore ||
             UnIndirizzoUguale(dati.CampoUnaVolta(c.Campo), valoreGrezzo);
    case VelConfrontoRegola::IniziaCon: return dati.Piegato(c.Campo, T::Inizio).starts_with(valore);
    case VelConfrontoRegola::FinisceCon: return dati.Piegato(c.Campo, T::Fine).ends_with(valore);
  }
  VelLog::Info("regole: confronto sconosciuto " + std::to_string(int32_t(c.Confronto)) + ", condizione falsa");
  return false;
}

bool VelRegolePosta::Vale(const VelRegola& regola, DatiRegola& dati) {
  for (const auto& c : regola.Condizioni.value_or(std::vector<VelCondizioneRegola>{})) {
    const bool vale = Vale(c, dati);
    if (regola.Tutte && !vale) return false;
    if (!regola.Tutte && vale) return true;
  }
  return regola.Tutte;
}

// ---- actions ----

bool VelRegolePosta::Esegui(const VelAzioneDiRegola& azione, int32_t id, bool& cambiato) {
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) return true;
  const std::string valore(testo::Trim(azione.Valore.value_or("")));
  auto sposta = [&](const std::string& destinazione) {
    if (operazioni_.SpostaSenzaRicordare({id}, destinazione) == 0) return false;
    cambiato = true;
    return true;
  };
  switch (azione.Tipo) {
    case VelAzioneRegola::Sposta: {
      if (valore.empty() || VelNucleoPosta::RadiceAccount(valore) != VelNucleoPosta::RadiceAccount(r->Cartella) ||
          valore == r->Cartella)
        return false;
      auto dir = albero_.DirectoryDi(valore);  // none for a key the archive refuses
      std::error_code ec;
      if (!dir || !fs::is_directory(*dir, ec)) return false;
      return sposta(valore);
    }
    case VelAzioneRegola::Etichetta:
      if (!valore.empty() && etichettatura_.MettiEtichettaSenzaRicordare(*r, valore)) cambiato = true;
      return false;
    case VelAzioneRegola::SegnaLetta:
    case VelAzioneRegola::Stella: {
      const OMailFlags bit =
          azione.Tipo == VelAzioneRegola::SegnaLetta ? OMailFlags::Letto : OMailFlags::Contrassegnato;
      if (Ha(r->Flag, bit)) return false;
      operazioni_.CambiaFlag({id}, bit, true, std::nullopt);
      cambiato = true;
      return false;
    }
    case VelAzioneRegola::Cestino: {
      auto cestino = operazioni_.CestinoDi(VelNucleoPosta::RadiceAccount(r->Cartella));
      if (!cestino || *cestino == r->Cartella) return false;
      return sposta(*cestino);
    }
  }
  // A rule written by a newer version, or a damaged file: nothing is done to the message.
  VelLog::Info("regole: azione sconosciuta " + std::to_string(int32_t(azione.Tipo)) + " sulla mail " +
               std::to_string(id) + ", ignorata");
  return false;
}

// ---- passes ----

bool VelRegolePosta::InArrivoDiUnAccount(std::string_view chiave) {
  const size_t barra = chiave.find('/');
  if (barra == 0 || barra == std::string_view::npos) return false;
  return testo::UgualeIgnoraCase(chiave.substr(barra + 1), "INBOX");
}

int32_t VelRegolePosta::RegoleSuNuove(const std::vector<VelRegola>& regole) {
  std::vector<int32_t> ids;
  bool primo = false;
  {
    std::lock_guard g(bloccoRegole_);
    const int32_t ultima = ultimaConRegole_;
    primo = ultima < 0;
    int32_t massimo = ultima;
    // A walk a quit cut short moves no mark.
    if (nucleo_.Archivio().Tabella().PerOgniFissi(
            [&](const OMailFissi& r) {
              if (r.Id <= ultima) return;
              massimo = std::max(massimo, r.Id);
              if (!primo && InArrivoDiUnAccount(r.Cartella)) ids.push_back(r.Id);
            },
            nucleo_.Archivio().Interruzione()) == UINT64_MAX)
      return 0;
    ultimaConRegole_ = std::max({ultima, massimo, 0});
  }
  // The first pass of a run only sets the mark: mail present at start is never filed again.
  if (primo || ids.empty()) return 0;
  std::sort(ids.begin(), ids.end());
  return ApplicaRegole(ids, regole);
}

int32_t VelRegolePosta::ApplicaRegoleACartella(const std::string& chiave, const std::vector<VelRegola>& regole) {
  std::vector<int32_t> ids;
  nucleo_.Archivio().Tabella().PerOgniFissi(chiave, [&](const OMailFissi& r) { ids.push_back(r.Id); });
  std::sort(ids.begin(), ids.end());
  return ApplicaRegole(ids, regole);
}

int32_t VelRegolePosta::ApplicaRegole(const std::vector<int32_t>& ids, const std::vector<VelRegola>& regole) {
  std::vector<const VelRegola*> attive;
  for (const auto& r : regole)
    if (r.Attiva && r.Condizioni && !r.Condizioni->empty() && r.Azioni && !r.Azioni->empty()) attive.push_back(&r);
  if (attive.empty()) return 0;
  int32_t cambiati = 0;
  for (int32_t id : ids) {
    auto record = nucleo_.Archivio().Tabella().Trova(id);
    if (!record) continue;
    DatiRegola dati(*this, std::move(record));
    bool cambiato = false;
    for (const VelRegola* regola : attive) {
      if (!Vale(*regola, dati)) continue;
      VelLog::Info("regola «" + regola->Nome.value_or("") + "» sulla mail " + std::to_string(id));
      bool uscita = false;
      for (const auto& azione : *regola->Azioni)
        if (Esegui(azione, id, cambiato)) uscita = true;
      if (uscita || regola->Ferma) break;
    }
    if (cambiato) ++cambiati;
  }
  if (cambiati > 0) nucleo_.PostaCambiata.Solleva();
  return cambiati;
}

}  // namespace vel
