/*
 * Builds an outgoing message as one string with CRLF line ends. Componi first checks the address
 * and header values it writes as they stand, then writes the header through Intestazione, which
 * folds long lines, and assembles the body from the inside out: text, alternatives, inline parts,
 * attachments. Text parts go through TipoTesto, which picks 7bit or QuotedPrintable, and names and
 * subjects outside printable ASCII go through Parole. Componi keeps a generated MessageId in the
 * object, so composing again reuses it. CambiaData works on its own, on the text of a finished
 * message.
 */
#include "mailstore/mime/OMailComposer.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <array>

#include "core/OBase64.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"
#include "mailstore/mime/OHtmlText.h"

namespace vel {

namespace {

constexpr std::string_view kCRLF = "\r\n";
// Indexed by GiornoSettimana, with Sunday at 0. Mail dates use these English names in every
// locale, so they must not be translated.
constexpr std::array<std::string_view, 7> kGiorni = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMesi = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kDominioRiserva = "velmaris.local";

// Every character outside ASCII becomes "?", as the final US-ASCII step does.
std::string Ascii(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      r += s[i++];
    } else {
      utf8::Decodifica(s, i);
      r += '?';
    }
  }
  return r;
}

// True for the empty string as well, so Parole returns an empty subject unchanged.
bool Stampabile(std::string_view s) {
  for (unsigned char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

// A CR or LF in a value would end its header line and start another one, so either of them, or a
// NUL, throws OMimeException. Display names and the subject are not passed here, because Parole
// encodes them as soon as they hold a control character.
void Controlla(std::string_view nome, std::string_view valore) {
  for (char c : valore)
    if (c == '\r' || c == '\n' || c == '\0')
      throw OMimeException("carattere non ammesso nell'intestazione " + std::string(nome));
}

// Blanks, control characters, non-ASCII bytes and ":" are refused, since the first colon ends the
// name: "X-Tag" passes, "X Tag" throws.
void ControllaNome(std::string_view nome) {
  bool buono = !nome.empty();
  for (unsigned char c : nome) buono = buono && c > 32 && c < 127 && c != ':';
  if (!buono) throw OMimeException("nome di intestazione non valido: " + Ascii(nome));
}

std::string Due(int v) {
  std::string r = std::to_string(v);
  return r.size() < 2 ? "0" + r : r;
}

// Gives identifiers one common form, "a@b" and "<a@b>" both becoming "<a@b>", which lets Componi
// compare them as plain strings.
std::string ConParentesi(std::string_view id) {
  std::string t(testo::Trim(id));
  if (t.starts_with("<")) return t;
  return "<" + t + ">";
}

// Characters that a display name may hold only inside double quotes.
bool Speciale(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case ':':
    case ';':
    case '@':
    case '\\':
    case ',':
    case '.':
    case '"': return true;
    default: return false;
  }
}

std::string Indirizzo(const OMailAddress& a) {
  std::string_view nome = testo::Trim(a.Nome);
  if (nome.empty()) return a.Indirizzo;
  std::string n;
  // Encoding is tried before quoting because an encoded word inside quotes is not decoded by mail
  // readers. A printable name such as Sales, Rome is quoted instead, or its comma would split the
  // address list.
  if (!Stampabile(nome)) {
    n = OMailComposer::Parole(nome);
  } else if (std::any_of(nome.begin(), nome.end(), Speciale)) {
    n = "\"";
    for (char c : nome) {
      if (c == '\\') n += "\\\\";
      else if (c == '"') n += "\\\"";
      else n += c;
    }
    n += '"';
  } else {
    n = std::string(nome);
  }
  return n + " <" + a.Indirizzo + ">";
}

std::string Indirizzi(const std::vector<OMailAddress>& l) {
  std::string r;
  for (size_t i = 0; i < l.size(); ++i) {
    if (i) r += ", ";
    r += Indirizzo(l[i]);
  }
  return r;
}

// The "=_" cannot occur in quoted-printable content, where "=" is followed by two hex digits or a
// line end, nor in base64. Each multipart needs its own boundary, so nested ones must not share a
// result.
std::string Confine() { return "=_Velmaris_" + OGuid::Nuovo().N(); }

// A part as written: its header lines (each with CRLF) and its content.
struct Parte {
  // Ends with CRLF, so the one Tutto adds makes the blank line between header and content.
  std::string intestazione;
  std::string contenuto;
  std::string Tutto() const { return intestazione + std::string(kCRLF) + contenuto; }
};

// Brings CRLF, lone CR and lone LF to CRLF first, because QuotedPrintable takes only CRLF for a
// line break and would escape the others.
Parte TipoTesto(std::string_view tipo, std::string_view t) {
  std::string norm;
  norm.reserve(t.size() + t.size() / 16);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
      norm += kCRLF;
    } else if (t[i] == '\n') {
      norm += kCRLF;
    } else {
      norm += t[i];
    }
  }
  bool setteBit = true;
  for (unsigned char c : norm)
    if (c >= 0x80) {
      setteBit = false;
      break;
    }
  // ASCII text still leaves 7bit when a line is longer than 76 characters or starts with "From ",
  // which mailbox files use as a message separator. One such line switches the whole part to
  // quoted-printable.
  if (setteBit) {
    size_t pos = 0;
    while (pos <= norm.size()) {
      size_t f = norm.find(kCRLF, pos);
      std::string_view riga = std::string_view(norm).substr(pos, f == std::string::npos ? std::string::npos : f - pos);
      if (riga.size() > 76 || (riga.size() >= 5 && riga.starts_with("From "))) {
        setteBit = false;
        break;
      }
      if (f == std::string::npos) break;
      pos = f + 2;
    }
  }
  Parte p;
  p.intestazione = "Content-Type: " + std::string(tipo) + "; charset=utf-8\r\n";
  if (setteBit) {
    p.intestazione += "Content-Transfer-Encoding: 7bit\r\n";
    p.contenuto = std::move(norm);
    if (!p.contenuto.ends_with(kCRLF)) p.contenuto += kCRLF;
  } else {
    p.intestazione += "Content-Transfer-Encoding: quoted-printable\r\n";
    p.contenuto = OMailComposer::QuotedPrintable(norm);
  }
  return p;
}

// The plain ASCII form of a file name, always quoted. Each non-ASCII character, control character,
// quote or backslash becomes one "_", so nothing in the name can close the quotes or break the
// line.
std::string NomeSemplice(std::string_view nome) {
  std::string r = "\"";
  for (size_t i = 0; i < nome.size();) {
    const unsigned char c = static_cast<unsigned char>(nome[i]);
    if (c >= 0x80) {
      utf8::Decodifica(nome, i);
      r += '_';
      continue;
    }
    ++i;
    r += (c < 32 || c > 126 || c == '"' || c == '\\') ? '_' : char(c);
  }
  return r + "\"";
}

// An attachment's header lines; `setteBit` tells whether its content goes as it stands.
std::string IntestazioneAllegato(const OMailAllegatoUscita& a, bool& setteBit) {
  Controlla("Content-Type", a.TipoMedia);
  const std::string nome = a.Nome.empty() ? std::string("allegato") : a.Nome;
  const std::string semplice = NomeSemplice(nome);
  std::string h = "Content-Type: " + Ascii(a.TipoMedia) + ";\r\n name=" + semplice + "\r\n";
  const bool inl = a.ContentId && !a.ContentId->empty();
  if (inl) {
    Controlla("Content-ID", *a.ContentId);
    h += "Content-ID: " + Ascii(ConParentesi(*a.ContentId)) + "\r\n";
  }
  h += inl ? "Content-Disposition: inline;\r\n " : "Content-Disposition: attachment;\r\n ";
  if (Stampabile(nome)) {
    h += "filename=" + semplice + "\r\n";
  } else {
    // The full name goes percent-encoded in filename*, and the plain form follows for readers that
    // do not know the extended parameter.
    h += "filename*=utf-8''" + url::Codifica(nome) + ";\r\n filename=" + semplice + "\r\n";
  }
  // Only a message/rfc822 attachment made wholly of ASCII bytes goes as it stands; the rest is
  // base64. AggiungiContenutoAllegato must get this same flag, or the content would not match the
  // encoding declared here.
  setteBit = testo::UgualeIgnoraCase(a.TipoMedia, "message/rfc822");
  for (unsigned char c : a.Dati)
    if (c >= 0x80) {
      setteBit = false;
      break;
    }
  h += setteBit ? "Content-Transfer-Encoding: 7bit\r\n" : "Content-Transfer-Encoding: base64\r\n";
  return h;
}

// Appends an attachment's content to `out`: attachments of megabytes are encoded straight into the message.
void AggiungiContenutoAllegato(std::string& out, const OMailAllegatoUscita& a, bool setteBit) {
  if (setteBit) {
    out += a.Dati;
    if (!a.Dati.ends_with(kCRLF)) out += kCRLF;
  } else {
    base64::AggiungiRighe(out, a.Dati);
  }
}

Parte ParteAllegato(const OMailAllegatoUscita& a) {
  Parte p;
  bool setteBit = false;
  p.intestazione = IntestazioneAllegato(a, setteBit);
  AggiungiContenutoAllegato(p.contenuto, a, setteBit);
  return p;
}

// The room an attachment takes in the message, roughly: its content encoded and its header lines.
size_t SpazioAllegato(const OMailAllegatoUscita& a) { return a.Dati.size() / 57 * 78 + 78 + 512 + a.Nome.size() * 4; }

// A multipart of the given subtype: header lines and content.
Parte Multipart(std::string_view intestazioneTipo, const std::vector<Parte>& parti, const std::string& confine) {
  // The type passed in must end with ";" because the boundary follows as a parameter on a folded
  // line.
  Parte m;
  m.intestazione = std::string(intestazioneTipo) + "\r\n boundary=\"" + confine + "\"\r\n";
  for (size_t i = 0; i < parti.size(); ++i) {
    // The CRLF before a delimiter belongs to the delimiter, so the part keeps its own last line
    // end.
    if (i) m.contenuto += kCRLF;
    m.contenuto += "--" + confine + "\r\n";
    m.contenuto += parti[i].Tutto();
  }
  m.contenuto += "\r\n--" + confine + "--\r\n";
  return m;
}

}  // namespace

std::string OMailAllegatoUscita::ToString() const {
  return "OMailAllegatoUscita { Nome = " + Nome + ", TipoMedia = " + TipoMedia +
         ", Dati = " + std::to_string(Dati.size()) + " byte, ContentId = " + ContentId.value_or("") + " }";
}

// Folds at spaces so that lines stay within 78 characters where the value allows it. The space at
// the cut is kept and opens the next line, which is what marks it as a continuation. Ascii runs
// first, so bytes and characters count the same.
std::string OMailComposer::Intestazione(std::string_view nome, std::string_view valore) {
  std::string resto = Ascii(std::string(nome) + ": " + std::string(valore));
  std::string out;
  const size_t minimo = nome.size() + 1;
  while (resto.size() > 78) {
    size_t taglio = std::string::npos;
    size_t ultimo = resto.rfind(' ', 77);
    // For "Subject" minimo is 8, the space right after the colon; cutting there would leave a line
    // with the name alone. When no usable space lies in the first 78 characters, the line runs on
    // to the next space, or stays whole.
    if (ultimo != std::string::npos && ultimo > minimo) taglio = ultimo;
    else taglio = resto.find(' ', 78);
    if (taglio == std::string::npos) break;
    out.append(resto, 0, taglio);
    out += kCRLF;
    resto.erase(0, taglio);
  }
  out += resto;
  out += kCRLF;
  return out;
}

std::string OMailComposer::QuotedPrintable(std::string_view b) {
  static constexpr char kEsa[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(b.size() + b.size() / 8 + 4);
  size_t conta = 0;
  bool inizioRiga = true;
  auto scrivi = [&](std::string_view pezzo) {
    // The limit of 75 leaves room for the "=" of a soft break, so lines reach at most 76. An
    // escape arrives as one piece of three and is never split: at conta 73, "=C3" would make 76
    // and moves to the next line.
    if (conta + pezzo.size() > 75) {
      out += "=\r\n";
      conta = 0;
    }
    out += pezzo;
    conta += pezzo.size();
    inizioRiga = false;
  };
  auto codifica = [&](unsigned char c) {
    const char p[3] = {'=', kEsa[c >> 4], kEsa[c & 15]};
    scrivi(std::string_view(p, 3));
  };
  // A blank just written at the end of a line is taken back and written encoded.
  auto riprendiBianco = [&] {
    // Blanks at the end of a line can be lost in transport, so "a " before a line end becomes
    // "a=20". The test on conta comes first because out may still be empty.
    if (conta > 0 && (out.back() == ' ' || out.back() == '\t')) {
      const unsigned char c = static_cast<unsigned char>(out.back());
      out.pop_back();
      --conta;
      codifica(c);
    }
  };
  for (size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c == '\r' && i + 1 < b.size() && b[i + 1] == '\n') {
      riprendiBianco();
      out += kCRLF;
      conta = 0;
      inizioRiga = true;
      ++i;
      continue;
    }
    // At the start of a text line "." and the F of "From " are escaped, giving "=2E" and "=46rom
    // ", since mail transport and mailbox files give such lines a meaning of their own.
    const bool diretto = ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') &&
                         !(inizioRiga && (c == '.' || (c == 'F' && b.substr(i + 1, 4) == "rom ")));
    if (diretto) {
      const char p = char(c);
      scrivi(std::string_view(&p, 1));
    } else {
      codifica(c);
    }
  }
  riprendiBianco();
  if (!out.ends_with(kCRLF)) out += kCRLF;
  return out;
}

// Writes text outside printable ASCII as base64 encoded words, each decodable alone. The text is
// cut between grapheme clusters, so an accent or a joined emoji is not parted from its base.
std::string OMailComposer::Parole(std::string_view t) {
  if (Stampabile(t)) return std::string(t);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), int32_t(t.size())));
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
  std::vector<std::string> pezzi;
  std::string corrente;
  auto aggiungi = [&](std::string cluster) {
    // Pieces stay under 40 bytes unless one cluster is longer. At 39 bytes the base64 takes 52
    // characters and the wrapper 12, which makes 64, below the limit of 75 for an encoded word.
    if (!corrente.empty() && corrente.size() + cluster.size() >= 40) {
      pezzi.push_back(std::move(corrente));
      corrente.clear();
    }
    corrente += cluster;
  };
  if (U_SUCCESS(err) && bi) {
    bi->setText(u);
    int32_t inizio = bi->first();
    for (int32_t fine = bi->next(); fine != icu::BreakIterator::DONE; inizio = fine, fine = bi->next()) {
      std::string c;
      u.tempSubStringBetween(inizio, fine).toUTF8String(c);
      aggiungi(std::move(c));
    }
  } else {
    // Without a break iterator the cuts fall between code points, which still never splits a UTF-8
    // sequence.
    std::string valido;
    u.toUTF8String(valido);
    for (size_t i = 0; i < valido.size();) {
      size_t p = i;
      utf8::Decodifica(valido, i);
      aggiungi(valido.substr(p, i - p));
    }
  }
  if (!corrente.empty()) pezzi.push_back(std::move(corrente));
  std::string r;
  for (size_t i = 0; i < pezzi.size(); ++i) {
    // Readers drop the blank between adjacent encoded words, so it adds nothing to the text while
    // giving Intestazione a place to fold.
    if (i) r += ' ';
    r += "=?utf-8?B?" + base64::Codifica(pezzi[i]) + "?=";
  }
  return r;
}

// Unlike Indirizzo this leaves non-ASCII letters readable. The need for quotes is decided before
// inner quotes turn into apostrophes, so The "Team" becomes "The 'Team'".
std::string OMailComposer::IndirizzoLeggibile(const OMailAddress& a) {
  std::string_view nome = testo::Trim(a.Nome);
  if (nome.empty()) return a.Indirizzo;
  std::string n(nome);
  const bool virgolette = std::any_of(n.begin(), n.end(), Speciale);
  for (char& c : n)
    if (c == '"') c = '\'';
  if (virgolette) n = "\"" + n + "\"";
  return n + " <" + a.Indirizzo + ">";
}

std::string OMailComposer::TestoData(const ODataOraOffset& d) {
  const ODataOra o = d.Orologio();
  // The sign is written separately because division alone would lose it below one hour: -30 gives
  // "-0030", and -90 gives "-0130".
  const int off = d.OffsetMinuti < 0 ? -d.OffsetMinuti : d.OffsetMinuti;
  return std::string(kGiorni[size_t(o.GiornoSettimana())]) + ", " + Due(o.Giorno()) + " " +
         std::string(kMesi[size_t(o.Mese() - 1)]) + " " + std::to_string(o.Anno()) + " " + Due(o.Ora()) + ":" +
         Due(o.Minuto()) + ":" + Due(o.Secondo()) + " " + (d.OffsetMinuti < 0 ? "-" : "+") + Due(off / 60) +
         Due(off % 60);
}

// Lists each address once, ignoring case, with the first spelling kept. Ccn is included whatever
// ConCcn says, since that flag only decides whether Componi writes a Bcc line.
std::vector<std::string> OMailComposer::TuttiDestinatari() const {
  std::vector<std::string> r;
  for (const auto* l : {&A, &Cc, &Ccn})
    for (const auto& a : *l) {
      std::string ind(testo::Trim(a.Indirizzo));
      if (ind.empty()) continue;
      bool gia = false;
      for (const auto& x : r) gia = gia || testo::UgualeIgnoraCase(x, ind);
      if (!gia) r.push_back(std::move(ind));
    }
  return r;
}

std::string OMailComposer::Componi() {
  // Values written as they stand must stay on their own line.
  Controlla("From", Da.Indirizzo);
  if (RispondiA) Controlla("Reply-To", RispondiA->Indirizzo);
  for (const auto* l : {&A, &Cc, &Ccn})
    for (const auto& a : *l) Controlla("To", a.Indirizzo);
  if (MessageId) Controlla("Message-ID", *MessageId);
  if (InRispostaA) Controlla("In-Reply-To", *InRispostaA);
  for (const auto& r : Riferimenti) Controlla("References", r);
  if (Newsgroups) Controlla("Newsgroups", *Newsgroups);
  for (const auto& [n, v] : Intestazioni) {
    ControllaNome(n);
    Controlla(n, v);
  }
  if (Calendario) Controlla("Content-Type", Calendario->second);

  std::string h;
  h += Intestazione("Date", TestoData(Data));
  h += Intestazione("From", Indirizzo(Da));
  if (RispondiA) h += Intestazione("Reply-To", Indirizzo(*RispondiA));
  if (!A.empty()) h += Intestazione("To", Indirizzi(A));
  if (!Cc.empty()) h += Intestazione("Cc", Indirizzi(Cc));
  if (ConCcn && !Ccn.empty()) h += Intestazione("Bcc", Indirizzi(Ccn));
  if (Newsgroups && !Newsgroups->empty()) h += Intestazione("Newsgroups", *Newsgroups);
  h += Intestazione("Subject", Parole(Oggetto));
  // The new identifier borrows the sender's domain, or the reserve one when the address has no "@"
  // or nothing after it.
  if (!MessageId) {
    const std::string& ind = Da.Indirizzo;
    size_t at = ind.rfind('@');
    std::string dominio =
        (at == std::string::npos || at + 1 == ind.size()) ? std::string(kDominioRiserva) : ind.substr(at + 1);
    MessageId = "<" + OGuid::Nuovo().N() + "@" + dominio + ">";
  }
  h += Intestazione("Message-ID", *MessageId);
  if (InRispostaA && !InRispostaA->empty()) h += Intestazione("In-Reply-To", ConParentesi(*InRispostaA));
  {
    std::vector<std::string> rif;
    for (const auto& r : Riferimenti) rif.push_back(ConParentesi(r));
    // The message being answered closes the reference chain unless it is already listed, which
    // keeps threads together when Riferimenti is empty.
    if (InRispostaA && !InRispostaA->empty()) {
      std::string ir = ConParentesi(*InRispostaA);
      if (std::find(rif.begin(), rif.end(), ir) == rif.end()) rif.push_back(std::move(ir));
    }
    if (!rif.empty()) h += Intestazione("References", testo::Unisci(rif, " "));
  }
  for (const auto& [n, v] : Intestazioni) h += Intestazione(n, v);
  h += "MIME-Version: 1.0\r\n";

  // The body: a text part, or the alternatives.
  const std::string piano = Testo ? *Testo : Html ? OHtmlText::ToPlain(*Html) : std::string();
  Parte corpo;
  if (!Html && !Calendario) {
    corpo = TipoTesto("text/plain", piano);
  } else {
    // Alternatives go from plainest to richest, because readers show the last one they support.
    std::vector<Parte> alt{TipoTesto("text/plain", piano)};
    if (Html) alt.push_back(TipoTesto("text/html", *Html));
    if (Calendario) alt.push_back(TipoTesto("text/calendar; method=" + Ascii(Calendario->second), Calendario->first));
    corpo = Multipart("Content-Type: multipart/alternative;", alt, Confine());
  }
  std::vector<const OMailAllegatoUscita*> inl, allegati;
  for (const auto& a : Allegati) {
    // Inline parts need HTML that can refer to them by Content-ID; without Html they join the
    // ordinary attachments.
    if (Html && a.ContentId && !a.ContentId->empty()) {
      inl.push_back(&a);
    } else {
      bool gia = false;
      // Compares whole attachments, so only equal ones are dropped; the same name with different
      // data stays.
      for (const auto* x : allegati) gia = gia || *x == a;
      if (!gia) allegati.push_back(&a);
    }
  }
  if (!inl.empty()) {
    // Inline parts exist only with Html, so corpo is a multipart/alternative here, as the type
    // parameter declares.
    std::vector<Parte> parti{corpo};
    for (const auto* a : inl) parti.push_back(ParteAllegato(*a));
    corpo = Multipart("Content-Type: multipart/related; type=\"multipart/alternative\";", parti, Confine());
  }
  if (allegati.empty()) return h + corpo.Tutto();
  const std::string m = Confine();
  // Written once into a buffer of about the final size.
  size_t spazio = h.size() + corpo.intestazione.size() + corpo.contenuto.size() + 256;
  for (const auto* a : allegati) spazio += SpazioAllegato(*a) + m.size();
  std::string r;
  r.reserve(spazio);
  r += h;
  r += Intestazione("Content-Type", "multipart/mixed; boundary=\"" + m + "\"");
  // The leading CRLF ends the header. MIME readers skip the sentence, which stands before the
  // first delimiter.
  r += "\r\nQuesto e' un messaggio in formato MIME.\r\n";
  r += "--" + m + "\r\n";
  r += corpo.intestazione;
  r += kCRLF;
  r += corpo.contenuto;
  for (const auto* a : allegati) {
    r += "\r\n--" + m + "\r\n";
    bool setteBit = false;
    r += IntestazioneAllegato(*a, setteBit);
    r += kCRLF;
    AggiungiContenutoAllegato(r, *a, setteBit);
  }
  r += "\r\n--" + m + "--\r\n";
  return r;
}

// Replaces the first Date field, or puts one at the top when there is none, and leaves the body
// untouched.
std::string OMailComposer::CambiaData(std::string_view messaggio, const ODataOraOffset& data) {
  size_t vuota = messaggio.find("\r\n\r\n");
  // The block keeps the CRLF of its last header line, while the blank line's own CRLF stays with
  // the rest.
  const size_t fineBlocco = vuota == std::string_view::npos ? messaggio.size() : vuota + 2;
  std::string blocco(messaggio.substr(0, fineBlocco));
  const std::string riga = "Date: " + TestoData(data) + "\r\n";
  size_t inizio = std::string::npos;
  if (testo::IniziaIgnoraCase(blocco, "Date:")) {
    inizio = 0;
  } else {
    // Only line starts are tested, so "Resent-Date:" does not match.
    for (size_t p = blocco.find(kCRLF); p != std::string::npos; p = blocco.find(kCRLF, p + 2))
      if (testo::IniziaIgnoraCase(std::string_view(blocco).substr(p + 2), "Date:")) {
        inizio = p + 2;
        break;
      }
  }
  if (inizio == std::string::npos) {
    blocco = riga + blocco;
  } else {
    size_t fine = inizio;
    // A folded field goes on over lines that begin with a blank, and these are replaced along with
    // it; otherwise they would attach themselves to the new date.
    while (true) {
      size_t p = blocco.find(kCRLF, fine);
      if (p == std::string::npos) {
        fine = blocco.size();
        break;
      }
      fine = p + 2;
      if (fine >= blocco.size() || (blocco[fine] != ' ' && blocco[fine] != '\t')) break;
    }
    blocco.replace(inizio, fine - inizio, riga);
  }
  return blocco + std::string(messaggio.substr(fineBlocco));
}

}  // namespace vel
