/*
 * Turns the bytes of one message into an OMailMessage. LeggiIntestazioni fills the fields from the
 * root header, Visita walks the part tree and sorts its leaves into plain text, HTML, inline parts
 * and attachments, and NonCitatiTraGliAllegati moves the inline parts that the HTML does not name;
 * Leggi runs them in that order, because the last needs the complete HTML. The parsing entry
 * points differ in who keeps the bytes and in how much they decode, and they turn a std::exception
 * into an entry of Errori.
 */
#include "mailstore/mime/OMailMessage.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "core/OControllo.h"
#include "core/OEntitaHtml.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMailDate.h"
#include "mailstore/mime/OMimeCharset.h"
#include "mailstore/mime/OMimeParser.h"

namespace vel {

namespace {

// The fields the message's own header reads, found in one pass over the block: the first value
// of each name, and every value of the address fields (joined by "," when there are several).
enum Campo { kDa, kA, kCc, kCcn, kRispondiA, kOggetto, kData, kMessageId, kInRispostaA, kRiferimenti, kCampi };
// Same order as the enum. The address fields must stay first: `c <= kRispondiA` is the test for
// them, and it also bounds the arrays `uniti` and `piu`.
constexpr std::string_view kNomi[kCampi] = {"From",    "To",   "Cc",         "Bcc",         "Reply-To",
                                            "Subject", "Date", "Message-ID", "In-Reply-To", "References"};

// Holds pointers to the values inside the header block, so the block must outlive it and stay
// unchanged meanwhile.
struct Campi {
  const std::string* primo[kCampi] = {};
  std::string uniti[kRispondiA + 1];  // the address fields met more than once
  bool piu[kRispondiA + 1] = {};

  explicit Campi(const OMimeHeaders& h) {
    for (const auto& [nome, valore] : h.Voci)
      for (int c = 0; c < kCampi; ++c) {
        // Two To fields "a@x" and "b@x" leave `primo` at "a@x" and `uniti` at "a@x,b@x"; a second
        // Subject is ignored.
        if (!testo::UgualeIgnoraCase(nome, kNomi[c])) continue;
        if (!primo[c]) primo[c] = &valore;
        else if (c <= kRispondiA) {
          // The first value is copied only when a second one turns up, so the usual single field
          // costs no copy.
          if (!piu[c]) uniti[c].assign(*primo[c]);
          piu[c] = true;
          uniti[c] += ',';
          uniti[c] += valore;
        }
        break;
      }
  }
  std::optional<std::string_view> Valore(int c) const {
    if (!primo[c]) return std::nullopt;
    return std::string_view(*primo[c]);
  }
  // Dereferences `primo[c]`: callers must first check that the field was found.
  std::string_view Uniti(int c) const { return c <= kRispondiA && piu[c] ? std::string_view(uniti[c]) : *primo[c]; }
};

bool BiancoRif(char c) { return testo::IsSpazio(c); }

// Collects the identifiers in order, without their brackets. One that is empty, unclosed or broken
// by a blank is left out: "<a@x> <b c> <d@x>" gives "a@x" and "d@x".
std::vector<std::string> Riferimenti(std::string_view v) {
  std::vector<std::string> r;
  size_t i = 0;
  while ((i = v.find('<', i)) != std::string_view::npos) {
    size_t j = i + 1;
    while (j < v.size() && v[j] != '<' && v[j] != '>' && !BiancoRif(v[j])) ++j;
    if (j < v.size() && v[j] == '>' && j > i + 1) {
      r.emplace_back(v.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      i = j;  // resumes at the next "<" (or at the blank, then moves on)
    }
  }
  return r;
}

void LeggiIntestazioni(OMailMessage& m, const OMimeHeaders& h) {
  const Campi c(h);
  if (c.primo[kDa]) m.Da = OMailAddress::Uno(c.Uniti(kDa));
  // Adds to the list instead of replacing it; a field that is absent leaves it as it was.
  auto aggiungi = [&](std::vector<OMailAddress>& lista, int campo) {
    if (!c.primo[campo]) return;
    auto elenco = OMailAddress::Elenco(c.Uniti(campo));
    if (lista.empty()) lista = std::move(elenco);
    else
      for (auto& a : elenco) lista.push_back(std::move(a));
  };
  aggiungi(m.A, kA);
  aggiungi(m.Cc, kCc);
  aggiungi(m.Ccn, kCcn);
  aggiungi(m.RispondiA, kRispondiA);
  m.Oggetto = OMimeHeaders::DecodificaParole(c.Valore(kOggetto));
  // Trimmed after the encoded words are decoded, so blanks that come out of the decoding go too.
  testo::TrimSulPosto(m.Oggetto);
  m.Data = OMailDate::Analizza(c.Valore(kData));
  m.MessageId = OMailMessage::Identificativo(c.Valore(kMessageId));
  m.InRispostaA = OMailMessage::Identificativo(c.Valore(kInRispostaA));
  if (auto r = c.Valore(kRiferimenti)) m.Riferimenti = Riferimenti(*r);
}

// The separator goes only between pieces: "a" and then "b" with "\n" give "a\nb". An empty first
// piece still sets the value, which then counts as present.
void Aggiungi(std::optional<std::string>& dove, std::string testo, std::string_view separatore) {
  if (!dove) dove = std::move(testo);
  else {
    dove->append(separatore);
    dove->append(testo);
  }
}

// `dati`: whether attachments and inline parts get their decoded bytes.
void Visita(OMailMessage& m, const OMimePart& p, bool dati) {
  // Containers add nothing of their own. Their children are visited depth first, so texts and
  // attachments keep the order of the message.
  if (p.Multipart()) {
    for (const OMimePart& f : p.Parti) Visita(m, f, dati);
    return;
  }
  const bool allegato = p.Disposizione && *p.Disposizione == "attachment";
  const auto nomeFile = p.NomeFile();
  // Body text must have neither an attachment disposition nor a file name: a text/plain part named
  // "note.txt" is listed as a file instead.
  if (!allegato && !nomeFile && (p.Tipo == "text/plain" || p.Tipo == "text/html")) {
    std::string t;
    try {
      t = p.Testo();
    } catch (const std::exception& e) {
      // One unreadable part must not stop the whole parse: the fault is noted and the part's body
      // is read as UTF-8 or, failing that, as windows-1252.
      m.Errori.push_back(std::string("testo non decodificabile: ") + e.what());
      t = OMimeCharset::Indovina(p.Corpo);
    }
    if (p.Tipo == "text/plain") Aggiungi(m.Testo, std::move(t), "\n");
    else Aggiungi(m.Html, std::move(t), "");
    return;
  }
  OMailAllegato a;
  try {
    if (dati) a.Dati = p.CorpoDecodificato();
  } catch (const std::exception& e) {
    m.Errori.push_back(std::string("allegato non decodificabile: ") + e.what());
    // The part stays in the list even so, with its body bytes as they stand in the message.
    a.Dati = std::string(p.Corpo);
  }
  a.Nome = nomeFile ? *nomeFile : OMailAllegato::NomePredefinito(p.Tipo);
  a.Tipo = p.Tipo;
  a.ContentId = p.ContentId();
  // Only a first sorting, since the HTML may not have been read yet. It ensures that each entry of
  // Inline has a ContentId, which NonCitatiTraGliAllegati dereferences without a check.
  if (a.ContentId && !allegato) m.Inline.push_back(std::move(a));
  else m.Allegati.push_back(std::move(a));
}

// The fault's type name without namespaces ("bad_alloc", "OMimeException").
std::string NomeTipo(const std::exception& e) {
  const char* grezzo = typeid(e).name();
  int stato = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If it fails,
  // the mangled name is used.
  std::unique_ptr<char, void (*)(void*)> chiaro(abi::__cxa_demangle(grezzo, nullptr, nullptr, &stato), std::free);
  std::string n = stato == 0 && chiaro ? std::string(chiaro.get()) : std::string(grezzo);
  if (size_t p = n.rfind("::"); p != std::string::npos) n = n.substr(p + 2);
  return n;
}

// A parse that an internal fault stopped keeps only the raw text.
void Interrotta(OMailMessage& m, const std::exception& e) {
  // Adds to `m` without resetting it: what was read before the fault stays, and the callers then
  // replace Testo.
  m.Errori.push_back("analisi interrotta: " + NomeTipo(e) + ": " + e.what());
  m.SoloGrezzo = true;
}

// The Content-IDs that the HTML names by "cid:", in lower case as the reader looks them up.
std::unordered_set<std::string> Citati(std::string_view html) {
  std::unordered_set<std::string> out;
  auto fine = [](char c) { return testo::IsSpazio(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')'; };
  for (size_t i = 0; (i = testo::TrovaIgnoraCase(html, "cid:", i)) != std::string_view::npos;) {
    // The letters must not be the tail of a longer word: "acid:x" is no reference.
    const bool inizio = i == 0 || !std::isalnum(static_cast<unsigned char>(html[i - 1]));
    size_t j = i += 4;
    while (j < html.size() && !fine(html[j])) ++j;
    // In src="cid:Logo@x" the match is at 5, `i` becomes 9 and `j` stops at the closing quote, 15;
    // "logo@x" is stored. Character references are decoded first, as the name comes from HTML
    // source.
    if (inizio && j > i) out.insert(testo::Minuscolo(testo::Trim(html::DecodificaRiferimenti(html.substr(i, j - i)))));
    i = j;
  }
  return out;
}

// An inline part that the HTML never shows is listed with the attachments, after those already
// there, so that the positions the attachments had before stay the same.
void NonCitatiTraGliAllegati(OMailMessage& m) {
  if (m.Inline.empty()) return;
  const auto citati = Citati(m.Html ? std::string_view(*m.Html) : std::string_view());
  // Both groups keep their order. With a, b and c inline and only b named, Inline ends as b, and a
  // and c go to the end of Allegati. Without HTML nothing is named, so all of them move.
  const auto nonCitati = std::stable_partition(m.Inline.begin(), m.Inline.end(), [&](const OMailAllegato& a) {
    return citati.count(testo::Minuscolo(testo::Trim(*a.ContentId))) > 0;
  });
  m.Allegati.insert(m.Allegati.end(), std::make_move_iterator(nonCitati), std::make_move_iterator(m.Inline.end()));
  m.Inline.erase(nonCitati, m.Inline.end());
}

void Leggi(OMailMessage& m, const OMimePart& radice, bool dati) {
  LeggiIntestazioni(m, radice.Intestazioni);
  Visita(m, radice, dati);
  NonCitatiTraGliAllegati(m);
  // A message that yielded no text and no file still shows something: the root's body, read by
  // guessing the charset.
  if (!m.Testo && !m.Html && m.Allegati.empty() && m.Inline.empty()) m.Testo = OMimeCharset::Indovina(radice.Corpo);
}

}  // namespace

std::optional<std::string> OMailMessage::Identificativo(std::optional<std::string_view> valore) {
  if (!valore) return std::nullopt;
  std::string_view v = testo::Trim(*valore);
  if (v.empty()) return std::nullopt;
  size_t lt = v.find('<');
  if (lt != std::string_view::npos) {
    size_t gt = v.find('>', lt + 1);
    // "<a@x> (note)" gives "a@x". Without a closing ">" the value is kept whole, with its "<".
    if (gt != std::string_view::npos) v = v.substr(lt + 1, gt - lt - 1);
  }
  // Trimmed again for blanks inside the brackets, so "< >" gives none.
  v = testo::Trim(v);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

// Copies the bytes and hands them to the overload that owns them. Only the copy can fail here, and
// Testo is then empty because no bytes were kept to show.
OMailMessage OMailMessage::Analizza(std::string_view messaggio) {
  std::string copia;
  try {
    copia.assign(messaggio);
  } catch (const std::exception& e) {
    OMailMessage m;
    Interrotta(m, e);
    m.Testo = std::string();
    return m;
  }
  return Analizza(std::move(copia));
}

OMailMessage OMailMessage::Analizza(std::string&& messaggio) {
  OMailMessage m;
  // The bytes live beside the tree that points into them, and go when its last user does.
  struct Albero {
    std::string byte;
    OMimePart radice;
  };
  std::shared_ptr<Albero> albero;
  try {
    albero = std::make_shared<Albero>();
    // The bytes must be in their final place before the parse: the tree points into them, and
    // moving a short string afterwards would move its characters.
    albero->byte = std::move(messaggio);
    albero->radice = OMimeParser::Analizza(albero->byte, m.Errori, 0);
    // Radice points at the root but shares ownership of the whole Albero, so the bytes live as
    // long as any copy of it.
    m.Radice = std::shared_ptr<const OMimePart>(albero, &albero->radice);
    Leggi(m, albero->radice, true);
  } catch (const std::exception& e) {
    Interrotta(m, e);
    try {
      // If the allocation of Albero itself failed, `messaggio` has not been moved from and still
      // holds the bytes. The guess allocates too, hence the inner catch.
      m.Testo = OMimeCharset::Indovina(albero ? std::string_view(albero->byte) : std::string_view(messaggio));
    } catch (...) {
      m.Testo = std::string();
    }
  }
  return m;
}

OMailMessage OMailMessage::AnalizzaSenzaDati(std::string_view messaggio) {
  OMailMessage m;
  try {
    // This tree points into the caller's bytes and ends with the function, so Radice must not be
    // set from it.
    const OMimePart radice = OMimeParser::Analizza(messaggio, m.Errori, 0);
    Leggi(m, radice, false);
  } catch (const std::exception& e) {
    Interrotta(m, e);
    try {
      m.Testo = OMimeCharset::Indovina(messaggio);
    } catch (...) {
      m.Testo = std::string();
    }
  }
  return m;
}

// A fault here only adds a warning: SoloGrezzo stays false and Testo unset, unlike in the full
// parse.
OMailMessage OMailMessage::AnalizzaIntestazioni(std::string_view messaggio) {
  OMailMessage m;
  try {
    auto fine = OMimeParser::FineIntestazioni(messaggio);
    auto h = OMimeHeaders::Analizza(messaggio.substr(0, fine.Lunghezza), &m.Errori);
    LeggiIntestazioni(m, h);
  } catch (const std::exception& e) {
    m.Errori.push_back(std::string("intestazioni illeggibili: ") + e.what());
  }
  return m;
}

// Plain text wins over HTML even when it is empty; HTML is converted only when Testo is unset.
std::string OMailMessage::TestoPerIndice() const& {
  if (Testo) return *Testo;
  if (Html) return OHtmlText::ToPlain(*Html);
  return {};
}

std::string OMailMessage::TestoPerIndice() && {
  if (Testo) return std::move(*Testo);
  return std::as_const(*this).TestoPerIndice();
}

std::string OMailAllegato::ToString() const {
  return Nome + " (" + Tipo + ", " + std::to_string(Dati.size()) + " byte)";
}

// Used when a part names no file. Types are compared exactly, and one outside the list, such as
// image/webp, gets "allegato.bin".
std::string OMailAllegato::NomePredefinito(std::string_view tipo) {
  if (tipo == "text/plain") return "testo.txt";
  if (tipo == "text/html") return "pagina.html";
  if (tipo == "text/calendar") return "invito.ics";
  if (tipo == "image/jpeg" || tipo == "image/jpg") return "immagine.jpg";
  if (tipo == "image/png") return "immagine.png";
  if (tipo == "image/gif") return "immagine.gif";
  if (tipo == "application/pdf") return "documento.pdf";
  if (tipo == "message/rfc822") return "messaggio.eml";
  return "allegato.bin";
}

std::string OMailAllegato::NomeSicuro() const { return NomeSicuro(Nome); }

std::string OMailAllegato::NomeSicuro(std::string_view nome) {
  // Only the last path segment counts, whichever separator the sender used.
  size_t taglio = nome.find_last_of("/\\");
  // "..\dir\x.exe" leaves "x.exe"; a name that ends in a separator leaves nothing and takes the
  // default below.
  if (taglio != std::string_view::npos) nome = nome.substr(taglio + 1);
  std::string r;
  r.reserve(nome.size());
  for (size_t i = 0; i < nome.size();) {
    const size_t prima = i;
    // Moves `i` past the sequence read, so `i - prima` is its length. A substitute from a single
    // byte marks a malformed one and becomes "_", while a real U+FFFD takes three bytes and is
    // kept.
    char32_t cp = utf8::Decodifica(nome, i);
    if (utf8::Controllo(cp) || cp == ':' || cp == '*' || cp == '?' || cp == '"' || cp == '<' || cp == '>' || cp == '|')
      r += '_';
    else if (cp == utf8::kSostituto && i - prima == 1) r += '_';
    else r.append(nome.substr(prima, i - prima));
  }
  // No hidden files, no "." or "..", no trailing dots or blanks.
  std::string_view v = r;
  while (!v.empty() && (v.front() == '.' || v.front() == ' ')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '.' || v.back() == ' ')) v.remove_suffix(1);
  std::string esito(v);
  // UTF-8 never needs fewer bytes than UTF-16 needs units, so a name of up to 200 bytes is already
  // within the limit.
  if (esito.size() > 200) esito = std::string(utf8::TagliaUtf16(esito, 200));
  if (esito.empty()) esito = "allegato";
  return esito;
}

}  // namespace vel
