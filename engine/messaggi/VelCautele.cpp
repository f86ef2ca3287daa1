// What protects the user around a message: the sender warnings above an opened message, the
// forgotten-attachment question before sending, and the unsubscribe offer.
#include "engine/messaggi/VelCautele.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMailDisiscrizione.h"

namespace vel {

VelCautele::VelCautele(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelLetture& letture,
                       IVelSpedizione& spedizione, Opzioni opzioni)
    : nucleo_(nucleo), albero_(albero), letture_(letture), spedizione_(spedizione), opzioni_(std::move(opzioni)) {}

VelCautele::~VelCautele() = default;

std::optional<std::string> VelCautele::AllegatoDimenticato(const VelBozza& bozza) {
  if (!nucleo_.Preferenze()->ControllaAllegati) return std::nullopt;
  if (bozza.FileAllegati && !bozza.FileAllegati->empty()) return std::nullopt;
  if (bozza.AllegatiDaMessaggio && !bozza.AllegatiDaMessaggio->empty()) return std::nullopt;
  return OMailControlli::CitaAllegato(bozza.Testo.value_or(""));
}

bool VelCautele::DaUnMioAccount(std::string_view indirizzo) const {
  const std::string cercato = utf8::MinuscoloInvariante(testo::Trim(indirizzo));
  if (cercato.empty()) return false;
  for (const auto& a : nucleo_.Account())
    if (utf8::MinuscoloInvariante(testo::Trim(a.Indirizzo.value_or(""))) == cercato) return true;
  return false;
}

// What the known senders were built from: the Sent folders, and a digest of the recipients of
// each of their records that has any. `Versione` is the table's version they were last checked at.
struct VelCautele::CacheNoti {
  struct Base {
    std::set<std::string, std::less<>> Inviate;
    std::unordered_map<int32_t, size_t> Destinatari;
    OMailNoti Noti;
    uint64_t Generazione = 0;  // which build this is
  };
  uint64_t Versione = 0;
  std::shared_ptr<const Base> Dati;
  bool Invariati(const OMailTable& tabella) const;
};

namespace {

size_t ImprontaDestinatari(const OMailRecord& r) { return std::hash<std::string>()(r.A.value_or("")); }
bool ConDestinatari(const OMailRecord& r) { return r.A && !r.A->empty(); }

// The domain of an address as the sender wrote it, case kept: the look-alike shows in it.
std::string DominioScritto(std::string_view indirizzo) {
  const size_t at = indirizzo.rfind('@');
  std::string_view d = testo::Trim(at == std::string_view::npos ? indirizzo : indirizzo.substr(at + 1));
  while (!d.empty() && d.back() == '.') d.remove_suffix(1);
  return std::string(d);
}

// Characters named so that look-alikes cannot hide: a letter with its case, a digit as a digit,
// anything else with its code point.
std::string NomeCaratteri(const std::u32string& s) {
  std::vector<std::string> nomi;
  for (char32_t c : s) {
    const std::string t = utf8::DaCodePoint(std::u32string(1, c));
    if (c >= 'A' && c <= 'Z')
      nomi.push_back(
          Testi::F(OTranslate::T("CarattereMaiuscolo", "{0} ({1} maiuscola)"), t, std::string(1, char(c + 32))));
    else if (c >= 'a' && c <= 'z')
      nomi.push_back(
          Testi::F(OTranslate::T("CarattereMinuscolo", "{0} ({1} minuscola)"), t, std::string(1, char(c - 32))));
    else if (c >= '0' && c <= '9') nomi.push_back(Testi::F(OTranslate::T("CarattereCifra", "{0} (cifra)"), t));
    else {
      char u[16];
      std::snprintf(u, sizeof u, "U+%04X", unsigned(c));
      nomi.push_back(t + " (" + u + ")");
    }
  }
  return testo::Unisci(nomi, " ");
}

// Where the written domain departs from the known one, the first three changes.
std::string DoveDiffere(const std::string& scritto, const std::string& noto) {
  std::vector<std::string> parti;
  for (const auto& d : OMailControlli::Differenze(scritto, noto)) {
    if (parti.size() == 3) break;
    if (d.Noto.empty())
      parti.push_back(Testi::F(OTranslate::T("DifferenzaInPiu", "{0} in più"), NomeCaratteri(d.Scritto)));
    else if (d.Scritto.empty())
      parti.push_back(Testi::F(OTranslate::T("DifferenzaMancante", "manca {0}"), NomeCaratteri(d.Noto)));
    else
      parti.push_back(Testi::F(OTranslate::T("DifferenzaAlPosto", "{0} al posto di {1}"), NomeCaratteri(d.Scritto),
                               NomeCaratteri(d.Noto)));
  }
  return testo::Unisci(parti, ", ");
}

}  // namespace

// Whether the records changed since `Versione` leave the known senders as they are: none of
// them entered, left or changed its recipients inside the Sent folders. False when the table no
// longer knows what changed.
bool VelCautele::CacheNoti::Invariati(const OMailTable& tabella) const {
  const Base& base = *Dati;
  auto cambiati = tabella.CambiatiDopo(Versione);
  if (!cambiati) return false;
  std::sort(cambiati->begin(), cambiati->end());
  cambiati->erase(std::unique(cambiati->begin(), cambiati->end()), cambiati->end());
  bool invariati = true;
  std::unordered_set<int32_t> esistenti;
  tabella.ConOgni(*cambiati, [&](const OMailRecord& r) {
    esistenti.insert(r.Id);
    const bool conta = ConDestinatari(r) && base.Inviate.count(r.Cartella) > 0;
    auto it = base.Destinatari.find(r.Id);
    if (it == base.Destinatari.end() ? conta : !conta || it->second != ImprontaDestinatari(r)) invariati = false;
  });
  for (int32_t id : *cambiati)
    if (!esistenti.count(id) && base.Destinatari.count(id)) invariati = false;
  return invariati;
}

// The people written to more than once, from the recipients of the Sent folders: the archive is
// the address book until contacts have one of their own.
std::shared_ptr<const OMailNoti> VelCautele::Noti() {
  auto c = CacheAttuale();
  const OMailNoti* n = &c->Dati->Noti;
  return std::shared_ptr<const OMailNoti>(std::move(c), n);
}

uint64_t VelCautele::BaseAvvisi() {
  if (!nucleo_.Preferenze()->AvvisaMittentiSospetti) return 0;
  return CacheAttuale()->Dati->Generazione;
}

std::shared_ptr<const VelCautele::CacheNoti> VelCautele::CacheAttuale() {
  const OMailTable& tabella = nucleo_.Archivio().Tabella();
  const uint64_t versione = tabella.Versione();
  auto c = cacheNoti_.load();
  if (c && c->Versione == versione) return c;
  // The Sent folders, asked of each folder once and outside the walk.
  std::set<std::string, std::less<>> inviate;
  for (const auto& cartella : tabella.Cartelle())
    if (const auto uso = albero_.UsoEffettivo(cartella); uso && testo::UgualeIgnoraCase(*uso, "\\Sent"))
      inviate.insert(cartella);
  if (c && c->Dati->Inviate == inviate && c->Invariati(tabella)) {
    auto stessi = std::make_shared<const CacheNoti>(CacheNoti{versione, c->Dati});
    cacheNoti_.store(stessi);
    return stessi;
  }
  struct Voce {
    std::string Nome, Indirizzo;
    int32_t Volte = 0;
  };
  auto base = std::make_shared<CacheNoti::Base>();
  std::unordered_map<std::string, Voce> voci;
  std::vector<std::string> ordine;
  auto scegli = [&](const OMailFissi& r) { return inviate.count(r.Cartella) > 0; };
  // A walk a quit cut short gives no version: the cache it makes is never taken for the table's.
  const uint64_t visitata = tabella.PerOgni(
      scegli,
      [&](const OMailRecord& r) {
        if (!ConDestinatari(r)) return;
        base->Destinatari.emplace(r.Id, ImprontaDestinatari(r));
        for (const auto& a : OMailAddress::Elenco(*r.A)) {
          const std::string k = utf8::MinuscoloInvariante(testo::Trim(a.Indirizzo));
          if (k.empty()) continue;
          auto [v, nuova] = voci.try_emplace(k, Voce{a.Nome, a.Indirizzo, 0});
          if (nuova) ordine.push_back(k);
          if (v->second.Nome.empty()) v->second.Nome = a.Nome;
          ++v->second.Volte;
        }
      },
      nucleo_.Archivio().Interruzione());
  for (const auto& k : ordine)
    if (const Voce& v = voci[k]; v.Volte > 1) base->Noti.Aggiungi(v.Nome, v.Indirizzo);
  base->Inviate = std::move(inviate);
  base->Generazione = ++generazioniNoti_;
  // Two threads may build it at once: either result is right.
  auto fatto = std::make_shared<const CacheNoti>(CacheNoti{visitata, std::move(base)});
  cacheNoti_.store(fatto);
  return fatto;
}

std::vector<std::string> VelCautele::AvvisiMittente(const OMailMessage& m) {
  std::vector<std::string> out;
  if (!nucleo_.Preferenze()->AvvisaMittentiSospetti || !m.Da || testo::Trim(m.Da->Indirizzo).empty() ||
      DaUnMioAccount(m.Da->Indirizzo))
    return out;
  const auto noti = Noti();
  const std::string dominio = OMailControlli::Dominio(m.Da->Indirizzo);
  for (const auto& a : OMailControlli::ControllaMittente(m, *noti)) {
    switch (a.Motivo) {
      case OMailSospetto::AutenticazioneFallita:
        out.push_back(Testi::F(OTranslate::T("MittenteNonVerificato",
                                             "Il server che ha ricevuto la mail non ha potuto verificare il mittente "
                                             "({0}): potrebbe non venire davvero da {1}."),
                               a.Dettaglio, dominio));
        break;
      case OMailSospetto::NomeConAltroIndirizzo:
        out.push_back(Testi::F(OTranslate::T("MittenteNomeConIndirizzo",
                                             "Il nome del mittente mostra l'indirizzo {0}, ma la mail viene da {1}."),
                               a.Dettaglio, m.Da->Indirizzo));
        break;
      case OMailSospetto::NomeDiUnContatto:
        out.push_back(Testi::F(OTranslate::T("MittenteNomeDiUnContatto",
                                             "Il nome è quello di un tuo contatto, che però di solito scrive da {0}."),
                               a.Dettaglio));
        break;
      default: {
        const std::string scritto = DominioScritto(m.Da->Indirizzo);
        out.push_back(Testi::F(OTranslate::T("MittenteDominioSimile",
                                             "Il dominio {0} somiglia molto a {1}, che conosci: {2}. Controlla bene "
                                             "prima di rispondere, aprire link o allegati."),
                               scritto, a.Dettaglio, DoveDiffere(scritto, a.Dettaglio)));
        break;
      }
    }
  }
  return out;
}

bool VelCautele::Ingannevole(const OMailAddress& mittente) {
  if (DaUnMioAccount(mittente.Indirizzo)) return false;
  OMailMessage m;
  m.Da = mittente;
  const auto avvisi = OMailControlli::ControllaMittente(m, *Noti());
  return std::any_of(avvisi.begin(), avvisi.end(),
                     [](const OMailAvvisoMittente& a) { return a.Motivo != OMailSospetto::AutenticazioneFallita; });
}

std::optional<VelDisiscrizione> VelCautele::Disiscrizione(const OMailMessage& m) {
  if (!m.Radice) return std::nullopt;
  auto d = OMailDisiscrizione::Da(m.Radice->Intestazioni);
  if (!d) return std::nullopt;
  if (d->UnClic && d->Https) {
    auto u = OUrl::Leggi(*d->Https);
    if (u) return VelDisiscrizione{VelModoDisiscrizione::UnClic, u->Host};
  }
  if (d->Indirizzo) return VelDisiscrizione{VelModoDisiscrizione::Mail, *d->Indirizzo};
  if (d->Https) return VelDisiscrizione{VelModoDisiscrizione::Pagina, *d->Https};
  return std::nullopt;
}

}  // namespace vel
