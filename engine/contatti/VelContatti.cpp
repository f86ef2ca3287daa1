// The contact list ("contatti.json"), its merging rules, and the address-completion list built
// from it and from the archive's mail.
#include "engine/contatti/VelContatti.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelFileElenco.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/messaggi/VelScrittura.h"
#include "mailstore/archive/OTokenizer.h"
#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMailComposer.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {

namespace fs = std::filesystem;

std::string VelContatto::Testo() const { return OMailComposer::IndirizzoLeggibile(OMailAddress(Nome, Email)); }

std::string VelContatto::ToString() const {
  return Nome + " " + Email + " " + std::to_string(Volte) + " " + Ultima.Iso() + " " + Testo();
}

// The list with the folded texts the prefix test compares, folded once per build.
struct VelContatti::RubricaPronta {
  // Piegati[i] is the folded form of Voci[i]; both are filled in the same loop and must stay the
  // same length.
  struct Piegato {
    std::string Email, Nome;
    std::vector<std::string> Parole;
  };
  std::vector<VelContatto> Voci;
  std::vector<Piegato> Piegati;
  std::chrono::system_clock::time_point Ora;
};

namespace {

std::string Chiave(std::string_view indirizzo) { return utf8::MinuscoloInvariante(indirizzo); }

// What an imported book may bring per contact: texts are cut (UTF-16 code units), an address or
// a phone longer than any real one is left out, the lists stop at MassimeVoci.
constexpr size_t kMassimoCampo = 256;
constexpr size_t kMassimaNota = 32768;
constexpr size_t kMassimoIndirizzo = 254;  // bytes, as a mail path allows
constexpr size_t kMassimoTelefono = 64;
constexpr size_t kMassimeVoci = 50;

// Trimmed, with "@", of a real address's length, first of equal addresses kept, at most MassimeVoci.
std::vector<std::string> IndirizziPuliti(const Lista<std::string>& email) {
  std::vector<std::string> out;
  std::unordered_set<std::string> visti;
  for (const auto& e : email.value_or(std::vector<std::string>{})) {
    std::string t(testo::Trim(e));
    if (t.find('@') == std::string::npos || t.size() > kMassimoIndirizzo) continue;
    if (out.size() < kMassimeVoci && visti.insert(Chiave(t)).second) out.push_back(std::move(t));
  }
  return out;
}

void Taglia(StringaN& s, size_t unita) {
  if (s && utf8::LunghezzaUtf16(*s) > unita) *s = std::string(utf8::TagliaUtf16(*s, unita));
}

// The contact within the bounds above; its addresses are cleaned apart.
void Limita(VelContattoRubrica& c) {
  for (StringaN* s : {&c.Nome, &c.Organizzazione, &c.Soprannome, &c.Origine}) Taglia(*s, kMassimoCampo);
  Taglia(c.Note, kMassimaNota);
  if (!c.Telefoni) return;
  // Overlong numbers go before the list is cut, so they do not use up any of the 50 places.
  std::erase_if(*c.Telefoni, [](const std::string& t) { return utf8::LunghezzaUtf16(t) > kMassimoTelefono; });
  if (c.Telefoni->size() > kMassimeVoci) c.Telefoni->resize(kMassimeVoci);
}

bool Vuoto(const StringaN& s) { return !s || s->empty(); }

}  // namespace

VelContatti::VelContatti(VelNucleoPosta& nucleo, VelScrittura& scrittura, VelCautele& cautele, Opzioni opzioni)
    : nucleo_(nucleo), scrittura_(scrittura), cautele_(cautele), opzioni_(opzioni) {}

VelContatti::~VelContatti() = default;

std::string VelContatti::FileContatti() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "contatti.json").string();
}

// Returns the list in memory while the file still has the imprint taken last; otherwise the file
// is read again and, if readable, replaces the list. The reference points into elenco_, so it is
// good only while blocco_ is held.
ListVelContattoRubrica& VelContatti::CaricaContatti() {
  const std::string file = FileContatti();
  if (elenco_ && VelImprontaFile::Di(file) == impronta_) return *elenco_;
  auto letto = LeggiElenco<ListVelContattoRubrica>(file);  // a damaged file is set aside as ".bak"
  if (letto || !elenco_) {
    // With no readable file and nothing in memory the list starts empty. The imprint is taken even
    // then: two imprints of an absent file are equal, so the next call does not try to read it
    // again.
    elenco_ = std::move(letto).value_or(ListVelContattoRubrica{});
    impronta_ = VelImprontaFile::Di(file);
  } else {
    // Damaged or removed while we hold the list: written again from it, nothing lost.
    VelLog::Info("contatti.json riscritto dall'elenco in memoria");
    ScriviContatti();
  }
  return *elenco_;
}

// elenco_ must hold a list here. The imprint is renewed after the write; without that the next
// CaricaContatti would take our own write for an outside change and read the file again.
void VelContatti::ScriviContatti() {
  const std::string file = FileContatti();
  OCartelle::CreaPrivate(fs::path(file).parent_path());
  OAtomicFile::ScriviTesto(file, VelJson::Scrivi(*elenco_), true);
  impronta_ = VelImprontaFile::Di(file);
}

ListVelContattoRubrica VelContatti::Contatti() {
  std::lock_guard g(blocco_);
  return CaricaContatti();
}

// Merges by address: a contact sharing one with a known contact completes it, any other is
// appended. Contacts left without a usable address are skipped and not counted.
std::pair<int32_t, int32_t> VelContatti::AggiungiContatti(const ListVelContattoRubrica& contatti) {
  int32_t aggiunti = 0, aggiornati = 0;
  {
    std::lock_guard g(blocco_);
    auto& elenco = CaricaContatti();
    // Index by position: appending may move the contacts.
    std::unordered_map<std::string, size_t> indice;
    for (size_t i = 0; i < elenco.size(); ++i) {
      // Contacts of a linked book stay out of the index, so nothing is merged into them:
      // SostituisciContattiDi drops them at the next replacement, and the merged data would go
      // with them.
      if (elenco[i].Rubrica) continue;
      // emplace keeps the first contact that holds an address when several do.
      for (const auto& e : elenco[i].Email.value_or(std::vector<std::string>{})) indice.emplace(Chiave(e), i);
    }
    for (VelContattoRubrica nuovo : contatti) {
      Limita(nuovo);
      auto indirizzi = IndirizziPuliti(nuovo.Email);
      if (indirizzi.empty()) continue;
      nuovo.Email = indirizzi;
      std::optional<size_t> trovato;
      for (const auto& e : indirizzi)
        if (auto it = indice.find(Chiave(e)); it != indice.end()) {
          trovato = it->second;
          break;
        }
      if (!trovato) {
        elenco.push_back(std::move(nuovo));
        // Indexed at once, so a later contact of the same batch with one of these addresses merges
        // into this one and counts as updated, not added.
        for (const auto& e : indirizzi) indice[Chiave(e)] = elenco.size() - 1;
        ++aggiunti;
        continue;
      }
      // The reference is valid because nothing is appended to `elenco` before the end of this
      // pass.
      VelContattoRubrica& c = elenco[*trovato];
      bool cambiato = false;
      // Name and organization fill gaps; a value already there is not overwritten by this step.
      if (Vuoto(c.Nome) && !Vuoto(nuovo.Nome)) {
        c.Nome = nuovo.Nome;
        cambiato = true;
      }
      if (Vuoto(c.Organizzazione) && !Vuoto(nuovo.Organizzazione)) {
        c.Organizzazione = nuovo.Organizzazione;
        cambiato = true;
      }
      // A gathered contact that now arrives from a deliberate source becomes a full one and takes
      // its origin and, if given, its name. The change goes one way: a gathered contact never
      // turns a full one back.
      if (c.Raccolto && !nuovo.Raccolto) {
        c.Raccolto = false;
        c.Origine = nuovo.Origine;
        if (!Vuoto(nuovo.Nome)) c.Nome = nuovo.Nome;
        cambiato = true;
      }
      // value_or makes a copy before emplace destroys the old value. Afterwards the list exists
      // even if it was null, so the loop can append to it directly.
      auto& email = c.Email.emplace(c.Email.value_or(std::vector<std::string>{}));
      std::unordered_set<std::string> sue;
      for (const auto& e : email) sue.insert(Chiave(e));
      for (const auto& e : indirizzi)
        if (email.size() < kMassimeVoci && sue.insert(Chiave(e)).second) {
          email.push_back(e);
          // The index follows the address to this contact, so later contacts of the batch carrying
          // it land here too.
          indice[Chiave(e)] = *trovato;
          cambiato = true;
        }
      auto& telefoni = c.Telefoni.emplace(c.Telefoni.value_or(std::vector<std::string>{}));
      // Phones are compared as written: "02 123" and "02123" are two entries.
      for (const auto& t : nuovo.Telefoni.value_or(std::vector<std::string>{}))
        if (telefoni.size() < kMassimeVoci && std::find(telefoni.begin(), telefoni.end(), t) == telefoni.end()) {
          telefoni.push_back(t);
          cambiato = true;
        }
      if (cambiato) ++aggiornati;
    }
    // An import that brings nothing new leaves the file untouched.
    if (aggiunti || aggiornati) ScriviContatti();
  }
  // Called after blocco_ is released, so the two mutexes of this class are never held together and
  // no lock order has to be kept.
  Dimentica();
  return {aggiunti, aggiornati};
}

// Contacts with another book's Id or with none are left alone. An empty `contatti` simply removes
// what this book had brought.
void VelContatti::SostituisciContattiDi(const std::string& idRubrica, ListVelContattoRubrica contatti) {
  {
    std::lock_guard g(blocco_);
    auto& elenco = CaricaContatti();
    std::erase_if(elenco, [&](const VelContattoRubrica& c) { return c.Rubrica == idRubrica; });
    for (auto& c : contatti) {
      c.Rubrica = idRubrica;
      elenco.push_back(std::move(c));
    }
    ScriviContatti();
  }
  Dimentica();
}

// A reader still holding the old list keeps it through its own shared pointer.
void VelContatti::Dimentica() {
  std::lock_guard g(bloccoRubrica_);
  cacheRubrica_.reset();
}

// Builds the completion list from mail and contacts. The long part runs with neither mutex held,
// so two callers may build at the same time; each gets its own result and the last one stored
// stays in the cache.
std::shared_ptr<const VelContatti::RubricaPronta> VelContatti::RubricaAttuale() {
  const auto adesso = nucleo_.Tempo.Adesso();
  {
    std::lock_guard g(bloccoRubrica_);
    // With the default of 600 seconds a list aged 599 is reused and one aged 600 is rebuilt.
    if (cacheRubrica_ && adesso - cacheRubrica_->Ora < opzioni_.DurataRubrica) return cacheRubrica_;
  }
  const auto contatti = Contatti();
  std::unordered_set<std::string> propri, inviate;
  for (const auto& a : nucleo_.Account()) {
    // The user's own addresses are collected so that neither mail nor contacts can put them among
    // the suggestions.
    if (!Vuoto(a.Indirizzo)) propri.insert(Chiave(*a.Indirizzo));
    if (auto s = scrittura_.CartellaSpeciale(a, "\\Sent")) inviate.insert(*s);
  }

  struct Voce {
    std::string Nome, Email;
    int32_t Volte = 0;
    ODataOra Ultima;
    bool SoloRicevuta = true;  // known only as the sender of received mail
  };
  std::vector<Voce> voci;
  std::unordered_map<std::string, size_t> perChiave;
  // Finds or creates the entry for an address, keeping the spelling met first. The reference lasts
  // until the next call, which may grow the vector.
  auto voce = [&](const std::string& indirizzo) -> Voce& {
    auto [it, nuova] = perChiave.emplace(Chiave(indirizzo), voci.size());
    if (nuova) voci.push_back(Voce{"", indirizzo, 0, ODataOra::Minimo()});
    return voci[it->second];
  };
  // `peso` is 1 for the sender of a received message and 2 for a recipient of a sent one. Three
  // messages received from an address, two sent to it and one full contact give 3 + 4 + 3 = 10.
  auto dallaPosta = [&](const OMailAddress& a, int32_t peso, const std::optional<ODataOra>& quando) {
    const std::string& e = a.Indirizzo;
    if (e.size() <= 2 || e.find('@') == std::string::npos) return;
    if (propri.count(Chiave(e))) return;
    if (testo::TrovaIgnoraCase(e, "noreply") != std::string::npos ||
        testo::TrovaIgnoraCase(e, "no-reply") != std::string::npos)
      return;
    Voce& v = voce(e);
    // Mail is visited in Id order, so the last non-empty name replaces earlier ones.
    if (!a.Nome.empty()) v.Nome = a.Nome;
    if (peso > 1) v.SoloRicevuta = false;
    v.Volte += peso;
    if (quando && *quando > v.Ultima) v.Ultima = *quando;
  };

  // Copied out first: the sent headers are read from the files, outside the table's lock.
  struct Mail {
    int32_t Id;
    bool Inviata;
    std::string Da;
    std::optional<ODataOra> Quando;
  };
  std::vector<Mail> mail;
  nucleo_.Archivio().Tabella().PerOgni([&](const OMailRecord& r) {
    std::optional<ODataOra> quando;
    if (r.Data) quando = r.Data->Utc();
    const bool inviata = inviate.count(r.Cartella) > 0;
    // The sender of a sent message is the user, so it is left empty; its recipients are read from
    // the headers later.
    mail.push_back(Mail{r.Id, inviata, inviata ? std::string() : r.Da, quando});
  });
  // In archive order, so that equal entries keep a stable order of first appearance.
  std::sort(mail.begin(), mail.end(), [](const Mail& a, const Mail& b) { return a.Id < b.Id; });
  for (const auto& m : mail) {
    if (!m.Inviata) {
      if (auto a = OMailAddress::Uno(m.Da)) dallaPosta(*a, 1, m.Quando);
      continue;
    }
    std::string testa;
    try {
      testa = nucleo_.Archivio().LeggiIntestazioni(m.Id, 65536);
    } catch (const std::exception&) {
      // A message whose headers cannot be read is passed over, and the list is built from the
      // rest.
      continue;
    }
    const auto h = OMailMessage::AnalizzaIntestazioni(testa);
    for (const auto* elenco : {&h.A, &h.Cc, &h.Ccn})
      for (const auto& a : *elenco) dallaPosta(a, 2, m.Quando);
  }
  for (const auto& c : contatti) {
    // A name in a full contact wins over the one seen in mail; a gathered name serves only where
    // there is none yet.
    const bool nomeProprio = !c.Raccolto && !Vuoto(c.Nome);
    for (const auto& e : c.Email.value_or(std::vector<std::string>{})) {
      if (e.find('@') == std::string::npos || propri.count(Chiave(e))) continue;
      Voce& v = voce(e);
      // Clearing the flag exempts the address from the imitation test below, so that test has to
      // run after this loop. A gathered contact leaves the flag as it was.
      if (!c.Raccolto) v.SoloRicevuta = false;
      v.Volte += c.Raccolto ? 1 : 3;
      if (nomeProprio || v.Nome.empty()) v.Nome = c.Nome.value_or("");
    }
  }
  // A sender imitating someone known is never offered as if it were them.
  std::erase_if(voci, [&](const Voce& v) { return v.SoloRicevuta && cautele_.Ingannevole({v.Nome, v.Email}); });
  // Among entries used equally the most recent comes first, and those without a dated message, at
  // the minimum date, come last. Full ties keep their order of appearance.
  std::stable_sort(voci.begin(), voci.end(), [](const Voce& a, const Voce& b) {
    if (a.Volte != b.Volte) return a.Volte > b.Volte;
    return a.Ultima > b.Ultima;
  });

  auto pronta = std::make_shared<RubricaPronta>();
  // The age counts from the start of the build, so the time spent building is part of it.
  pronta->Ora = adesso;
  pronta->Voci.reserve(voci.size());
  pronta->Piegati.reserve(voci.size());
  for (auto& v : voci) {
    // Folded before the name and address are moved out of `v` further down.
    RubricaPronta::Piegato p{OTokenizer::Normalizza(v.Email), OTokenizer::Normalizza(v.Nome), {}};
    for (auto parola : testo::Dividi(p.Nome, ' '))
      if (!parola.empty()) p.Parole.emplace_back(parola);
    pronta->Piegati.push_back(std::move(p));
    pronta->Voci.push_back(VelContatto{std::move(v.Nome), std::move(v.Email), v.Volte, v.Ultima});
  }
  std::lock_guard g(bloccoRubrica_);
  cacheRubrica_ = pronta;
  return pronta;
}

std::vector<VelContatto> VelContatti::Rubrica() { return RubricaAttuale()->Voci; }

std::vector<VelContatto> VelContatti::Suggerimenti(const std::string& testo, int32_t massimo) {
  const std::string piegato = OTokenizer::Normalizza(testo::Trim(testo));
  std::vector<VelContatto> out;
  // An empty prefix would match every entry, so it returns before any list is built.
  if (piegato.empty() || massimo <= 0) return out;
  const auto rubrica = RubricaAttuale();
  auto inizia = [&](std::string_view s) { return s.substr(0, piegato.size()) == piegato; };
  // Entries are already sorted by use, so stopping at `massimo` gives the most used matches. For
  // the folded name "mario rossi", "rossi" matches by word and "mario ro" by whole name, while
  // "ario" matches neither.
  for (size_t i = 0; i < rubrica->Voci.size() && out.size() < size_t(massimo); ++i) {
    const auto& p = rubrica->Piegati[i];
    if (inizia(p.Email) || inizia(p.Nome) || std::any_of(p.Parole.begin(), p.Parole.end(), inizia))
      out.push_back(rubrica->Voci[i]);
  }
  return out;
}

}  // namespace vel
