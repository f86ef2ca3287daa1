#include "mailstore/archive/OMailIndex.h"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <map>
#include <utility>

#include "core/OAnnullamento.h"
#include "core/OAppendLog.h"
#include "core/OAtomicFile.h"
#include "core/OFile.h"
#include "core/OUtf8.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OTokenizer.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

template <typename T>
void Put(std::string& s, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  s.append(b, sizeof(T));
}

// Sorts (key << 32 | id) pairs by key, keeping the order of ids within a key: two counting passes
// over 16 bits each, far quicker than a comparison sort for the tens of thousands of pairs a batch
// of messages brings.
void OrdinaPerChiave(std::vector<uint64_t>& v) {
  std::vector<uint64_t> tmp(v.size());
  std::vector<uint32_t> conta(65536);
  for (int spost : {32, 48}) {
    std::fill(conta.begin(), conta.end(), 0);
    for (uint64_t x : v) ++conta[(x >> spost) & 0xFFFF];
    uint32_t somma = 0;
    for (auto& c : conta) somma += std::exchange(c, somma);
    for (uint64_t x : v) tmp[conta[(x >> spost) & 0xFFFF]++] = x;
    v.swap(tmp);
  }
}

// Header "OLID" and version 1; each frame's payload is at least its type and id.
const OFormatoLog kFormato{OFormatoLog::Cornice::Controllata, std::string("OLID\x01\x00\x00\x00", 8), 0, 5};

void AccodaFotogramma(std::string& out, uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi) {
  kFormato.Incornicia(out, OMailIndex::Payload(tipo, id, chiavi));
}

// Reader over snapshot bytes that refuses to run past the end.
struct Lettore {
  const uint8_t* p;
  size_t n;
  size_t i = 0;
  template <typename T>
  T Get() {
    if (n - i < sizeof(T)) throw OArchivioException("fotografia troncata");
    T v;
    std::memcpy(&v, p + i, sizeof(T));
    i += sizeof(T);
    return v;
  }
};

constexpr size_t kMaxCorpo = 262144;

// Snapshots still being written after their index was closed, by snapshot path: an index opened
// on the same folder waits for its predecessor's, so that no late rename lands a snapshot of an
// older log over a newer one. Never destroyed: a write may outlive every static.
std::mutex& ScrittureM() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, VelTask<void>>& Scritture() {
  static auto* s = new std::map<std::string, VelTask<void>>;
  return *s;
}

void AttendiScrittura(const std::string& foto) {
  VelTask<void> t;
  {
    std::lock_guard g(ScrittureM());
    auto it = Scritture().find(foto);
    if (it == Scritture().end()) return;
    t = it->second;
  }
  t.Attendi();
  std::lock_guard g(ScrittureM());
  auto it = Scritture().find(foto);
  if (it != Scritture().end() && it->second.Finito()) Scritture().erase(it);
}

// A close waits this long for its snapshot; a longer write goes on alone.
constexpr auto kAttesaChiusura = std::chrono::milliseconds(250);

}  // namespace

void OMailIndex::Stato::Vivo(int32_t id, int64_t pos) {
  vivi[id] = pos;
  const size_t i = size_t(uint32_t(id)) >> 6;
  if (i >= bitVivi.size()) bitVivi.resize(std::max(i + 1, bitVivi.size() * 2));
  bitVivi[i] |= uint64_t(1) << (uint32_t(id) & 63);
}

void OMailIndex::Stato::Morto(int32_t id) {
  vivi.erase(id);
  const size_t i = size_t(uint32_t(id)) >> 6;
  if (i < bitVivi.size()) bitVivi[i] &= ~(uint64_t(1) << (uint32_t(id) & 63));
}

std::string OMailIndex::Payload(uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi) {
  std::string p;
  p.reserve(10 + chiavi.size() * 2);
  p += char(tipo);
  Put<int32_t>(p, id);
  OPostings::ScriviVarint(p, uint32_t(chiavi.size()));
  uint32_t prec = 0;
  for (uint32_t k : chiavi) {
    OPostings::ScriviVarint(p, k - prec);
    prec = k;
  }
  return p;
}

std::optional<std::vector<uint32_t>> OMailIndex::ChiaviDaPayload(const uint8_t* p, size_t n) {
  if (n < 5) return std::nullopt;
  try {
    size_t pos = 5;
    uint32_t cnt = OPostings::LeggiVarint(p, n, pos);
    if (cnt > n - pos) return std::nullopt;
    std::vector<uint32_t> k;
    k.reserve(cnt);
    uint64_t somma = 0;
    for (uint32_t i = 0; i < cnt; ++i) {
      somma += OPostings::LeggiVarint(p, n, pos);
      if (somma > 0xFFFFFFFFull || (i > 0 && uint32_t(somma) <= k.back())) return std::nullopt;
      k.push_back(uint32_t(somma));
    }
    return k;
  } catch (const OArchivioException&) {
    return std::nullopt;
  }
}

OMailIndex::OMailIndex(std::string cartella) : cartella_(std::move(cartella)) {
  fs::create_directories(cartella_);
  pLog_ = cartella_ + "/diretto.log";
  pFoto_ = cartella_ + "/inverso.dat";
  pNuovo_ = cartella_ + "/diretto.nuovo";
  AttendiScrittura(pFoto_);
  // What a write cut short by a kill left beside the snapshot.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cartella_, ec)) {
    const std::string nome = e.path().filename().string();
    if (nome.starts_with("inverso.dat") && OAtomicFile::ETemporaneo(nome)) fs::remove(e.path(), ec);
  }
  termini_ = std::make_unique<OTermDict>(cartella_ + "/termini.log");
  ApriLog();
  int64_t da = CaricaFotografia();
  Rileggi(da);
  if (da > 8 && da == log_->Lunghezza()) {
    fotoLog_ = da;  // the snapshot read covers the whole log
    fotoModifiche_ = modifiche_;
  }
  // Keys naming terms the dictionary no longer has (its tail was lost while the log kept
  // frames that use them) would make searches find wrong messages: start again from empty and
  // let the store's alignment add every message.
  uint32_t massimo = 0;
  bool alcuno = false;
  for (const auto& [k, e] : s_.inverso) {
    massimo = std::max(massimo, OIndexKey::Termine(k));
    alcuno = true;
  }
  if (alcuno && massimo >= termini_->Conteggio()) {
    VelLog::Errore("indice: il dizionario dei termini ha perso voci, indice svuotato");
    Svuota();
  }
}

OMailIndex::~OMailIndex() {
  try {
    Dispose();
  } catch (...) {
  }
}

void OMailIndex::ApriLog() {
  if (!OAppendLog::Riconosciuto(pLog_, kFormato)) {
    // Not our log: everything in it can be rebuilt, so the index starts from empty.
    VelLog::Errore("diretto.log non riconosciuto, indice ricominciato");
    fs::remove(pLog_);
  }
  log_ = std::make_unique<OAppendLog>(pLog_, kFormato);
}

int32_t OMailIndex::Conteggio() const {
  std::shared_lock g(rw_);
  return int32_t(s_.vivi.size());
}

std::vector<int32_t> OMailIndex::Id() const {
  std::shared_lock g(rw_);
  std::vector<int32_t> v;
  v.reserve(s_.vivi.size());
  for (const auto& [id, pos] : s_.vivi) v.push_back(id);
  return v;
}

std::vector<uint32_t> OMailIndex::Vettore(const OMessaggioArchivio& m) {
  // A message repeats most of its words: each distinct word is looked up in the shared dictionary
  // once, all of a field's new words under one lock, in the order they first occur (so term ids
  // come out as if every word had been looked up in turn). The distinct words are found with a
  // small open-addressing table of their own.
  struct Voce {
    std::string parola;
    size_t h;
    uint32_t termine;
    int campo;
  };
  std::vector<Voce> voci;
  voci.reserve(512);
  std::vector<uint32_t> posti(1024);  // index into voci + 1, 0 when free
  std::vector<uint32_t> daCercare, nelCampo, trovati;
  std::vector<const std::string*> termini;
  std::vector<uint32_t> chiavi;
  int campo = 0;
  auto parola = [&](std::string&& w) {
    size_t h = std::hash<std::string_view>{}(w);
    size_t maschera = posti.size() - 1, i = h & maschera;
    for (; posti[i] != 0; i = (i + 1) & maschera) {
      Voce& v = voci[posti[i] - 1];
      if (v.h == h && v.parola == w) {
        if (v.campo != campo) {
          v.campo = campo;
          nelCampo.push_back(posti[i] - 1);
        }
        return;
      }
    }
    uint32_t k = uint32_t(voci.size());
    voci.push_back({std::move(w), h, 0, campo});
    posti[i] = k + 1;
    daCercare.push_back(k);
    nelCampo.push_back(k);
    if (voci.size() * 2 > posti.size()) {
      posti.assign(posti.size() * 2, 0);
      maschera = posti.size() - 1;
      for (uint32_t j = 0; j < voci.size(); ++j) {
        size_t q = voci[j].h & maschera;
        while (posti[q] != 0) q = (q + 1) & maschera;
        posti[q] = j + 1;
      }
    }
  };
  std::vector<std::string> indirizzo;
  auto indirizzi = [&](const OIndirizzoArchivio& a) {
    indirizzo.clear();
    OTokenizer::Indirizzo(a.Nome, a.Indirizzo, indirizzo);
    for (auto& w : indirizzo) parola(std::move(w));
  };
  auto chiudi = [&](OMailField f) {
    if (!daCercare.empty()) {
      termini.clear();
      for (uint32_t k : daCercare) termini.push_back(&voci[k].parola);
      termini_->Ottieni(termini, trovati);
      for (size_t i = 0; i < daCercare.size(); ++i) voci[daCercare[i]].termine = trovati[i];
      daCercare.clear();
    }
    for (uint32_t k : nelCampo) chiavi.push_back(OIndexKey::Make(voci[k].termine, f));
    nelCampo.clear();
    ++campo;
  };
  if (m.Da) indirizzi(*m.Da);
  chiudi(OMailField::Mittente);
  for (const auto* l : {&m.A, &m.Cc, &m.Ccn})
    for (const auto& a : *l) indirizzi(a);
  chiudi(OMailField::Destinatari);
  OTokenizer::ParoleCon(m.Oggetto, parola, true, 2);
  chiudi(OMailField::Oggetto);
  OTokenizer::ParoleCon(utf8::TagliaUtf16(m.TestoPerIndice, kMaxCorpo), parola, true, 2);
  for (const auto& n : m.NomiAllegati) OTokenizer::ParoleCon(n, parola, true, 2);
  if (m.HaAllegati()) parola(std::string("allegato"));
  chiudi(OMailField::Corpo);
  std::sort(chiavi.begin(), chiavi.end());
  chiavi.erase(std::unique(chiavi.begin(), chiavi.end()), chiavi.end());
  return chiavi;
}

int64_t OMailIndex::ScriviFotogramma(uint8_t tipo, int32_t id, const std::vector<uint32_t>& chiavi, bool) {
  if (!log_->Aperto()) throw OArchivioException("indice chiuso");
  std::string f;
  AccodaFotogramma(f, tipo, id, chiavi);
  return log_->AccodaIncorniciati(f);
}

std::vector<uint32_t> OMailIndex::LeggiVettore(int64_t pos) const {
  auto pl = log_->LeggiA(pos);
  if (!pl) {
    VelLog::Errore("diretto.log: nessun fotogramma sano a " + std::to_string(pos));
    return {};
  }
  auto k = ChiaviDaPayload(reinterpret_cast<const uint8_t*>(pl->data()), pl->size());
  return k ? std::move(*k) : std::vector<uint32_t>{};
}

void OMailIndex::Applica(int32_t id, const std::vector<uint32_t>& chiavi, int64_t pos) {
  for (uint32_t k : chiavi) s_.inverso[k].Aggiungi(id);
  s_.Vivo(id, pos);
}

void OMailIndex::TogliDaElenchi(int32_t id, const std::vector<uint32_t>& chiavi) {
  for (uint32_t k : chiavi) {
    auto it = s_.inverso.find(k);
    if (it != s_.inverso.end()) it->second.Rimuovi(id);
  }
}

void OMailIndex::Aggiungi(int32_t id, const std::vector<uint32_t>& chiavi) {
  if (id <= 0) throw OArchivioException("id non crescenti");
  std::unique_lock g(rw_);
  int64_t vecchia = -1;
  if (auto it = s_.vivi.find(id); it != s_.vivi.end()) vecchia = it->second;
  else if (auto e = s_.eliminati.find(id); e != s_.eliminati.end()) vecchia = e->second;
  termini_->Scarica();
  int64_t pos = ScriviFotogramma(1, id, chiavi);
  if (vecchia >= 0) TogliDaElenchi(id, LeggiVettore(vecchia));
  s_.eliminati.erase(id);
  Applica(id, chiavi, pos);
  ++modifiche_;
}

void OMailIndex::AggiungiLotto(const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& voci) {
  if (voci.empty()) return;
  // Everything that needs no lock is done first: the frames, and every (key, id) pair sorted so
  // that each posting list is found once and grows in id order.
  std::vector<size_t> ordine(voci.size());
  for (size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
  std::sort(ordine.begin(), ordine.end(), [&](size_t a, size_t b) { return voci[a].first < voci[b].first; });
  size_t quante = 0;
  for (size_t i = 0; i < ordine.size(); ++i) {
    int32_t id = voci[ordine[i]].first;
    if (id <= 0 || (i > 0 && id == voci[ordine[i - 1]].first)) throw OArchivioException("id non crescenti");
    quante += voci[i].second.size();
  }
  std::string fotogrammi;
  std::vector<int64_t> inizi;
  std::vector<uint64_t> coppie;
  coppie.reserve(quante);
  for (const auto& [id, k] : voci) {
    inizi.push_back(int64_t(fotogrammi.size()));
    AccodaFotogramma(fotogrammi, 1, id, k);
  }
  for (size_t i : ordine)
    for (uint32_t c : voci[i].second) coppie.push_back(uint64_t(c) << 32 | uint32_t(voci[i].first));
  OrdinaPerChiave(coppie);
  std::unique_lock g(rw_);
  if (!log_->Aperto()) throw OArchivioException("indice chiuso");
  std::vector<int64_t> vecchie;
  for (const auto& [id, k] : voci) {
    if (auto it = s_.vivi.find(id); it != s_.vivi.end()) vecchie.push_back(it->second);
    else if (auto e = s_.eliminati.find(id); e != s_.eliminati.end()) vecchie.push_back(e->second);
    else vecchie.push_back(-1);
  }
  termini_->Scarica();
  const int64_t pos = log_->AccodaIncorniciati(fotogrammi);
  for (size_t i = 0; i < voci.size(); ++i) {
    const int32_t id = voci[i].first;
    if (vecchie[i] >= 0) TogliDaElenchi(id, LeggiVettore(vecchie[i]));
    s_.eliminati.erase(id);
    s_.Vivo(id, pos + inizi[i]);
  }
  for (size_t i = 0; i < coppie.size();) {
    const uint32_t c = uint32_t(coppie[i] >> 32);
    OElenco& e = s_.inverso[c];
    for (; i < coppie.size() && uint32_t(coppie[i] >> 32) == c; ++i) e.Aggiungi(int32_t(uint32_t(coppie[i])));
  }
  modifiche_ += int64_t(voci.size());
}

void OMailIndex::Elimina(int32_t id) {
  std::unique_lock g(rw_);
  auto it = s_.vivi.find(id);
  if (it == s_.vivi.end()) return;
  ScriviFotogramma(2, id, {});
  s_.eliminati[id] = it->second;
  s_.Morto(id);
  ++modifiche_;
}

int64_t OMailIndex::CaricaFotografia() {
  std::error_code errore;
  auto letto = OFile::Leggi(pFoto_, errore);
  if (!letto) return 8;
  const std::string& d = *letto;
  try {
    Lettore l{reinterpret_cast<const uint8_t*>(d.data()), d.size()};
    if (d.size() < 8 || d.compare(0, 4, "OLII") != 0) return 8;
    l.i = 4;
    if (l.Get<int32_t>() != 1) return 8;
    int64_t coperto = l.Get<int64_t>();
    if (coperto < 8 || coperto > log_->Lunghezza()) return 8;
    Stato s;
    auto coppie = [&](std::unordered_map<int32_t, int64_t>& m) {
      int32_t n = l.Get<int32_t>();
      if (n < 0 || size_t(n) > (l.n - l.i) / 12) throw OArchivioException("conteggio impossibile");
      m.reserve(size_t(n));
      for (int32_t k = 0; k < n; ++k) {
        int32_t id = l.Get<int32_t>();
        int64_t pos = l.Get<int64_t>();
        if (id <= 0 || pos < 8 || pos > coperto - 9 || !m.emplace(id, pos).second)
          throw OArchivioException("voce impossibile");
      }
    };
    coppie(s.vivi);
    coppie(s.eliminati);
    for (const auto& [id, pos] : s.vivi) s.Vivo(id, pos);
    for (const auto& [id, pos] : s.eliminati)
      if (s.vivi.count(id)) throw OArchivioException("id vivo ed eliminato");
    int32_t np = l.Get<int32_t>();
    if (np < 0 || size_t(np) > (l.n - l.i) / 16) throw OArchivioException("conteggio impossibile");
    s.inverso.reserve(size_t(np));
    for (int32_t k = 0; k < np; ++k) {
      uint32_t chiave = l.Get<uint32_t>();
      OElenco e;
      e.Conteggio = l.Get<int32_t>();
      e.Ultimo = l.Get<int32_t>();
      int32_t b = l.Get<int32_t>();
      if (b < 0 || size_t(b) > l.n - l.i) throw OArchivioException("elenco impossibile");
      if (b > 0) {
        e.Byte.assign(l.p + l.i, l.p + l.i + b);
        e.Usati = uint32_t(b);
        l.i += size_t(b);
      }
      if (!e.Coerente()) throw OArchivioException("elenco incoerente");
      if (!s.inverso.emplace(chiave, std::move(e)).second) throw OArchivioException("chiave doppia");
    }
    if (l.n - l.i == 4) {
      if (l.Get<uint32_t>() != Fnv1a(l.p, l.n - 4)) throw OArchivioException("controllo non valido");
    } else if (l.n != l.i) {
      throw OArchivioException("byte in eccesso");
    }
    s_ = std::move(s);
    return coperto;
  } catch (const OArchivioException& e) {
    VelLog::Errore(std::string("inverso.dat non usabile, rilettura del log: ") + e.what());
    s_ = Stato{};
    return 8;
  }
}

void OMailIndex::Rileggi(int64_t da) {
  log_->Rileggi(da, [&](int64_t pos, std::string_view corpo) {
    const auto* pl = reinterpret_cast<const uint8_t*>(corpo.data());
    uint8_t tipo = pl[0];
    int32_t id;
    std::memcpy(&id, pl + 1, 4);
    if (tipo == 1) {
      auto k = ChiaviDaPayload(pl, corpo.size());
      if (!k || id <= 0) return false;
      int64_t vecchia = -1;
      if (auto it = s_.vivi.find(id); it != s_.vivi.end()) vecchia = it->second;
      else if (auto e = s_.eliminati.find(id); e != s_.eliminati.end()) vecchia = e->second;
      if (vecchia >= 0) TogliDaElenchi(id, LeggiVettore(vecchia));
      s_.eliminati.erase(id);
      Applica(id, *k, pos);
    } else if (tipo == 2) {
      if (auto it = s_.vivi.find(id); it != s_.vivi.end()) {
        s_.eliminati[id] = it->second;
        s_.Morto(id);
      }
    }
    return true;
  });
}

std::string OMailIndex::Fotografia(const Stato& st, int64_t coperto) {
  std::string s = "OLII";
  Put<int32_t>(s, 1);
  Put<int64_t>(s, coperto);
  for (const auto* m : {&st.vivi, &st.eliminati}) {
    Put<int32_t>(s, int32_t(m->size()));
    for (const auto& [id, pos] : *m) {
      Put<int32_t>(s, id);
      Put<int64_t>(s, pos);
    }
  }
  Put<int32_t>(s, int32_t(st.inverso.size()));
  for (const auto& [k, e] : st.inverso) {
    Put<uint32_t>(s, k);
    Put<int32_t>(s, e.Conteggio);
    Put<int32_t>(s, e.Ultimo);
    Put<int32_t>(s, int32_t(e.Usati));
    s.append(reinterpret_cast<const char*>(e.Byte.data()), e.Usati);
  }
  // A check after the lists: a reader that stops after them never sees it, ours rejects a
  // snapshot with a changed bit instead of trusting it.
  Put<uint32_t>(s, Fnv1a(s.data(), s.size()));
  return s;
}

void OMailIndex::Salva() const {
  std::shared_lock g(rw_);
  if (!log_->Aperto()) return;
  std::lock_guard f(fotoM_);
  const int64_t lunghezza = log_->Lunghezza();
  if (!FotografiaDaScrivere(lunghezza)) return;
  OAtomicFile::ScriviByte(pFoto_, Fotografia(s_, lunghezza), false);
  fotoLog_ = lunghezza;
  fotoModifiche_ = modifiche_;
}

bool OMailIndex::FotografiaDaScrivere(int64_t lunghezza) const {
  // Every receive cycle ends with a save: when nothing reached the log since the last snapshot,
  // rewriting the whole snapshot is all cost and no change.
  std::error_code ec;
  return !(lunghezza == fotoLog_ && modifiche_ == fotoModifiche_ && fs::exists(pFoto_, ec));
}

bool OMailIndex::DaCompattare() const {
  std::shared_lock g(rw_);
  size_t d = s_.eliminati.size();
  return d >= 200 && s_.vivi.size() <= 20 * d;
}

OIdList OMailIndex::IdDelTermine(const OTermineQuery& t) const {
  std::vector<uint32_t> ids;
  if (t.Prefisso) ids = termini_->ConPrefisso(t.Testo, 5000);
  else if (auto id = termini_->Trova(t.Testo)) ids.push_back(*id);
  std::vector<OIdList> liste;
  for (uint32_t tid : ids) {
    if (tid > OTermDict::kMassimo) continue;
    for (int f = 0; f < 4; ++f) {
      if (t.Campo && int(*t.Campo) != f) continue;
      auto it = s_.inverso.find(OIndexKey::Make(tid, OMailField(f)));
      if (it != s_.inverso.end() && it->second.Conteggio > 0) liste.push_back(it->second.Decodifica());
    }
  }
  return OPostings::UnisciTutti(std::move(liste));
}

std::vector<int32_t> OMailIndex::Cerca(const OMailQuery& q, int32_t limite, const Filtro& filtro,
                                       const TestoFrase& testoFrase, std::stop_token token) const {
  VerificaFrasi verifica;
  if (testoFrase) {
    verifica = [&](int32_t id, const std::vector<std::vector<std::string>>& frasi) {
      auto t = testoFrase(id);
      if (!t) return false;
      for (const auto& f : frasi)
        if (!OTokenizer::ContieneFrase(*t, f)) return false;
      return true;
    };
  }
  return CercaConVerifica(q, limite, filtro, verifica, token);
}

std::vector<int32_t> OMailIndex::CercaConVerifica(const OMailQuery& q, int32_t limite, const Filtro& filtro,
                                                  const VerificaFrasi& frasi, std::stop_token token,
                                                  const OIdList* entro) const {
  std::shared_lock g(rw_);
  OIdList cand;
  if (!q.Gruppi.empty()) {
    std::vector<OIdList> gruppi;
    for (const auto& gr : q.Gruppi) {
      std::vector<OIdList> l;
      for (const auto& t : gr) l.push_back(IdDelTermine(t));
      gruppi.push_back(OPostings::UnisciTutti(std::move(l)));
    }
    std::stable_sort(gruppi.begin(), gruppi.end(),
                     [](const OIdList& a, const OIdList& b) { return a.size() < b.size(); });
    cand = std::move(gruppi[0]);
    for (size_t i = 1; i < gruppi.size() && !cand.empty(); ++i) cand = OPostings::Interseca(cand, gruppi[i]);
    if (entro) cand = OPostings::Interseca(cand, *entro);
  } else if (entro) {
    cand = *entro;
  } else {
    cand.reserve(s_.vivi.size());
    for (const auto& [id, pos] : s_.vivi) cand.push_back(id);
    std::sort(cand.begin(), cand.end());
  }
  if (!q.Esclusi.empty()) {
    std::vector<OIdList> l;
    for (const auto& t : q.Esclusi) l.push_back(IdDelTermine(t));
    cand = OPostings::Sottrai(cand, OPostings::UnisciTutti(std::move(l)));
  }
  std::vector<int32_t> r;
  size_t passo = 0;
  for (auto it = cand.rbegin(); it != cand.rend() && int64_t(r.size()) < int64_t(limite); ++it, ++passo) {
    if (passo % 1024 == 0) LanciaSeAnnullato(token);
    int32_t id = *it;
    if (!s_.EVivo(id)) continue;
    if (filtro && !filtro(id)) continue;
    if (!q.Frasi.empty() && frasi && !frasi(id, q.Frasi)) continue;
    r.push_back(id);
  }
  return r;
}

int32_t OMailIndex::CompattaSeServe() {
  if (!DaCompattare()) return 0;
  int atteso = 0;
  if (!compattando_.compare_exchange_strong(atteso, 1)) return 0;
  struct Rilascia {
    std::atomic<int>& f;
    ~Rilascia() { f.store(0); }
  } rilascia{compattando_};
  int64_t notato;
  int32_t eliminati;
  std::vector<std::pair<int32_t, std::vector<uint32_t>>> voci;
  {
    std::shared_lock g(rw_);
    notato = modifiche_;
    eliminati = int32_t(s_.eliminati.size());
    std::vector<int32_t> ids;
    for (const auto& [id, pos] : s_.vivi) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (int32_t id : ids) voci.emplace_back(id, LeggiVettore(s_.vivi.at(id)));
  }
  Stato nuovo;
  {
    std::string out;
    const int64_t inizio = int64_t(kFormato.Intestazione.size());
    for (const auto& [id, k] : voci) {
      nuovo.Vivo(id, inizio + int64_t(out.size()));
      AccodaFotogramma(out, 1, id, k);
      for (uint32_t c : k) nuovo.inverso[c].Aggiungi(id);
    }
    std::error_code ec;
    fs::remove(pNuovo_, ec);
    OAppendLog n(pNuovo_, kFormato);
    n.AccodaIncorniciati(out);
    n.Sincronizza();
  }
  {
    std::unique_lock g(rw_);
    if (modifiche_ != notato) {
      std::error_code ec;
      fs::remove(pNuovo_, ec);
      return 0;
    }
    std::error_code ec;
    fs::remove(pFoto_, ec);
    log_->Chiudi();
    fs::rename(pNuovo_, pLog_);
    ApriLog();
    s_ = std::move(nuovo);
    ++modifiche_;
  }
  Salva();
  return eliminati;
}

void OMailIndex::Compatta() {
  {
    std::unique_lock g(rw_);
    std::vector<int32_t> ids;
    for (const auto& [id, pos] : s_.vivi) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    std::vector<std::vector<uint32_t>> chiavi;
    chiavi.reserve(ids.size());
    for (int32_t id : ids) chiavi.push_back(LeggiVettore(s_.vivi.at(id)));
    s_ = Stato{};
    std::error_code ec;
    fs::remove(pFoto_, ec);
    log_->Svuota();
    for (size_t i = 0; i < ids.size(); ++i) Applica(ids[i], chiavi[i], ScriviFotogramma(1, ids[i], chiavi[i]));
    ++modifiche_;
  }
  Salva();
}

void OMailIndex::Svuota() {
  std::unique_lock g(rw_);
  s_ = Stato{};
  log_->Svuota();
  termini_->Svuota();
  std::error_code ec;
  fs::remove(pFoto_, ec);
  ++modifiche_;
}

void OMailIndex::Dispose() {
  if (chiuso_) return;
  chiuso_ = true;
  // The snapshot of a closed index is written beside the caller: nothing changes the state any
  // more, so the write takes it whole. The close waits a little for it; a crash or a kill before
  // the rename leaves the old snapshot, and the log replays the rest.
  std::shared_ptr<const Stato> daScrivere;
  int64_t lunghezza = 0;
  {
    std::unique_lock g(rw_);
    std::lock_guard f(fotoM_);
    if (log_->Aperto()) {
      lunghezza = log_->Lunghezza();
      if (FotografiaDaScrivere(lunghezza)) {
        daScrivere = std::make_shared<const Stato>(std::move(s_));
        s_ = Stato{};
      }
    }
    log_->Chiudi();
    termini_->Dispose();
  }
  if (!daScrivere) return;
  const std::string foto = pFoto_;
  try {
    auto t = VelFili::Abbandonabile([daScrivere, foto, lunghezza] {
      try {
        OAtomicFile::ScriviByte(foto, Fotografia(*daScrivere, lunghezza), false);
      } catch (const std::exception& e) {
        VelLog::Errore("salvataggio dell'indice alla chiusura", e);
      }
    });
    if (!t.Attendi(kAttesaChiusura)) {
      std::lock_guard g(ScrittureM());
      Scritture()[foto] = t;
    }
  } catch (const std::system_error& e) {
    VelLog::Errore("salvataggio dell'indice alla chiusura", e);
  }
}

}  // namespace vel
