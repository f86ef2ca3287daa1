// Message lists of folders, searches over the archive, and the upkeep of the archive and its index.
#include "engine/elenchi/VelElenchiPosta.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include "core/OAnnullamento.h"
#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/Testi.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/elenchi/VelConversazioni.h"
#include "engine/messaggi/VelPosticipate.h"
#include "mailstore/archive/OTokenizer.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// Folders whose lists stay ready in memory (a list of 100,000 rows weighs some tens of MB).
constexpr size_t kElenchiPronti = 4;

// INT64_MIN stands in for a missing date, so undated records sort after every dated one when the
// newest come first, and two undated ones fall back to their ids.
int64_t UtcOMinimo(const OMailRecord& r) { return r.Data ? r.Data->UtcTicks() : INT64_MIN; }

// What a row is made of: a record with the same stamp gives the same row.
uint64_t Impronta(const OMailRecord& r) {
  // The mix depends on order as well as on the values: the same labels in another order give
  // another stamp, which costs a rebuilt row but never a stale one. The arithmetic is unsigned, so
  // overflow simply wraps. std::hash need not agree between runs of the program, so a stamp is
  // good only in memory.
  auto h = [](uint64_t a, uint64_t b) { return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2)); };
  uint64_t x = std::hash<std::string>()(r.Da);
  x = h(x, std::hash<std::string>()(r.Oggetto));
  x = h(x, r.A ? std::hash<std::string>()(*r.A) : 0x5Au);
  x = h(x, uint64_t(UtcOMinimo(r)));
  x = h(x, uint64_t(r.Flag));
  x = h(x, uint64_t(r.ModificaTick));
  for (const auto& e : r.Etichette) x = h(x, std::hash<std::string>()(e));
  return x;
}

// The interface language's words for the search operators (several split by commas), beside the
// Italian ones, which keep their meaning whatever the language.
OMailQuery::Sinonimi OperatoriDellaLingua() {
  // The table is built once per language and kept. It is returned by value while the lock is still
  // held, so a caller's copy is not touched when another thread rebuilds the table after a
  // language change.
  static std::mutex m;
  static std::string lingua = "?";
  static OMailQuery::Sinonimi sinonimi;
  std::lock_guard g(m);
  if (OTranslate::Lingua() == lingua) return sinonimi;
  lingua = OTranslate::Lingua();
  const std::pair<std::string, const char*> parole[] = {
      {OTranslate::T("RicercaOperatoreDa", "da"), "da"},
      {OTranslate::T("RicercaOperatoreA", "a"), "a"},
      {OTranslate::T("RicercaOperatoreOggetto", "oggetto"), "oggetto"},
      {OTranslate::T("RicercaOperatoreTesto", "testo"), "testo"},
      {OTranslate::T("RicercaOperatoreCartella", "cartella"), "cartella"},
      {OTranslate::T("RicercaOperatoreAccount", "account"), "account"},
      {OTranslate::T("RicercaOperatoreDopo", "dopo"), "dopo"},
      {OTranslate::T("RicercaOperatorePrima", "prima"), "prima"},
      {OTranslate::T("RicercaOperatoreNon", "non"), "non"},
      {OTranslate::T("RicercaOperatoreLetto", "letto"), "letto"},
      {OTranslate::T("RicercaOperatoreHa", "ha"), "ha"},
      {OTranslate::T("RicercaOperatoreAllegato", "allegato"), "allegato"},
  };
  // A translated word that is already an Italian operator is skipped below, otherwise it could
  // take over that operator's meaning. If the words given for "da" included "a", that "a" would be
  // left out and would go on meaning "a".
  static const std::string kItaliane[] = {"da",    "a",   "oggetto", "testo", "corpo", "cartella", "account", "dopo",
                                          "prima", "non", "letto",   "letti", "ha",    "allegato", "allegati"};
  sinonimi.clear();
  for (const auto& [elenco, italiana] : parole)
    for (std::string_view pezzo : testo::Dividi(elenco, ',')) {
      // Trimmed and lowered, so "From, Sender" gives "from" and "sender". An empty piece, as left
      // by a trailing comma, is dropped.
      std::string parola = utf8::MinuscoloInvariante(testo::Trim(pezzo));
      if (parola.empty() || std::find(std::begin(kItaliane), std::end(kItaliane), parola) != std::end(kItaliane))
        continue;
      sinonimi.emplace(std::move(parola), italiana);
    }
  return sinonimi;
}

}  // namespace

// Only references are kept, so all five objects have to outlive this one.
VelElenchiPosta::VelElenchiPosta(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelPosticipate& posticipate,
                                 VelConversazioni& conversazioni, VelSincronizzazione& sincronizzazione)
    : nucleo_(nucleo),
      albero_(albero),
      posticipate_(posticipate),
      conversazioni_(conversazioni),
      sincronizzazione_(sincronizzazione) {}

// Negative when a goes before b. With equal dates the higher id goes first, so 0 comes back only
// for the same id.
int VelElenchiPosta::PiuRecentePrima(const OMailRecord& a, const OMailRecord& b) {
  int64_t x = UtcOMinimo(a), y = UtcOMinimo(b);
  if (x != y) return x > y ? -1 : 1;
  return a.Id == b.Id ? 0 : a.Id > b.Id ? -1 : 1;
}

std::vector<RigaMessaggio> VelElenchiPosta::Messaggi(const std::string& chiave) {
  return Messaggi(chiave, std::numeric_limits<size_t>::max(), nullptr).first;
}

// The second value counts the folder's rows before `tiene` and `limite` have their say. With 10
// rows, 2 of them postponed, and a limit of 3, the answer is 3 rows and 8. An empty `tiene`
// accepts every row.
std::pair<std::vector<RigaMessaggio>, size_t> VelElenchiPosta::Messaggi(
    const std::string& chiave, size_t limite, const std::function<bool(const RigaMessaggio&)>& tiene) {
  if (chiave == VelAlberoCartelle::kChiavePosticipate) {
    auto tutte = posticipate_.MessaggiPosticipati();
    const size_t n = tutte.size();
    std::vector<RigaMessaggio> out;
    for (auto& r : tutte)
      if (out.size() < limite && (!tiene || tiene(r))) out.push_back(std::move(r));
    return {std::move(out), n};
  }
  // This and the set of postponed ids are asked for before bloccoElenchi_ is taken, so the tree
  // and the postponed messages are not queried with the lists locked.
  const bool uscita = ElencoInUscita(chiave);
  std::unordered_set<int32_t> posticipate = posticipate_.IdPosticipati();
  std::lock_guard g(bloccoElenchi_);
  // The reference points into elenchi_, where the next call of ElencoDi may move or drop the
  // entry. It must not be used once the lock is released.
  ElencoPronto& e = ElencoDi(chiave, uscita);
  std::vector<RigaMessaggio> out;
  // Room is reserved only when every row may be wanted. With a small limit, reserving for the
  // whole folder would waste memory.
  if (limite >= e.Righe.size()) out.reserve(e.Righe.size());
  size_t visibili = 0;
  for (const auto& p : e.Righe) {
    if (!posticipate.empty() && posticipate.count(p.Riga.Id)) continue;
    ++visibili;
    // Only the rows asked for are copied: a few rows of a large folder cost no copy of the rest.
    if (out.size() < limite && (!tiene || tiene(p.Riga))) out.push_back(p.Riga);
  }
  return {std::move(out), visibili};
}

// Grouping comes after Messaggi has left out a folder's postponed messages, so they take no part
// in the conversations of its rows.
std::vector<RigaMessaggio> VelElenchiPosta::MessaggiPerConversazione(const std::string& chiave) {
  return conversazioni_.PerFilo(Messaggi(chiave));
}

// Tells whether the folder counts as outgoing, which changes how its rows are built. The effective
// use decides if there is one, then the use recorded for the folder's directory; a key with
// neither is treated as incoming.
bool VelElenchiPosta::ElencoInUscita(const std::string& chiave) {
  if (std::optional<std::string> uso = albero_.UsoEffettivo(chiave)) return VelAlberoCartelle::UsoDiUscita(uso);
  if (auto dir = albero_.DirectoryDi(chiave)) return VelAlberoCartelle::UsoDiUscita(albero_.InfoNodo(*dir).Uso);
  return false;
}

// Gives the first rows without building the folder's whole list. Virtual keys go through Messaggi;
// a real folder is answered from a ready list if that is current, else from the table directly.
// Nothing is added to elenchi_ here.
std::vector<RigaMessaggio> VelElenchiPosta::PrimeRighe(const std::string& chiave, size_t quante) {
  if (VelAlberoCartelle::ChiaveVirtuale(chiave)) return Messaggi(chiave, quante, nullptr).first;
  const bool uscita = ElencoInUscita(chiave);
  std::unordered_set<int32_t> posticipate = posticipate_.IdPosticipati();
  auto& tabella = nucleo_.Archivio().Tabella();
  std::vector<RigaMessaggio> out;
  {
    // A list ready and current answers; one being built is not waited for.
    std::unique_lock g(bloccoElenchi_, std::try_to_lock);
    // ElencoDi works with this lock held and may take long on a large folder. Failing to get it
    // just leads to the table below.
    if (g.owns_lock()) {
      auto it = std::find_if(elenchi_.begin(), elenchi_.end(), [&](const auto& e) { return e.first == chiave; });
      // Both checks matter: an older version may miss changes, and rows built for the other
      // direction differ even when the records are the same. The list is not moved to the front,
      // so this look does not count as a use when one has to be dropped.
      if (it != elenchi_.end() && it->second.Versione == tabella.Versione() && it->second.Uscita == uscita) {
        for (const auto& p : it->second.Righe) {
          if (out.size() >= quante) break;
          if (!posticipate.count(p.Riga.Id)) out.push_back(p.Riga);
        }
        return out;
      }
    }
  }
  // The list's order from the table's date order; only the rows shown read their texts.
  const std::vector<int32_t> ids = tabella.UltimiDi(chiave, quante, posticipate);
  out.reserve(ids.size());
  // A record moved away between the two looks is not this folder's row.
  tabella.ConOgni(ids, [&](const OMailRecord& r) {
    if (r.Cartella == chiave) out.push_back(RigaMessaggio::DaRecord(r, uscita));
  });
  return out;
}

// The tie rule does not turn with the direction: ids 7 and 9 with one date come out as 9, 7 both
// ascending and descending.
void VelElenchiPosta::OrdinaVoci(std::vector<VoceElenco>& voci, bool discendente) {
  // As the list's sort by date: the date either way, then the higher id first.
  std::sort(voci.begin(), voci.end(), [discendente](const VoceElenco& a, const VoceElenco& b) {
    if (a.Ticks != b.Ticks) return discendente ? a.Ticks > b.Ticks : a.Ticks < b.Ticks;
    return a.Id > b.Id;
  });
}

// The order of a whole folder from the fixed fields alone: date, id and read flag. Righe then
// supplies the full rows for whichever ids are needed, so the texts of the others are never
// decoded here.
std::vector<VoceElenco> VelElenchiPosta::Ordine(const std::string& chiave, bool discendente) {
  std::unordered_set<int32_t> posticipate = posticipate_.IdPosticipati();
  std::vector<VoceElenco> voci;
  nucleo_.Archivio().Tabella().PerOgniFissi(chiave, [&](const OMailFissi& f) {
    if (!posticipate.empty() && posticipate.count(f.Id)) return;
    // These ticks come from Locale(), unlike the UTC ticks used by the ready lists and the
    // searches. An undated message gets the minimum date, so it is last when descending and first
    // when ascending.
    voci.push_back({(f.Data ? f.Data->Locale() : ODataOra::Minimo()).Ticks, f.Id, Ha(f.Flag, OMailFlags::Letto)});
  });
  OrdinaVoci(voci, discendente);
  return voci;
}

// The answer has one row per id, in the order asked, so the caller can match them by position. For
// {5, 9, 7} with 9 no longer in the folder, the second row carries only the id 9. The ids are
// expected to be distinct, since each row read is moved out once.
std::vector<RigaMessaggio> VelElenchiPosta::Righe(const std::string& chiave, const std::vector<int32_t>& ids) {
  const bool uscita = ElencoInUscita(chiave);
  std::unordered_map<int32_t, RigaMessaggio> lette;
  lette.reserve(ids.size());
  nucleo_.Archivio().Tabella().ConOgni(ids, [&](const OMailRecord& r) {
    if (r.Cartella == chiave) lette.emplace(r.Id, RigaMessaggio::DaRecord(r, uscita));
  });
  std::vector<RigaMessaggio> out(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (auto it = lette.find(ids[i]); it != lette.end()) out[i] = std::move(it->second);
    else out[i].Id = ids[i];
  }
  return out;
}

// Call with bloccoElenchi_ held. Finds or creates the folder's ready list, brings it up to the
// table's current state and returns it. Three ways lead there: the ids changed since the list's
// version, a threaded first build, or a walk over every record that reuses the rows still valid.
// All three fill `tenuta` and `nuove`, which one merge at the end turns into the new list.
VelElenchiPosta::ElencoPronto& VelElenchiPosta::ElencoDi(const std::string& chiave, bool uscita) {
  auto& tabella = nucleo_.Archivio().Tabella();
  // Read before the changes are asked for. A change that slips in meanwhile is reported again next
  // time, when its unchanged stamp makes it cost nothing; reading the version afterwards could
  // skip it for good.
  uint64_t versione = tabella.Versione();
  auto it = std::find_if(elenchi_.begin(), elenchi_.end(), [&](const auto& e) { return e.first == chiave; });
  if (it != elenchi_.end()) {
    std::rotate(elenchi_.begin(), it, it + 1);  // most recently used first
    ElencoPronto& e = elenchi_.front().second;
    if (e.Versione == versione && e.Uscita == uscita) return e;
  } else {
    elenchi_.insert(elenchi_.begin(), {chiave, ElencoPronto{}});
    // The new entry went in at the front and each use rotates to the front, so the last one is the
    // list unused for longest.
    if (elenchi_.size() > kElenchiPronti) elenchi_.pop_back();
  }
  ElencoPronto& e = elenchi_.front().second;
  // The direction shapes every row but is not part of the stamp, so rows built for the other
  // direction cannot be reused and the list starts from nothing.
  if (e.Uscita != uscita) e = ElencoPronto{};
  // Rows of records that did not change stay where they are (already in order); only the others
  // are built again, sorted, and merged in.
  std::vector<char> tenuta(e.Righe.size(), 0);
  std::vector<RigaPronta> nuove;
  // Sorts one record into the right bin. Unknown id: a new row. Same stamp: the old row is kept.
  // Other stamp but same date: the row is replaced in place and kept. Other date: the new row goes
  // to `nuove` and the old one, left unmarked, is dropped by the merge.
  auto considera = [&](const OMailRecord& r) {
    if (r.Cartella != chiave) return;
    uint64_t impronta = Impronta(r);
    auto v = e.Posizione.find(r.Id);
    if (v == e.Posizione.end()) {
      nuove.push_back({RigaMessaggio::DaRecord(r, uscita), impronta, UtcOMinimo(r)});
      return;
    }
    RigaPronta& vecchia = e.Righe[v->second];
    if (vecchia.Impronta != impronta) {
      // A new flag or label leaves the row in its place; a new date moves it.
      RigaPronta nuova{RigaMessaggio::DaRecord(r, uscita), impronta, UtcOMinimo(r)};
      if (nuova.Utc != vecchia.Utc) {
        nuove.push_back(std::move(nuova));
        return;
      }
      vecchia = std::move(nuova);
    }
    tenuta[v->second] = 1;
  };
  // Since the last list the table tells what changed; only a first list, or one that fell too
  // far behind, walks every record.
  std::optional<std::vector<int32_t>> cambiati;
  // UINT64_MAX marks a list that was never filled and so has no version to start from. An empty
  // answer from CambiatiDopo leads to one of the full walks below.
  if (e.Versione != UINT64_MAX) cambiati = tabella.CambiatiDopo(e.Versione);
  if (cambiati) {
    // Here all rows count as kept until an id is named as changed; in a full walk it is the
    // reverse, and a row stays only if its record is met again.
    std::fill(tenuta.begin(), tenuta.end(), 1);
    std::unordered_set<int32_t> visti;
    for (int32_t id : *cambiati) {
      // An id listed twice must be handled once, else a new message would be put into `nuove`
      // twice and show as two rows.
      if (!visti.insert(id).second) continue;
      // Unmarked before the record is looked up, so a message that was deleted or moved to another
      // folder loses its row even though `considera` never marks it again.
      if (auto v = e.Posizione.find(id); v != e.Posizione.end()) tenuta[v->second] = 0;
      if (auto r = tabella.Trova(id)) considera(*r);
    }
  } else if (e.Posizione.empty()) {
    // A folder's first list: the records are read in turn, their rows (parsing the addresses,
    // most of the time of a large folder) built on several threads a batch at a time.
    constexpr size_t kLotto = 8192, kPasso = 256;
    const size_t fili = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<OMailRecord> lotto;
    auto costruisci = [&] {
      const size_t base = nuove.size();
      // The places are made before the threads start. Each thread then writes only to its own
      // elements and nothing reallocates under the others, so no lock is needed.
      nuove.resize(base + lotto.size());
      std::atomic<size_t> prossimo{0};
      VelFili::Parallelo(fili, [&] {
        // Each thread takes the next 256 records until none are left. A batch of 600 is handed out
        // from 0, 256 and 512, the last piece ending at 599.
        for (size_t da; (da = prossimo.fetch_add(kPasso)) < lotto.size();)
          for (size_t i = da; i < std::min(lotto.size(), da + kPasso); ++i)
            nuove[base + i] = {RigaMessaggio::DaRecord(lotto[i], uscita), Impronta(lotto[i]), UtcOMinimo(lotto[i])};
      });
      lotto.clear();
    };
    // The version returned by the walk replaces the one read at the start, as it belongs to the
    // records actually seen. Records are copied into `lotto` because they are worked on after
    // their callback has returned; at 8192 the batch is built and emptied, which bounds the copies
    // held.
    versione = tabella.PerOgni([&](const OMailRecord& r) {
      if (r.Cartella != chiave) return;
      lotto.push_back(r);
      if (lotto.size() == kLotto) costruisci();
    });
    if (!lotto.empty()) costruisci();
  } else {
    versione = tabella.PerOgni(considera);
  }
  // Newest first; equal dates in the table's order (by id).
  auto prima = [](const RigaPronta& a, const RigaPronta& b) {
    return a.Utc != b.Utc ? a.Utc > b.Utc : a.Riga.Id < b.Riga.Id;
  };
  // When every row is kept and none is new, the merge is skipped: changed flags and labels have
  // already been written in place.
  bool tutteTenute = std::all_of(tenuta.begin(), tenuta.end(), [](char t) { return t != 0; });
  if (!nuove.empty() || !tutteTenute) {
    // Only the few new rows are sorted, then merged into the kept ones, which are already in
    // order. Kept dates 9, 5, 2 and a new 7 give 9, 7, 5, 2 in a single pass.
    std::sort(nuove.begin(), nuove.end(), prima);
    std::vector<RigaPronta> righe;
    righe.reserve(e.Righe.size() + nuove.size());
    auto n = nuove.begin();
    for (size_t i = 0; i < e.Righe.size(); ++i) {
      if (!tenuta[i]) continue;
      while (n != nuove.end() && prima(*n, e.Righe[i])) righe.push_back(std::move(*n++));
      righe.push_back(std::move(e.Righe[i]));
    }
    for (; n != nuove.end(); ++n) righe.push_back(std::move(*n));
    e.Righe = std::move(righe);
    // Insertions and removals shift the rows after them, so every position is worked out again.
    // Old indexes would make the next update replace or drop the wrong row.
    e.Posizione.clear();
    e.Posizione.reserve(e.Righe.size());
    for (size_t i = 0; i < e.Righe.size(); ++i) e.Posizione.emplace(e.Righe[i].Riga.Id, i);
  }
  e.Versione = versione;
  e.Uscita = uscita;
  return e;
}

// Returns all matches, but only the first `ordinate` are sure to be in order, newest first. With
// 5000 matches and 50 asked, the newest 50 are sorted and the rest follow in no set order; 0 skips
// the sorting, which is enough for counting.
std::vector<VelElenchiPosta::Trovata> VelElenchiPosta::TrovateOrdinate(const OMailQuery& q, std::stop_token token,
                                                                       size_t ordinate) {
  auto& tabella = nucleo_.Archivio().Tabella();
  // The archive applies the query's filters itself.
  std::vector<int32_t> ids = nucleo_.Archivio().Cerca(q, kMassimoRicerca, nullptr, token);
  // Postponed messages are taken out here, before anything is counted, so rows and totals in every
  // search agree on leaving them out.
  std::unordered_set<int32_t> posticipate = posticipate_.IdPosticipati();
  if (!posticipate.empty()) std::erase_if(ids, [&](int32_t id) { return posticipate.count(id) > 0; });
  // Only what ordering and counting need: the records themselves are copied for the rows shown.
  std::vector<Trovata> out;
  out.reserve(ids.size());
  // The fixed fields hold all of it; a whole record would decode its texts too.
  for (int32_t id : ids)
    tabella.ConFissi(id, [&](const OMailFissi& r) {
      out.push_back({r.Data ? r.Data->UtcTicks() : INT64_MIN, r.Id, Ha(r.Flag, OMailFlags::Letto)});
    });
  auto prima = [](const Trovata& a, const Trovata& b) { return a.Utc != b.Utc ? a.Utc > b.Utc : a.Id > b.Id; };
  if (ordinate >= out.size()) std::sort(out.begin(), out.end(), prima);
  else if (ordinate > 0) std::partial_sort(out.begin(), out.begin() + ptrdiff_t(ordinate), out.end(), prima);
  return out;
}

std::vector<OMailRecord> VelElenchiPosta::Trovate(const OMailQuery& q, std::stop_token token) {
  return Record(TrovateOrdinate(q, token, std::numeric_limits<size_t>::max()), std::numeric_limits<size_t>::max());
}

// Copies whole records, for at most the first `quante` matches. They come out in the order in
// which ConOgni visits the ids, and Cerca shows its rows in that same order.
std::vector<OMailRecord> VelElenchiPosta::Record(const std::vector<Trovata>& trovate, size_t quante) {
  std::vector<int32_t> ids;
  ids.reserve(std::min(trovate.size(), quante));
  for (size_t i = 0; i < trovate.size() && i < quante; ++i) ids.push_back(trovate[i].Id);
  std::vector<OMailRecord> out;
  out.reserve(ids.size());
  nucleo_.Archivio().Tabella().ConOgni(ids, [&](const OMailRecord& r) { out.push_back(r); });
  return out;
}

VelEsitoRicerca VelElenchiPosta::Cerca(std::string_view testo, int32_t massimo, std::stop_token token) {
  auto inizio = std::chrono::steady_clock::now();
  OMailQuery q = OMailQuery::Analizza(testo, OperatoriDellaLingua());
  VelEsitoRicerca e;
  // A warning does not stop the search: the first one is reported in Errore and whatever was
  // understood of the query still runs.
  if (!q.Avvisi.empty()) e.Errore = q.Avvisi.front();
  if (q.Vuota()) {
    e.Completa = true;
    return e;
  }
  // A negative maximum counts as 0: no rows, but the matches are still counted.
  const size_t n = size_t(std::max(massimo, 0));
  if (!q.Frasi.empty() && !q.Gruppi.empty() && n > 0) {
    // Only the newest candidates are checked, in date order, until enough hold it (the words'
    // places a range of ids at a time from the newest down, else the message's words). How many hold it in all is left
    // to ContaRicerca.
    OMailQuery parole = q;
    // Without its phrases the query finds every message with the right words and filters, a set
    // that holds all the true matches. The phrases are then checked one message at a time in the
    // loop.
    parole.Frasi.clear();
    // All candidates are sorted, not just n, because nobody knows beforehand how many will fail
    // the phrase check.
    auto candidate = TrovateOrdinate(parole, token, std::numeric_limits<size_t>::max());
    std::vector<Trovata> tenute;
    auto verifica = nucleo_.Archivio().VerificaFrasi(q.Frasi, false);
    // Kept outside the loop because its final value decides Completa. With 40 candidates and n =
    // 10, a tenth match at index 14 leaves i at 15, so the search is not complete; it is when i
    // reaches 40.
    size_t i = 0;
    for (; i < candidate.size() && tenute.size() < n; ++i) {
      if (i % 256 == 0) LanciaSeAnnullato(token);
      // The answer has three cases: yes, no, or empty when the places cannot decide, and only then
      // is the message checked through ContieneFrasi.
      const auto r = verifica.Contiene(candidate[i].Id);
      if (r ? *r : nucleo_.Archivio().ContieneFrasi(candidate[i].Id, q.Frasi)) tenute.push_back(candidate[i]);
    }
    for (const auto& r : Record(tenute, n)) e.Righe.push_back(RigaMessaggio::DaRecord(r));
    // Not all checked: Trovati is only those found, no more than the rows (ContaRicerca counts).
    e.Completa = i == candidate.size();
    e.Trovati = int32_t(tenute.size());
    e.Millisecondi = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inizio).count();
    return e;
  }
  auto trovate = TrovateOrdinate(q, token, n);
  auto record = Record(trovate, n);
  e.Righe.reserve(record.size());
  for (const auto& r : record) e.Righe.push_back(RigaMessaggio::DaRecord(r));
  // On this path Trovati counts every match found, not only the rows. With a maximum of 100 and
  // 250 matches there are 100 rows, Trovati is 250 and Completa is false.
  e.Trovati = int32_t(trovate.size());
  e.Completa = size_t(std::max(massimo, 0)) >= trovate.size();
  e.Millisecondi = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inizio).count();
  return e;
}

// Returns the total and, within it, the unread. The query keeps its phrases, so this may take
// longer than Cerca, which stops once it has enough rows.
std::pair<int32_t, int32_t> VelElenchiPosta::ContaRicerca(std::string_view testo, std::stop_token token) {
  OMailQuery q = OMailQuery::Analizza(testo, OperatoriDellaLingua());
  if (q.Vuota()) return {0, 0};
  auto trovate = TrovateOrdinate(q, token, 0);
  int32_t nonLette = int32_t(std::count_if(trovate.begin(), trovate.end(), [](const Trovata& t) { return !t.Letto; }));
  return {int32_t(trovate.size()), nonLette};
}

// Builds a parent node with one child per saved search. Each child's numbers come from a full
// count, so the cost grows with the searches; the token is checked before each one.
std::optional<VelCartellaVista> VelElenchiPosta::NodoRicerche(const std::vector<VelRicercaSalvata>& ricerche,
                                                              std::stop_token token) {
  if (ricerche.empty()) return std::nullopt;
  VelCartellaVista n;
  n.Nome = n.Percorso = OTranslate::T("RicercheSalvate", "Ricerche salvate");
  n.Chiave = std::string(VelAlberoCartelle::kChiaveRicerche);
  n.Radice = true;
  for (const auto& r : ricerche) {
    LanciaSeAnnullato(token);
    VelCartellaVista f;
    f.Nome = f.Percorso = r.Nome.value_or("");
    // The key is made from the name, so two searches of the same name share one key.
    f.Chiave = std::string(VelAlberoCartelle::kPrefissoRicerca) + f.Nome;
    f.Ricerca = r.Testo.value_or("");
    std::tie(f.Totale, f.NonLette) = ContaRicerca(f.Ricerca, token);
    n.Figli.push_back(std::move(f));
  }
  return n;
}

std::vector<VelCartellaVista> VelElenchiPosta::CartelleERicerche(const std::vector<VelRicercaSalvata>& ricerche,
                                                                 std::stop_token token) {
  auto out = albero_.Cartelle();
  // With no folders at all, neither the saved searches nor the postponed messages are added.
  if (out.empty()) return out;
  if (auto n = NodoRicerche(ricerche, token)) out.push_back(std::move(*n));
  if (int32_t quante = posticipate_.QuantePosticipate(); quante > 0) {
    VelCartellaVista n;
    n.Nome = n.Percorso = OTranslate::T("Posticipate", "Posticipate");
    n.Chiave = std::string(VelAlberoCartelle::kChiavePosticipate);
    n.Totale = quante;
    out.push_back(std::move(n));
  }
  return out;
}

ORiconciliazione VelElenchiPosta::Riconcilia() {
  ORiconciliazione r = nucleo_.Archivio().Riconcilia();
  // Listeners are told only when something changed, which spares them reloading after a
  // reconciliation that found nothing.
  if (r.Totale() > 0) {
    VelLog::Info("archivio riconciliato: " + r.ToString());
    nucleo_.PostaCambiata.Solleva();
  }
  return r;
}

// Sets up two things: a log line for reconciliations that take more than 200 ms, and the watch for
// changes made to the archive from outside, which raises PostaCambiata. The watch's callback uses
// this object, so the object must live as long as the watch runs.
void VelElenchiPosta::AvviaOsservazione() {
  riconciliata_ = nucleo_.Archivio().Riconciliata.Iscrivi([](const ORiconciliazione& r) {
    if (r.Millisecondi <= 200) return;
    VelLog::Info("archivio riconciliato in " + std::to_string(r.Millisecondi) + " ms (elenco del disco " +
                 std::to_string(r.MillisecondiElenco) + " ms, archivio bloccato " +
                 std::to_string(r.MillisecondiBlocco) + " ms, " + std::to_string(r.File) + " file): " + r.ToString());
  });
  nucleo_.Archivio().AvviaOsservazione(
      [this](const ORiconciliazione& r) {
        VelLog::Info("modifiche esterne all'archivio: " + r.ToString());
        nucleo_.PostaCambiata.Solleva();
      },
      500);
}

bool VelElenchiPosta::CompletaDestinatari(std::stop_token token) {
  int32_t n = nucleo_.Archivio().CompletaDestinatari(token);
  if (n <= 0) return false;
  VelLog::Info("destinatari completati nell'archivio: " + std::to_string(n) + " mail");
  return true;
}

// Adds up the regular files below the directory, in bytes. Errors are not reported: a directory
// that cannot be opened gives 0, and a walk that breaks off gives the sum so far.
int64_t VelElenchiPosta::DimensioneCartella(const std::string& directory) {
  int64_t n = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(directory, ec), fine;
  // increment(ec) is used because the plain ++ would throw on an error.
  for (; !ec && it != fine; it.increment(ec)) {
    // A separate code for each file: one whose size cannot be read is left out of the sum without
    // ending the walk.
    std::error_code e2;
    if (it->is_regular_file(e2)) {
      auto s = it->file_size(e2);
      if (!e2) n += int64_t(s);
    }
  }
  return n;
}

VelElenchiPosta::StatisticheIndice_t VelElenchiPosta::StatisticheIndice() {
  auto& archivio = nucleo_.Archivio();
  return {archivio.Tabella().Conteggio(), archivio.Indice().Conteggio(),
          DimensioneCartella(archivio.Indice().Cartella())};
}

// Returns how many deleted messages were removed from the index. The cheap question comes first,
// so the folder is measured only when there is work to do.
int32_t VelElenchiPosta::CompattaIndiceSeServe() {
  auto& indice = nucleo_.Archivio().Indice();
  if (!indice.DaCompattare()) return 0;
  auto mb = [](int64_t b) { return formato::Numero(OCultura::Invariante(), double(b) / (1024.0 * 1024.0), "0.0"); };
  // Measured before compacting, since the old size cannot be had afterwards.
  int64_t prima = DimensioneCartella(indice.Cartella());
  auto inizio = std::chrono::steady_clock::now();
  int32_t tolte = indice.CompattaSeServe();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inizio).count();
  if (tolte == 0) return 0;
  VelLog::Info("indice compattato: " + std::to_string(tolte) + " mail eliminate tolte, " + mb(prima) + " MB -> " +
               mb(DimensioneCartella(indice.Cartella())) + " MB in " +
               formato::Numero(OCultura::Invariante(), ms, "0") + " ms");
  return tolte;
}

void VelElenchiPosta::ImpostaParoleVuote(const std::string& escluse, const std::string& incluse) {
  OTokenizer::ImpostaVuote({escluse}, {incluse});
}

// A run can be stopped in two ways: by the caller's token or by FermaAllineamento. Both end at the
// run's own stop source, and the catch below tells them apart.
int32_t VelElenchiPosta::AllineaIndice(std::stop_token token) {
  auto sorgente = std::make_shared<std::stop_source>();
  // Passes the caller's stop on to the run's source. If the token is already stopped, this happens
  // at once, within this line.
  std::stop_callback inoltra(token, [sorgente] { sorgente->request_stop(); });
  {
    std::lock_guard g(bloccoAllineamento_);
    allineamentoIndice_ = sorgente;
  }
  // Runs on every way out, exceptions included: forgets the stop source and clears the progress
  // shown. The lock is released before Solleva, so a listener that calls FermaAllineamento does
  // not block on it.
  struct Fine {
    VelElenchiPosta* p;
    ~Fine() {
      {
        std::lock_guard g(p->bloccoAllineamento_);
        p->allineamentoIndice_.reset();
      }
      p->nucleo_.Avanzamento.Solleva(std::nullopt);
    }
  } fine{this};
  try {
    int32_t n = nucleo_.Archivio().AllineaIndice(
        [this](int32_t fatti, int32_t totale) {
          std::string t =
              Testi::F(OTranslate::T("Indicizzazione", "Indicizzazione per la ricerca: {0}/{1}"), fatti, totale);
          VelLog::Info(t);
          nucleo_.Stato.Solleva(t);
          nucleo_.Avanzamento.Solleva(
              VelAvanzamento{OTranslate::T("IndiceDiRicerca", "Indice di ricerca"), fatti, totale});
        },
        sorgente->get_token());
    if (n > 0)
      nucleo_.Notifica(OTranslate::P("RicercaPronta", nucleo_.Archivio().Indice().Conteggio(),
                                     "Ricerca pronta: {0:N0} messaggio indicizzato",
                                     "Ricerca pronta: {0:N0} messaggi indicizzati"));
    return n;
  } catch (const OperazioneAnnullata&) {
    // A stop from the caller is passed on as the exception. Any other came through
    // FermaAllineamento: the work done is saved, the user is told and 0 is returned, so 0 means
    // either nothing to index or an interrupted run.
    if (token.stop_requested()) throw;
    nucleo_.Archivio().Indice().SalvaSeServe();
    nucleo_.Notifica(Testi::IndicizzazioneInterrotta());
    return 0;
  }
}

int32_t VelElenchiPosta::RicostruisciIndice(std::stop_token token) {
  int32_t n = 0;
  // Synchronisation stays suspended until this object goes at the end of the method, also when an
  // exception leaves it.
  auto sospensione = sincronizzazione_.Sospendi();
  auto& indice = nucleo_.Archivio().Indice();
  // The index has to be emptied first, so that the alignment finds every message to be added
  // again. If the caller's token stops it, the exception skips Compatta and the index stays partly
  // filled; after FermaAllineamento, Compatta still runs and 0 is returned.
  indice.Svuota();
  n = AllineaIndice(token);
  indice.Compatta();
  return n;
}

void VelElenchiPosta::FermaAllineamento() {
  // The shared pointer is copied under the lock and used outside it. request_stop runs registered
  // callbacks in this thread, and the copy keeps the source alive even if the run ends meanwhile.
  // With no run in progress nothing happens.
  std::shared_ptr<std::stop_source> a;
  {
    std::lock_guard g(bloccoAllineamento_);
    a = allineamentoIndice_;
  }
  if (a) a->request_stop();
}

}  // namespace vel
