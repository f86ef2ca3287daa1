/*
 * Opens a PDF held in memory and loads its objects on demand. The constructor reads the
 * cross-reference sections, or rebuilds them by scanning, and then sets up decryption. After that
 * Risolvi follows references through Oggetto, which reads from the file position or the object
 * stream noted in Xref and caches the result in Oggetti. InLettura lists the loads in progress and
 * so breaks cycles. PrimaPagina and Pagine walk the page tree, hand inherited attributes down and
 * decode each page's content.
 */
#include "pdf/reader/OPdfLDocumento.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "pdf/reader/OPdfLAnalizzatore.h"
#include "pdf/reader/OPdfLFiltri.h"

namespace vel {

namespace {
using A = OPdfLAnalizzatore;
constexpr int kLivelliPagine = 64;
constexpr size_t kCaricamentiAnnidati = 64;
}  // namespace

double OPdfLPagina::Larghezza() const { return std::fabs(Riquadro[2] - Riquadro[0]); }
double OPdfLPagina::Altezza() const { return std::fabs(Riquadro[3] - Riquadro[1]); }

OPdfLDocumento::~OPdfLDocumento() = default;

int32_t OPdfLDocumento::Intero(const OPdfLOggetto& o) {
  auto* n = o.Numero();
  return n ? pdfl::Tronca(*n) : 0;
}
double OPdfLDocumento::Numero(const OPdfLOggetto& o, double riserva) {
  auto* n = o.Numero();
  return n ? *n : riserva;
}

OPdfLDocumento::OPdfLDocumento(std::string dati) : Dati(std::move(dati)) {
  std::string_view d(Dati);
  // The marker may come after leading junk, but must be found in the first 1024 bytes at most.
  if (A::Cerca(d, "%PDF", 0, std::min<int64_t>(1024, static_cast<int64_t>(d.size()))) < 0)
    throw OPdfLException("non e' un PDF");
  bool ok = false;
  try {
    // A cross-reference that reads well but leads to no catalogue counts as a failure too, and the
    // scan takes over.
    ok = LeggiXref() && Radice();
  } catch (const OPdfLException&) {
    ok = false;
  } catch (const std::out_of_range&) {
    ok = false;
  }
  if (!ok) Ricostruisci();
  if (const OPdfLOggetto* e = Trailer->Trova("Encrypt")) {
    // -1 stands for an Encrypt dictionary written directly in the trailer. Otherwise LeggiA uses
    // the number to leave that object's strings undeciphered.
    NumeroEncrypt = e->Rif() ? e->Rif()->Numero : -1;
    OPdfLOggetto enc = Risolvi(*e);
    auto encDiz = enc.DizCondiviso();
    if (!encDiz) throw OPdfLException("PDF cifrato");
    std::string id;
    if (auto ids = Risolvi(Trailer->Valore("ID")).ArrayCondiviso(); ids && !ids->empty())
      if (auto s = Risolvi((*ids)[0]); s.Stringa()) id = s.Stringa()->Dati;
    Cifratura = std::make_unique<OPdfLCifratura>(*this, *encDiz, std::move(id));
    // Objects loaded up to here were read without Cifratura and may hold encrypted strings, so the
    // caches are dropped and they load again deciphered. The Encrypt dictionary goes back in as
    // first read.
    Oggetti.clear();
    flussiOggetti_.clear();
    if (NumeroEncrypt >= 0) Oggetti[NumeroEncrypt] = enc;
  }
  if (!Radice()) throw OPdfLException("catalogo non trovato");
}

// Follows at most 32 references. A longer or circular chain returns a value that may still be a
// reference, which callers see as none of the types they test for.
OPdfLOggetto OPdfLDocumento::Risolvi(const OPdfLOggetto& o) {
  OPdfLOggetto cur = o;
  for (int passi = 0; passi < 32; ++passi) {
    auto* r = cur.Rif();
    if (!r) return cur;
    cur = Oggetto(r->Numero);
  }
  return cur;
}

// Accepts a stream as well, giving its dictionary. Null means the key is absent or holds something
// else.
std::shared_ptr<OPdfLDiz> OPdfLDocumento::Diz(const OPdfLDiz& d, std::string_view chiave) {
  const OPdfLOggetto* v = d.Trova(chiave);
  if (!v) return nullptr;
  OPdfLOggetto r = Risolvi(*v);
  if (auto p = r.DizCondiviso()) return p;
  if (auto* f = r.Flusso()) return f->Diz;
  return nullptr;
}

std::shared_ptr<OPdfLDiz> OPdfLDocumento::Radice() {
  const OPdfLOggetto* r = Trailer->Trova("Root");
  if (!r) return nullptr;
  return Risolvi(*r).DizCondiviso();
}

// An existing entry is kept. Sections are read from newest to oldest, so an older position cannot
// replace a newer one.
void OPdfLDocumento::Aggiungi(int32_t numero, VoceXref v) { Xref.try_emplace(numero, v); }

bool OPdfLDocumento::LeggiXref() {
  std::string_view d(Dati);
  // The search runs backwards from the last place where the nine-letter word fits, so the final
  // startxref is used.
  int64_t p = A::CercaIndietro(d, "startxref", static_cast<int64_t>(d.size()) - 9);
  if (p < 0) return false;
  A lex(d, static_cast<size_t>(p + 9), d.size());
  OPdfLOggetto o = lex.Leggi();
  if (!o.Numero()) return false;
  int64_t offset = pdfl::Tronca(*o.Numero());
  std::unordered_set<int64_t> visti;
  bool letta = false;
  // Remembering visited offsets stops a Prev chain that loops back on itself.
  while (offset > 0 && offset < static_cast<int64_t>(d.size()) && visti.insert(offset).second) {
    auto diz = LeggiSezione(offset);
    if (!diz) break;
    if (!letta) {
      Trailer = diz;
    } else {
      // Older trailers only fill in keys the newer ones lack.
      for (auto& [k, v] : diz->Voci)
        if (!Trailer->Contiene(k)) Trailer->Imposta(k, v);
    }
    letta = true;
    // Read before Prev, so its entries yield to this section's table but win over older sections.
    if (auto* xs = diz->Valore("XRefStm").Numero()) LeggiSezione(pdfl::Tronca(*xs));
    auto* prev = diz->Valore("Prev").Numero();
    if (!prev) break;
    offset = pdfl::Tronca(*prev);
  }
  return letta;
}

// Big-endian: the bytes 01 2C give 1 * 256 + 44 = 300. The caller must make sure that larghezza
// bytes are readable.
uint32_t OPdfLDocumento::Campo(const unsigned char* p, int larghezza) {
  uint32_t v = 0;
  for (int i = 0; i < larghezza; ++i) v = (v << 8) | p[i];
  return v;
}

// Reads one section, either a classic table or a cross-reference stream, and returns the
// dictionary that serves as its trailer. Null means the section could not be read to its end.
std::shared_ptr<OPdfLDiz> OPdfLDocumento::LeggiSezione(int64_t offset) {
  std::string_view d(Dati);
  if (offset < 0 || offset >= static_cast<int64_t>(d.size())) return nullptr;
  A lex(d, static_cast<size_t>(offset), d.size());
  lex.SaltaSpazi();
  if (d.size() - lex.Pos >= 4 && d.substr(lex.Pos, 4) == "xref") {
    lex.Pos += 4;
    for (;;) {
      OPdfLOggetto t = lex.Leggi();
      if (t.EParola("trailer")) {
        OPdfLOggetto tr = lex.Leggi();
        return tr.DizCondiviso();
      }
      auto* primo = t.Numero();
      if (!primo) return nullptr;
      OPdfLOggetto c = lex.Leggi();
      auto* conta = c.Numero();
      if (!conta) return nullptr;
      int64_t base = pdfl::Tronca(*primo), n = pdfl::Tronca(*conta);
      // A subsection headed "10 3" describes objects 10, 11 and 12. Only entries marked n with a
      // positive offset are recorded. The middle value, the generation, is skipped because LeggiA
      // takes it from the object itself.
      for (int64_t i = 0; i < n; ++i) {
        OPdfLOggetto off = lex.Leggi();
        lex.Leggi();
        OPdfLOggetto tipo = lex.Leggi();
        if (off.Numero() && *off.Numero() > 0 && tipo.EParola("n") && base + i <= INT32_MAX)
          Aggiungi(static_cast<int32_t>(base + i), VoceXref{pdfl::Tronca(*off.Numero()), 0, 0});
      }
    }
  }
  if (!lex.Leggi().Numero()) return nullptr;
  lex.Leggi();
  if (!lex.Leggi().EParola("obj")) return nullptr;
  OPdfLOggetto dz = lex.Leggi();
  auto diz = dz.DizCondiviso();
  if (!diz) return nullptr;
  int64_t inizio = lex.InizioFlusso();
  if (inizio < 0 || !diz->Valore("Type").ENome("XRef")) return nullptr;
  OPdfLFlusso f;
  f.Diz = diz;
  // Xref is still being filled here, so a Length given as a reference may not resolve; DatiFlusso
  // then searches for endstream.
  f.Dati = DatiFlusso(*diz, static_cast<size_t>(inizio));
  std::string dati = Decodifica(f);
  auto* w = diz->Valore("W").Array();
  if (!w || w->size() < 3) return nullptr;
  int lw[3];
  // The clamp keeps negative or huge widths out of the row size. W = [1 2 1] gives rows of 4
  // bytes.
  for (int i = 0; i < 3; ++i) lw[i] = std::clamp(Intero((*w)[static_cast<size_t>(i)]), 0, 64);
  int riga = lw[0] + lw[1] + lw[2];
  std::vector<std::pair<int64_t, int64_t>> coppie;
  if (auto* idx = diz->Valore("Index").Array()) {
    // Index holds pairs of first number and count: [0 1 20 3] covers object 0 and objects 20 to
    // 22.
    for (size_t i = 0; i + 1 < idx->size(); i += 2) coppie.emplace_back(Intero((*idx)[i]), Intero((*idx)[i + 1]));
  } else {
    coppie.emplace_back(0, Intero(diz->Valore("Size")));
  }
  // An empty row would never move pos forward, so the end-of-data test below could not stop the
  // loop. The dictionary still serves as trailer.
  if (riga <= 0) return diz;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(dati.data());
  size_t pos = 0;
  // Fields wider than 4 bytes keep their low 32 bits.
  auto campo = [&](int larg) {
    uint32_t v = 0;
    for (int i = 0; i < larg; ++i) v = (v << 8) | p[pos + static_cast<size_t>(i)];
    pos += static_cast<size_t>(larg);
    return v;
  };
  for (auto [inizioN, conta] : coppie) {
    for (int64_t j = 0; j < conta; ++j) {
      // Stops at the real end of the data whatever count the file declares, and keeps the rows
      // read so far.
      if (pos + static_cast<size_t>(riga) > dati.size()) return diz;
      // With a zero-width type field, every row counts as type 1.
      uint32_t tipo = lw[0] == 0 ? 1 : campo(lw[0]);
      uint32_t f2 = campo(lw[1]);
      uint32_t f3 = campo(lw[2]);
      int64_t num = inizioN + j;
      if (num < 0 || num > INT32_MAX) continue;
      // In type 1 the second field is a file offset. In type 2 it is the number of an object
      // stream and the third field is the index inside it. Other types, such as free entries, are
      // left out.
      if (tipo == 1 && f2 > 0 && f2 <= INT32_MAX)
        Aggiungi(static_cast<int32_t>(num), VoceXref{static_cast<int32_t>(f2), 0, 0});
      else if (tipo == 2)
        Aggiungi(static_cast<int32_t>(num),
                 VoceXref{0, static_cast<int32_t>(f2 & 0x7FFFFFFF), static_cast<int32_t>(f3 & 0x7FFFFFFF)});
    }
  }
  return diz;
}

// Rebuilds Xref without the file's own tables by searching for "obj" and reading the two numbers
// before it backwards. The caches go first, since they may come from positions that no longer
// apply.
void OPdfLDocumento::Ricostruisci() {
  Xref.clear();
  Oggetti.clear();
  flussiOggetti_.clear();
  ordineScansione_.clear();
  std::string_view d(Dati);
  size_t n = d.size();
  size_t i = 0;
  while (n >= 4 && i + 3 < n) {
    size_t p = d.find("obj", i);
    if (p == std::string_view::npos || p + 3 >= n + 1) break;
    i = p + 1;
    if (p + 3 > n) break;
    if (p + 3 < n) {
      unsigned char dopo = static_cast<unsigned char>(d[p + 3]);
      // The word must end here, so a longer word that merely starts with obj is passed over.
      if (!A::Spazio(dopo) && !A::Delimitatore(dopo)) continue;
    }
    int64_t k = static_cast<int64_t>(p) - 1;
    auto cifra = [&](int64_t q) {
      return q >= 0 && d[static_cast<size_t>(q)] >= '0' && d[static_cast<size_t>(q)] <= '9';
    };
    while (k >= 0 && A::Spazio(static_cast<unsigned char>(d[static_cast<size_t>(k)]))) --k;
    // This also rejects endobj, where a letter and not a digit comes before obj.
    if (!cifra(k)) continue;
    while (cifra(k)) --k;
    while (k >= 0 && A::Spazio(static_cast<unsigned char>(d[static_cast<size_t>(k)]))) --k;
    if (!cifra(k)) continue;
    int64_t fine = k;
    while (cifra(k)) --k;
    // For "12 0 obj" the walk back crosses the generation 0 and then 12, so inizio is the offset
    // of the digit 1, where LeggiA expects to start.
    int64_t inizio = k + 1;
    int64_t v = 0;
    for (int64_t q = inizio; q <= fine; ++q) {
      v = v * 10 + (d[static_cast<size_t>(q)] - '0');
      if (v > INT32_MAX) throw std::overflow_error("numero di oggetto troppo grande");
    }
    int32_t num = static_cast<int32_t>(v);
    if (inizio > INT32_MAX) continue;
    // Here a later definition replaces an earlier one, because updates are appended to a PDF. The
    // scan order records each number once, at its first appearance.
    auto [it, nuovo] = Xref.insert_or_assign(num, VoceXref{static_cast<int32_t>(inizio), 0, 0});
    if (nuovo) ordineScansione_.push_back(num);
  }
  int64_t t = A::CercaIndietro(d, "trailer", static_cast<int64_t>(n) - 7);
  if (t >= 0) {
    try {
      A lex(d, static_cast<size_t>(t + 7), n);
      if (auto tr = lex.Leggi().DizCondiviso()) Trailer = tr;
    } catch (const OPdfLException&) {
    }
  }
  if (Radice()) return;
  // Used when no trailer leads to a catalogue: the first object of type Catalog becomes Root.
  auto radice = [&](int32_t num, const OPdfLOggetto& o) {
    auto* dz = o.Diz();
    if (dz && dz->Valore("Type").ENome("Catalog")) {
      Trailer->Imposta("Root", OPdfLRif{num, 0});
      return true;
    }
    return false;
  };
  for (int32_t num : std::vector<int32_t>(ordineScansione_)) {
    OPdfLOggetto o = Oggetto(num);
    // Opening object streams adds their contents to Xref, which lets the second pass below look
    // inside them.
    if (auto* f = o.Flusso(); f && f->Diz->Valore("Type").ENome("ObjStm")) ApriFlussoOggetti(num, *f);
    if (radice(num, o)) return;
  }
  std::vector<int32_t> tutti;
  for (auto& [k, v] : Xref) tutti.push_back(k);
  // Sorting makes the choice repeatable: the lowest-numbered catalogue wins.
  std::sort(tutti.begin(), tutti.end());
  for (int32_t num : tutti)
    if (radice(num, Oggetto(num))) return;
}

std::shared_ptr<OPdfLDocumento::FlussoOggetti> OPdfLDocumento::CaricaFlussoOggetti(int32_t numero) {
  // Decoded once and kept: re-inflating per object would make object streams quadratic.
  if (auto it = flussiOggetti_.find(numero); it != flussiOggetti_.end()) return it->second;
  OPdfLOggetto o = Oggetto(numero);
  std::shared_ptr<FlussoOggetti> fo;
  if (auto* f = o.Flusso()) {
    fo = std::make_shared<FlussoOggetti>();
    fo->Dati = Decodifica(*f);
    int32_t N = Intero(f->Diz->Valore("N"));
    fo->First = Intero(f->Diz->Valore("First"));
    A lex(fo->Dati);
    try {
      // The stream starts with N pairs of object number and offset, the offsets counted from
      // First. With First = 10, the pair "12 35" places object 12 at byte 45. If the header breaks
      // off, the pairs already read are kept.
      for (int32_t i = 0; i < N; ++i) {
        OPdfLOggetto a = lex.Leggi();
        OPdfLOggetto b = lex.Leggi();
        if (!a.Numero()) break;
        fo->Voci.emplace_back(Intero(a), Intero(b));
      }
    } catch (const OPdfLException&) {
    }
  }
  flussiOggetti_[numero] = fo;
  return fo;
}

// Registers the stream's objects by their index. Aggiungi keeps existing entries, so an object
// found directly in the file takes precedence.
void OPdfLDocumento::ApriFlussoOggetti(int32_t numero, const OPdfLFlusso&) {
  auto fo = CaricaFlussoOggetti(numero);
  if (!fo) return;
  for (size_t i = 0; i < fo->Voci.size(); ++i)
    Aggiungi(fo->Voci[i].first, VoceXref{0, numero, static_cast<int32_t>(i)});
}

// Strings read here get no decryption of their own: the containing stream was already deciphered
// as a whole in LeggiA. An index or offset out of range gives null.
OPdfLOggetto OPdfLDocumento::DaFlussoOggetti(int32_t flusso, int32_t indice) {
  auto fo = CaricaFlussoOggetti(flusso);
  if (!fo || indice < 0 || static_cast<size_t>(indice) >= fo->Voci.size()) return {};
  int64_t pos = static_cast<int64_t>(fo->First) + fo->Voci[static_cast<size_t>(indice)].second;
  if (pos < 0 || pos >= static_cast<int64_t>(fo->Dati.size())) return {};
  A lex(fo->Dati, static_cast<size_t>(pos), fo->Dati.size());
  return lex.Leggi();
}

OPdfLOggetto OPdfLDocumento::Oggetto(int32_t numero) {
  if (auto it = Oggetti.find(numero); it != Oggetti.end()) return it->second;
  auto x = Xref.find(numero);
  if (x == Xref.end()) return {};
  // Loads nest through stream lengths and object streams; a file can chain them without end,
  // so deep nesting gives null (not cached: the object may load fine from a shallower call).
  if (InLettura.size() >= kCaricamentiAnnidati) return {};
  // The object is already being loaded further up the call chain, as when a stream needs itself
  // for its own length. The null breaks the cycle and is not cached.
  if (!InLettura.insert(numero).second) return {};
  OPdfLOggetto r;
  try {
    VoceXref v = x->second;
    r = v.FlussoOggetti > 0 ? DaFlussoOggetti(v.FlussoOggetti, v.Indice) : LeggiA(v.Posizione);
  } catch (const OPdfLException&) {
    r = {};
  } catch (const std::out_of_range&) {
    r = {};
  } catch (...) {
    // Without this an exception passing through would leave the number marked as loading, and
    // every later request for it would return null.
    InLettura.erase(numero);
    throw;
  }
  InLettura.erase(numero);
  // Failed reads are cached as null too, so a damaged object is parsed only once.
  Oggetti[numero] = r;
  return r;
}

// Replaces strings inside arrays and dictionaries in place, using the number and generation of the
// enclosing object throughout. It must run only once per loaded object, since a second pass would
// scramble the text.
OPdfLOggetto OPdfLDocumento::DecifraStringhe(OPdfLOggetto o, int32_t numero, int32_t generazione, int profondita) {
  if (profondita > OPdfLAnalizzatore::kProfonditaMassima + 2) return o;
  if (auto* s = o.Stringa()) return OPdfLStringa{Cifratura->Stringa(s->Dati, numero, generazione)};
  if (auto* a = o.Array()) {
    for (auto& e : *a) e = DecifraStringhe(std::move(e), numero, generazione, profondita + 1);
  } else if (auto* d = o.Diz()) {
    for (auto& [k, v] : d->Voci) v = DecifraStringhe(std::move(v), numero, generazione, profondita + 1);
  }
  return o;
}

OPdfLOggetto OPdfLDocumento::LeggiA(int64_t posizione) {
  if (posizione < 0 || posizione >= static_cast<int64_t>(Dati.size())) return {};
  A lex(Dati, static_cast<size_t>(posizione), Dati.size());
  int32_t num = Intero(lex.Leggi());
  int32_t gen = Intero(lex.Leggi());
  if (!lex.Leggi().EParola("obj")) return {};
  OPdfLOggetto o = lex.Leggi();
  // The number and generation used for decryption come from the object's own header, not from the
  // Xref entry.
  bool decifra = Cifratura && num != NumeroEncrypt;
  if (auto diz = o.DizCondiviso()) {
    int64_t inizio = lex.InizioFlusso();
    if (inizio >= 0) {
      auto f = std::make_shared<OPdfLFlusso>();
      f->Diz = diz;
      f->Dati = DatiFlusso(*diz, static_cast<size_t>(inizio));
      // Cross-reference streams are stored unencrypted. For others the return value can be
      // dropped, as the strings are changed inside the shared dictionary.
      if (decifra && !diz->Valore("Type").ENome("XRef")) {
        DecifraStringhe(OPdfLOggetto(diz), num, gen);
        f->Dati = Cifratura->Flusso(f->Dati, num, gen);
      }
      return f;
    }
  }
  if (decifra) o = DecifraStringhe(std::move(o), num, gen);
  return o;
}

// Cuts out the raw bytes of a stream starting at inizio. The declared Length is used only when
// endstream follows it after optional white space; otherwise the end is searched for.
std::string OPdfLDocumento::DatiFlusso(const OPdfLDiz& d, size_t inizio) {
  std::string_view dati(Dati);
  if (inizio > dati.size()) return {};
  int64_t len = -1;
  if (const OPdfLOggetto* l = d.Trova("Length")) {
    if (auto* n = l->Numero()) {
      len = pdfl::Tronca64(*n);
    } else if (auto* r = l->Rif(); r && !InLettura.count(r->Numero)) {
      OPdfLOggetto v = Oggetto(r->Numero);
      if (auto* n2 = v.Numero()) len = pdfl::Tronca64(*n2);
    }
  }
  // Comparing with the bytes that remain, instead of adding to inizio, avoids overflow for a huge
  // Length.
  if (len >= 0 && static_cast<uint64_t>(len) <= dati.size() - inizio) {
    A lex(dati, inizio + static_cast<size_t>(len), dati.size());
    lex.SaltaSpazi();
    if (dati.size() - lex.Pos >= 9 && dati.substr(lex.Pos, 9) == "endstream")
      return std::string(dati.substr(inizio, static_cast<size_t>(len)));
  }
  int64_t fine = A::Cerca(dati, "endstream", static_cast<int64_t>(inizio));
  size_t f = fine < 0 ? dati.size() : static_cast<size_t>(fine);
  // Removes one line ending before the keyword, so "abc\r\nendstream" gives "abc". Without
  // endstream the data runs to the end of the file.
  if (f > inizio && dati[f - 1] == '\n') --f;
  if (f > inizio && dati[f - 1] == '\r') --f;
  return std::string(dati.substr(inizio, f - inizio));
}

// Applies the stream's filters in order. At a filter it does not handle it stops, returns the data
// still encoded in that format and reports the name through filtro; an empty filtro means the
// chain was completed.
std::string OPdfLDocumento::Decodifica(const OPdfLFlusso& fl, std::string* filtro) {
  if (filtro) filtro->clear();
  const OPdfLDiz& d = *fl.Diz;
  // F and DP are the short key names that inline images use.
  OPdfLOggetto filtri = d.Contiene("Filter") ? Risolvi(d.Valore("Filter")) : Risolvi(d.Valore("F"));
  OPdfLOggetto par = d.Contiene("DecodeParms") ? Risolvi(d.Valore("DecodeParms")) : Risolvi(d.Valore("DP"));
  std::vector<std::pair<std::string, std::shared_ptr<OPdfLDiz>>> catena;
  if (auto* n = filtri.Nome()) {
    catena.emplace_back(n->Nome, par.DizCondiviso());
  } else if (auto* a = filtri.Array()) {
    auto* pa = par.Array();
    for (size_t i = 0; i < a->size() && i < 64; ++i) {
      OPdfLOggetto e = Risolvi((*a)[i]);
      if (!e.Nome()) continue;
      std::shared_ptr<OPdfLDiz> p;
      // Parameters are matched by position in the filter array, so an entry skipped above does not
      // shift the later ones.
      if (pa && i < pa->size()) p = Risolvi((*pa)[i]).DizCondiviso();
      catena.emplace_back(e.Nome()->Nome, p);
    }
  } else {
    // Unfiltered data is returned whole and does not count against the decoding budget.
    return fl.Dati;
  }
  std::string cur = fl.Dati;
  // All decoding by this document shares one budget. Once it is used up resto is 0, and the cap
  // handed to the filters drops to 0 as well.
  size_t resto = Decodificati < BudgetDecodifica ? BudgetDecodifica - Decodificati : 0;
  size_t massimo = std::min(OPdfLFiltri::kMassimo, resto);
  // Charges only the final size, not the intermediate stages, and never more than was left.
  auto conta = [&] { Decodificati += std::min(cur.size(), resto); };
  for (auto& [nome, p] : catena) {
    const OPdfLDiz* pp = p.get();
    if (nome == "FlateDecode" || nome == "Fl") {
      cur = OPdfLFiltri::Predittore(OPdfLFiltri::Flate(cur, massimo), pp);
    } else if (nome == "LZWDecode" || nome == "LZW") {
      cur = OPdfLFiltri::Predittore(OPdfLFiltri::Lzw(cur, pp, massimo), pp);
    } else if (nome == "ASCIIHexDecode" || nome == "AHx") {
      cur = OPdfLFiltri::AsciiHex(cur);
    } else if (nome == "ASCII85Decode" || nome == "A85") {
      cur = OPdfLFiltri::Ascii85(cur, massimo);
    } else if (nome == "RunLengthDecode" || nome == "RL") {
      cur = OPdfLFiltri::RunLength(cur, massimo);
    } else if (nome == "CCITTFaxDecode" || nome == "CCF") {
      cur = OPdfLFiltri::Ccitt(cur, pp, *this, massimo);
    } else if (nome == "Crypt") {
    } else {
      if (filtro) *filtro = nome;
      conta();
      return cur;
    }
    // Every stage is held to the same cap, so a chain cannot multiply its way past it.
    if (cur.size() > massimo + OPdfLFiltri::kBlocco) cur.resize(massimo + OPdfLFiltri::kBlocco);
  }
  conta();
  return cur;
}

// Builds a page from its dictionary and the attributes gathered on the way down the tree.
OPdfLPagina OPdfLDocumento::Pagina(const std::shared_ptr<OPdfLDiz>& d, const std::shared_ptr<OPdfLDiz>& risorse,
                                   const OPdfLOggetto& riquadro, int rotazione) {
  OPdfLPagina p;
  p.Diz = d;
  OPdfLOggetto c = Risolvi(d->Valore("Contents"));
  if (auto* f = c.Flusso()) {
    p.Contenuto = Decodifica(*f);
  } else if (c.Array()) {
    auto arr = c.ArrayCondiviso();
    for (auto& e : *arr) {
      OPdfLOggetto s = Risolvi(e);
      if (auto* fs = s.Flusso()) {
        p.Contenuto += Decodifica(*fs);
        // Keeps tokens of neighbouring parts apart: "10" followed by "20 m" would otherwise read
        // as 1020.
        p.Contenuto += '\n';
      }
    }
  }
  if (auto* b = riquadro.Array(); b && b->size() > 3) {
    double e[4];
    auto arr = riquadro.ArrayCondiviso();
    for (size_t i = 0; i < 4; ++i) {
      e[i] = Numero(Risolvi((*arr)[i]), 0);
      if (!std::isfinite(e[i])) e[i] = 0;
    }
    // Puts the corners in order: [612 792 0 0] becomes [0 0 612 792]. A box less than 1 unit wide
    // or high is ignored and the default Riquadro stays.
    std::array<double, 4> r{std::min(e[0], e[2]), std::min(e[1], e[3]), std::max(e[0], e[2]), std::max(e[1], e[3])};
    if (r[2] - r[0] >= 1 && r[3] - r[1] >= 1) p.Riquadro = r;
  }
  // Brings negative angles into range and rounds down to a quarter turn: -90 gives 270 and 100
  // gives 90.
  int r = ((rotazione % 360) + 360) % 360;
  p.Rotazione = r / 90 * 90;
  if (risorse) p.Risorse = risorse;
  return p;
}

namespace {
struct Ereditato {
  std::shared_ptr<OPdfLDiz> Risorse;
  OPdfLOggetto Media, Crop;
  int Rotate = 0;
};
// A node's own value replaces the inherited one only if it has the right type, so a malformed
// entry leaves the parent's in force.
void Eredita(OPdfLDocumento& doc, const OPdfLDiz& nodo, Ereditato& e) {
  if (auto r = doc.Diz(nodo, "Resources")) e.Risorse = r;
  if (nodo.Contiene("MediaBox"))
    if (auto m = doc.Risolvi(nodo.Valore("MediaBox")); m.Array()) e.Media = m;
  if (nodo.Contiene("CropBox"))
    if (auto m = doc.Risolvi(nodo.Valore("CropBox")); m.Array()) e.Crop = m;
  if (nodo.Contiene("Rotate"))
    if (auto m = doc.Risolvi(nodo.Valore("Rotate")); m.Numero()) e.Rotate = OPdfLDocumento::Intero(m);
}
}  // namespace

// Follows the first child at each level without reading the rest of the tree. If that branch ends
// without a page the result is empty; siblings are not tried.
std::optional<OPdfLPagina> OPdfLDocumento::PrimaPagina() {
  auto radice = Radice();
  if (!radice) return std::nullopt;
  auto nodo = Diz(*radice, "Pages");
  if (!nodo) return std::nullopt;
  Ereditato e;
  for (int livello = 0; livello < kLivelliPagine; ++livello) {
    Eredita(*this, *nodo, e);
    // A node without Kids counts as a page even when its Type is missing. CropBox is preferred to
    // MediaBox.
    if (nodo->Valore("Type").ENome("Page") || !nodo->Contiene("Kids"))
      return Pagina(nodo, e.Risorse, e.Crop.Array() ? e.Crop : e.Media, e.Rotate);
    OPdfLOggetto kids = Risolvi(nodo->Valore("Kids"));
    auto* k = kids.Array();
    if (!k || k->empty()) return std::nullopt;
    auto figlio = Risolvi((*k)[0]).DizCondiviso();
    if (!figlio) return std::nullopt;
    nodo = figlio;
  }
  return std::nullopt;
}

std::vector<OPdfLPagina> OPdfLDocumento::Pagine() {
  std::vector<OPdfLPagina> out;
  auto radice = Radice();
  if (!radice) return out;
  auto nodo = Diz(*radice, "Pages");
  if (!nodo) return out;
  std::unordered_set<const OPdfLDiz*> visti;
  // Ereditato is passed by value, so what one branch sets is not seen by its siblings.
  std::function<void(const std::shared_ptr<OPdfLDiz>&, int, Ereditato)> visita = [&](const std::shared_ptr<OPdfLDiz>& n,
                                                                                     int prof, Ereditato e) {
    // Each dictionary is visited once, which ends loops in the tree; a page listed twice therefore
    // appears only once.
    if (prof > kLivelliPagine || !visti.insert(n.get()).second) return;
    Eredita(*this, *n, e);
    if (n->Valore("Type").ENome("Page") || !n->Contiene("Kids")) {
      out.push_back(Pagina(n, e.Risorse, e.Crop.Array() ? e.Crop : e.Media, e.Rotate));
      return;
    }
    OPdfLOggetto kids = Risolvi(n->Valore("Kids"));
    auto arr = kids.ArrayCondiviso();
    if (!arr) return;
    for (auto& k : *arr)
      if (auto f = Risolvi(k).DizCondiviso()) visita(f, prof + 1, e);
  };
  visita(nodo, 0, Ereditato{});
  return out;
}

}  // namespace vel
