/*
 * Stores the user's settings behind a lock, announces changes, and loads and saves them as JSON.
 * Getters and setters are generated by macros over three small templates that read, store
 * silently, or store and raise `Cambiata`. Loading builds a fresh object through those same
 * setters, while saving serialises a snapshot and swaps it in through a temporary file. A static
 * table groups some properties into sections that can be compared with, and put back to, a
 * default-built `Dati`. The value lock is not recursive, so no code here raises an event or calls
 * a property accessor while holding it.
 */
#include "core/records/VelSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/OCartelle.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

std::string Normalizza(std::string_view indirizzo) { return utf8::MinuscoloInvariante(testo::Trim(indirizzo)); }

// Takes the error number as an argument so that callers can capture `errno` before cleanup calls
// overwrite it.
[[noreturn]] void ErroreSistema(int err, const std::string& cosa, const fs::path& p) {
  throw fs::filesystem_error(cosa, p, std::error_code(err, std::generic_category()));
}

// Appends to the whole name instead of replacing the extension: "settings.json" with ".bak" gives
// "settings.json.bak".
fs::path ConSuffisso(const fs::path& p, const char* suffisso) {
  fs::path q = p;
  q += suffisso;
  return q;
}

}  // namespace

// The source's lock is released before this object's lock is taken, so two threads assigning a to
// b and b to a cannot deadlock. Subscribers of the target stay, and no event is raised.
VelSettings& VelSettings::operator=(const VelSettings& o) {
  if (this != &o) {
    Dati v = o.Valori();
    std::lock_guard l(mx_);
    d_ = std::move(v);
  }
  return *this;
}

VelSettings::Dati VelSettings::Valori() const {
  std::lock_guard l(mx_);
  return d_;
}

template <class M>
M VelSettings::Leggi(M Dati::*campo) const {
  std::lock_guard l(mx_);
  return d_.*campo;
}

template <class M>
void VelSettings::Semplice(M Dati::*campo, M v) {
  std::lock_guard l(mx_);
  d_.*campo = std::move(v);
}

// Compares and stores under one lock, then leaves the inner block before raising the event. A
// handler that calls a getter would otherwise block on the mutex its own thread holds.
template <class M>
void VelSettings::Notifica(M Dati::*campo, M v, const char* nome) {
  {
    std::lock_guard l(mx_);
    if (d_.*campo == v) return;
    d_.*campo = std::move(v);
  }
  Cambiata.Solleva(nome);
}

// "Campanello" is also the default in `Dati` and the fallback of the `SuonoPromemoria` setter, so
// it has to stay in this list.
const std::vector<std::string>& VelSettings::Suoni() {
  static const std::vector<std::string> s{"Campanello", "Trillo", "Allarme", "Nessuno"};
  return s;
}

// ---- properties ----
#define VEL_NOTIFICA(T, N)                             \
  T VelSettings::N() const { return Leggi(&Dati::N); } \
  void VelSettings::N(T v) { Notifica(&Dati::N, std::move(v), #N); }
#define VEL_SEMPLICE(T, N)                             \
  T VelSettings::N() const { return Leggi(&Dati::N); } \
  void VelSettings::N(T v) { Semplice(&Dati::N, std::move(v)); }
// Turns an absent value into an empty string before the comparison, so setting null over an empty
// text counts as no change.
#define VEL_VUOTO_SE_ASSENTE(N)                               \
  StringaN VelSettings::N() const { return Leggi(&Dati::N); } \
  void VelSettings::N(StringaN v) { Notifica(&Dati::N, StringaN(v.value_or(std::string())), #N); }

// Each type must agree with the member in `Dati` and the declaration in the header. The silent
// lists are announced by `ImpostaFidato` and the other `Imposta` methods instead.
VEL_SEMPLICE(int32_t, Versione)
VEL_NOTIFICA(VelTema, Tema)
VEL_NOTIFICA(VelDisposizione, Disposizione)
VEL_SEMPLICE(StringaN, CartellaArchivio)
VEL_SEMPLICE(bool, ConfigurazioneAutomatica)
VEL_SEMPLICE(Lista<std::string>, MittentiFidati)
VEL_NOTIFICA(StringaN, Stampante)
VEL_NOTIFICA(bool, StampaColore)
VEL_NOTIFICA(bool, StampaFronteRetro)
VEL_NOTIFICA(bool, SegnaLettoAllApertura)
VEL_NOTIFICA(bool, MostraHtml)
VEL_NOTIFICA(bool, PerConversazione)
VEL_NOTIFICA(bool, AvvisaMittentiSospetti)
VEL_NOTIFICA(StringaN, ParoleEscluse)
VEL_NOTIFICA(StringaN, ParoleIncluse)
VEL_VUOTO_SE_ASSENTE(Firma)
VEL_VUOTO_SE_ASSENTE(FirmaHtml)
VEL_NOTIFICA(bool, CitaNelleRisposte)
VEL_NOTIFICA(bool, ControllaAllegati)
VEL_NOTIFICA(bool, UsaIdle)
VEL_NOTIFICA(bool, NotificaPostaNuova)
VEL_NOTIFICA(StringaN, VistaCalendario)
VEL_NOTIFICA(std::optional<int32_t>, PromemoriaPredefinitoMinuti)
VEL_NOTIFICA(bool, NotificheSistema)
VEL_VUOTO_SE_ASSENTE(Lingua)
VEL_NOTIFICA(bool, FirmaSempre)
VEL_NOTIFICA(bool, Autocrypt)
VEL_SEMPLICE(Lista<VelEtichetta>, Etichette)
VEL_SEMPLICE(Lista<VelModello>, Modelli)
VEL_SEMPLICE(Lista<VelRegola>, Regole)
VEL_SEMPLICE(Lista<VelRicercaSalvata>, RicercheSalvate)
VEL_NOTIFICA(bool, RegistroProtocolli)
VEL_NOTIFICA(bool, AssistentiAi)
VEL_NOTIFICA(bool, AssistentiAiInvio)
VEL_NOTIFICA(bool, AvvioAccesso)
VEL_NOTIFICA(bool, AggiornamentiAutomatici)
VEL_NOTIFICA(std::optional<ODataOraOffset>, UltimoControlloAggiornamenti)
#undef VEL_NOTIFICA
#undef VEL_SEMPLICE
#undef VEL_VUOTO_SE_ASSENTE

int32_t VelSettings::RitardoInvioSecondi() const { return Leggi(&Dati::RitardoInvioSecondi); }
// Clamped before the comparison: 90 is stored as 60, and a following 75 also becomes 60 and raises
// nothing.
void VelSettings::RitardoInvioSecondi(int32_t v) {
  Notifica(&Dati::RitardoInvioSecondi, std::clamp(v, 0, 60), "RitardoInvioSecondi");
}
int32_t VelSettings::IntervalloControlloMinuti() const { return Leggi(&Dati::IntervalloControlloMinuti); }
// The lower bound is 1, so 0 becomes a one-minute interval; 500 becomes 120.
void VelSettings::IntervalloControlloMinuti(int32_t v) {
  Notifica(&Dati::IntervalloControlloMinuti, std::clamp(v, 1, 120), "IntervalloControlloMinuti");
}
StringaN VelSettings::SuonoPromemoria() const { return Leggi(&Dati::SuonoPromemoria); }
void VelSettings::SuonoPromemoria(StringaN v) {
  const auto& s = Suoni();
  // The match is exact, so "trillo" in lower case falls back to "Campanello" just as an absent
  // value does.
  if (!v || std::find(s.begin(), s.end(), *v) == s.end()) v = "Campanello";
  Notifica(&Dati::SuonoPromemoria, std::move(v), "SuonoPromemoria");
}

// ---- lists ----
bool VelSettings::Fidato(std::string_view indirizzo) const {
  std::string n = Normalizza(indirizzo);
  // A blank address is never trusted, whatever the list holds.
  if (n.empty()) return false;
  std::lock_guard l(mx_);
  return d_.MittentiFidati &&
         std::find(d_.MittentiFidati->begin(), d_.MittentiFidati->end(), n) != d_.MittentiFidati->end();
}

void VelSettings::ImpostaFidato(std::string_view indirizzo, bool fidato) {
  std::string n = Normalizza(indirizzo);
  if (n.empty()) return;
  {
    std::lock_guard l(mx_);
    // The copy, the edit and the store share one lock, so two threads changing different addresses
    // do not lose each other's change. An absent list counts as empty.
    std::vector<std::string> copia = d_.MittentiFidati.value_or(std::vector<std::string>{});
    auto it = std::find(copia.begin(), copia.end(), n);
    // Already in the wanted state. Past this point, adding implies the address is not listed, so
    // no duplicate arises, and removing implies `it` points to a real element.
    if ((it != copia.end()) == fidato) return;
    if (fidato) copia.push_back(n);
    else copia.erase(it);
    d_.MittentiFidati = std::move(copia);
  }
  Cambiata.Solleva("MittentiFidati");
}

void VelSettings::ImpostaEtichette(std::vector<VelEtichetta> etichette) {
  {
    std::lock_guard l(mx_);
    // An absent list differs from an empty one, so replacing absent with empty is stored and
    // raised.
    if (d_.Etichette && *d_.Etichette == etichette) return;
    d_.Etichette = std::move(etichette);
  }
  Cambiata.Solleva("Etichette");
}

// Raises the event even when the new list equals the old one; `ImpostaRegole` and
// `ImpostaRicerche` do the same.
void VelSettings::ImpostaModelli(std::vector<VelModello> modelli) {
  Semplice(&Dati::Modelli, Lista<VelModello>(std::move(modelli)));
  Cambiata.Solleva("Modelli");
}
void VelSettings::ImpostaRegole(std::vector<VelRegola> regole) {
  Semplice(&Dati::Regole, Lista<VelRegola>(std::move(regole)));
  Cambiata.Solleva("Regole");
}
void VelSettings::ImpostaRicerche(std::vector<VelRicercaSalvata> ricerche) {
  Semplice(&Dati::RicercheSalvate, Lista<VelRicercaSalvata>(std::move(ricerche)));
  Cambiata.Solleva("RicercheSalvate");
}

// ---- sections ----
namespace {
// One property of a section, as two plain function pointers; the lambdas below capture nothing and
// so convert to them.
struct VoceSezione {
  bool (*uguale)(const VelSettings::Dati&, const VelSettings::Dati&);
  void (*ripristina)(VelSettings&, const VelSettings::Dati&);
};
struct Sezione {
  std::string_view nome;
  std::vector<VoceSezione> voci;
};
// Restores through the public setter, so clamping and change events apply as they do for a user's
// edit.
#define VEL_VOCE(N)                                                                    \
  VoceSezione {                                                                        \
    [](const VelSettings::Dati& a, const VelSettings::Dati& b) { return a.N == b.N; }, \
        [](VelSettings& s, const VelSettings::Dati& d) { s.N(d.N); }                   \
  }
// A property missing from this table is neither checked by `Predefinita` nor touched by
// `Ripristina`.
const std::vector<Sezione>& Sezioni() {
  static const std::vector<Sezione> s{
      {"Aspetto", {VEL_VOCE(Tema), VEL_VOCE(Disposizione)}},
      {"Lettura", {VEL_VOCE(SegnaLettoAllApertura), VEL_VOCE(MostraHtml), VEL_VOCE(AvvisaMittentiSospetti)}},
      {"Scrittura",
       {VEL_VOCE(Firma), VEL_VOCE(FirmaHtml), VEL_VOCE(CitaNelleRisposte), VEL_VOCE(ControllaAllegati),
        VEL_VOCE(RitardoInvioSecondi)}},
      {"Etichette",
       {VoceSezione{[](const VelSettings::Dati& a, const VelSettings::Dati& b) { return a.Etichette == b.Etichette; },
                    [](VelSettings& s, const VelSettings::Dati& d) {
                      // Goes through `ImpostaEtichette` because the plain `Etichette` setter would
                      // restore the labels without telling anyone.
                      s.ImpostaEtichette(d.Etichette.value_or(std::vector<VelEtichetta>{}));
                    }}}},
      {"Calendario",
       {VEL_VOCE(VistaCalendario), VEL_VOCE(PromemoriaPredefinitoMinuti), VEL_VOCE(SuonoPromemoria),
        VEL_VOCE(NotificheSistema)}},
      {"Ricerca e indice", {VEL_VOCE(ParoleEscluse), VEL_VOCE(ParoleIncluse)}},
      {"Sincronizzazione", {VEL_VOCE(IntervalloControlloMinuti), VEL_VOCE(UsaIdle), VEL_VOCE(NotificaPostaNuova)}},
  };
  return s;
}
#undef VEL_VOCE
const Sezione* TrovaSezione(const StringaN& nome) {
  if (!nome) return nullptr;
  for (const auto& s : Sezioni())
    if (s.nome == *nome) return &s;
  return nullptr;
}
}  // namespace

bool VelSettings::HaPredefiniti(const StringaN& sezione) { return TrovaSezione(sezione) != nullptr; }

bool VelSettings::Predefinita(const StringaN& sezione) const {
  const Sezione* s = TrovaSezione(sezione);
  // An unknown or absent section counts as being at its defaults, as there is nothing to restore.
  if (!s) return true;
  // One snapshot, so all entries are judged at the same moment even if another thread is writing.
  Dati attuali = Valori();
  Dati predefiniti;
  for (const auto& v : s->voci)
    if (!v.uguale(attuali, predefiniti)) return false;
  return true;
}

void VelSettings::Ripristina(const StringaN& sezione) {
  const Sezione* s = TrovaSezione(sezione);
  if (!s) return;
  Dati predefiniti;
  // Each setter locks on its own: other threads may see the section half restored, and handlers
  // get one event per property that really changes.
  for (const auto& v : s->voci) v.ripristina(*this, predefiniti);
}

// ---- file ----
VelSettings VelSettings::Carica(const fs::path& percorso) {
  std::error_code ec;
  if (!fs::exists(percorso, ec)) {
    // A missing file is the normal first run; any other error is raised so that it is not mistaken
    // for one.
    if (ec && ec != std::errc::no_such_file_or_directory)
      ErroreSistema(ec.value(), "settings.json non leggibile", percorso);
    return VelSettings();
  }
  std::string testo = json::LeggiTestoFile(percorso);
  try {
    auto letto = VelJson::Leggi<VelSettings>(testo);
    if (!letto) return VelSettings();
    return *letto;
  } catch (const VelJsonErrore&) {
    // The rejected file stays in place and only a copy is made, so a later save will overwrite the
    // original but not the ".bak".
    std::error_code ignora;
    fs::copy_file(percorso, ConSuffisso(percorso, ".bak"), fs::copy_options::overwrite_existing, ignora);
    return VelSettings();
  }
}

VelSettings VelSettings::CaricaAllAvvio(const fs::path& percorso) {
  try {
    return Carica(percorso);
  } catch (const std::exception& e) {
    VelLog::Errore("settings.json non letto, si usano le impostazioni predefinite", e);
  } catch (...) {
    VelLog::Errore("settings.json non letto, si usano le impostazioni predefinite", std::current_exception());
  }
  std::error_code ec;
  // A rename needs no read access to the file, so it can work where a copy would fail. It replaces
  // an earlier ".bak".
  fs::rename(percorso, ConSuffisso(percorso, ".bak"), ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    VelLog::Errore("settings.json non spostato in settings.json.bak: " + ec.message());
  return VelSettings();
}

void VelSettings::Salva(const fs::path& percorso) const {
  // Saves of this object run one at a time because they share the same ".tmp" name. The value lock
  // is held only for the snapshot, so getters do not wait for the disk.
  std::lock_guard l(salva_);
  if (percorso.has_parent_path()) OCartelle::CreaPrivate(percorso.parent_path());
  // One consistent snapshot, while the UI thread may go on changing properties.
  const VelSettings copia(*this);
  // Serialised before the temporary file is opened, so a failure here leaves nothing to clean up.
  std::string testo = VelJson::Scrivi(copia);
  fs::path tmp = ConSuffisso(percorso, ".tmp");
  // A newly created file is readable and writable by its owner only; a leftover ".tmp" is emptied
  // and reused.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) ErroreSistema(errno, "settings.json non salvato", tmp);
  auto fallito = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    ErroreSistema(err, "settings.json non salvato", tmp);
  };
  size_t scritti = 0;
  // `write` may accept only part of the data: of 1000 bytes it might take 600, and the next turn
  // sends the remaining 400. An interrupted call is simply repeated.
  while (scritti < testo.size()) {
    ssize_t n = ::write(fd, testo.data() + scritti, testo.size() - scritti);
    if (n < 0) {
      if (errno == EINTR) continue;
      fallito(errno);
    }
    scritti += size_t(n);
  }
  // On the disk before the rename, so that a power cut leaves the old file or the new, never an empty one.
  if (::fsync(fd) != 0) fallito(errno);
  // Does not use `fallito`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    ErroreSistema(e, "settings.json non salvato", tmp);
  }
  // The temporary file lies in the same directory, so the rename stays on one file system and
  // replaces the old file in a single step.
  if (::rename(tmp.c_str(), percorso.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    ErroreSistema(e, "settings.json non salvato", percorso);
  }
  // Syncing the directory makes the rename itself durable. Failures are ignored because the new
  // content is already in place. A bare "settings.json" has no parent, hence ".".
  fs::path cartella = percorso.has_parent_path() ? percorso.parent_path() : fs::path(".");
  int dfd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace vel
