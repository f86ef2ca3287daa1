#include "import/formati/pst/OPstEml.h"

#include <unicode/uchar.h>

#include "core/OCharset.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "import/formati/pst/OPstHeap.h"
#include "import/formati/pst/OPstReader.h"
#include "mailstore/formati/ORtf.h"
#include "mailstore/mime/OMailComposer.h"

namespace vel {
namespace {

const OGuid kPsetidAddress = *OGuid::Leggi("00062004-0000-0000-C000-000000000046");

// A header value from the file: CR, LF and NUL would end or break its line.
std::string SuUnaRiga(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

bool Inizia(std::string_view s, std::string_view p) { return testo::IniziaIgnoraCase(s, p); }

bool CampoMime(std::string_view riga) { return Inizia(riga, "MIME-Version:") || Inizia(riga, "Content-"); }

bool Continuazione(std::string_view riga) { return !riga.empty() && (riga[0] == ' ' || riga[0] == '\t'); }

std::string Ritaglia(std::string_view s) { return std::string(testo::Trim(s)); }

// \w as a Unicode word character: letters, non-spacing marks, decimal digits, connector punctuation.
bool Parola(UChar32 c) {
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION: return true;
    default: return false;
  }
}

bool Locale(UChar32 c) {
  static constexpr std::string_view altri = ".!#$%&'*+/=?^`{|}~-";
  return Parola(c) || (c < 0x80 && altri.find(char(c)) != std::string_view::npos);
}

bool Dominio(UChar32 c) { return Parola(c) || c == '-'; }

}  // namespace

bool OPstEml::EPosta(const OPstMessaggio& m) {
  std::string c = m.Stringa(0x001A);
  if (c.empty() || testo::UgualeIgnoraCase(c, "IPM")) return true;
  for (std::string_view p : {"IPM.Note", "IPM.Schedule.Meeting", "REPORT.", "IPM.Post", "IPM.Outlook.Recall"})
    if (Inizia(c, p)) return true;
  return false;
}

std::pair<bool, bool> OPstEml::Stato(const OPstMessaggio& m) {
  return {(m.Intero(0x0E07) & 1) != 0, m.Intero(0x1090) == 2};
}

std::optional<ODataOra> OPstEml::Data(const OPstMessaggio& m) {
  for (uint16_t id : {0x0039, 0x0E06, 0x3007, 0x3008})
    if (auto d = m.Data(id)) return d;
  return std::nullopt;
}

std::string OPstEml::Oggetto(const OPstMessaggio& m) {
  std::string s = m.Stringa(0x0037);
  // The subject-prefix marker: U+0001 and one more character.
  if (!s.empty() && s[0] == '\x01') {
    std::u16string u = utf8::AUtf16(s);
    if (u.size() >= 2) return utf8::DaUtf16(std::u16string_view(u).substr(2));
  }
  return s;
}

std::string OPstEml::Smtp(const OPstMessaggio& m) {
  for (uint16_t id : {0x5D01, 0x0C1F, 0x5D02, 0x0065}) {
    std::string s = m.Stringa(id);
    if (s.find('@') != std::string::npos) return s;
  }
  return {};
}

std::string OPstEml::SmtpDestinatario(const std::unordered_map<uint16_t, OPstValore>& riga) {
  for (uint16_t id : {0x39FE, 0x3003}) {
    auto it = riga.find(id);
    std::string s = it == riga.end() ? std::string() : StringaDi(&it->second);
    if (s.find('@') != std::string::npos) return s;
  }
  return {};
}

std::optional<std::string> OPstEml::Html(const OPstMessaggio& m) {
  const OPstValore* v = m[0x1013];
  if (!v) return std::nullopt;
  if (const std::string* t = v->Testo()) return t->empty() ? std::nullopt : std::optional<std::string>(*t);
  const std::string* b = m.Byte(0x1013);
  if (!b || b->empty()) return std::nullopt;
  int cp = m.Intero(0x3FDE);
  std::optional<std::string> s;
  if (cp > 0 && cp != 65001) s = OCharset::DecodificaCodePage(*b, OPstHeap::CodePage(cp));
  else s = OCharset::DecodificaCodePage(*b, 65001);
  std::string h = s.value_or(*b);
  while (!h.empty() && h.back() == '\0') h.pop_back();
  return h;
}

std::string OPstEml::Eml(const OPstMessaggio& m) { return Componi(m, nullptr); }

std::string OPstEml::Eml(OPstMessaggio&& m) { return Componi(m, &m); }

std::string OPstEml::Componi(const OPstMessaggio& m, OPstMessaggio* proprio) {
  OMailComposer c;
  c.ConCcn = true;
  c.Oggetto = SuUnaRiga(Oggetto(m));
  std::string nome = m.Stringa(0x0C1A);
  if (nome.empty()) nome = m.Stringa(0x0042);
  c.Da = OMailAddress(SuUnaRiga(nome), SuUnaRiga(Smtp(m)));
  for (const auto& riga : m.Destinatari) {
    auto it = riga.find(0x3001);
    std::string n = SuUnaRiga(it == riga.end() ? std::string() : StringaDi(&it->second));
    std::string a = SuUnaRiga(SmtpDestinatario(riga));
    if (n.empty() && a.empty()) continue;
    auto t = riga.find(0x0C15);
    int tipo =
        t != riga.end() && std::holds_alternative<int32_t>(t->second.V) ? (std::get<int32_t>(t->second.V) & 0x0F) : 1;
    (tipo == 2 ? c.Cc : tipo == 3 ? c.Ccn : c.A).emplace_back(n, a);
  }
  if (auto d = Data(m)) c.Data = ODataOraOffset::DaUtc(*d, dataora::OffsetLocaleMinuti(d->Ticks));
  std::string id = SuUnaRiga(Ritaglia(m.Stringa(0x1035)));
  if (utf8::LunghezzaUtf16(id) > 2) c.MessageId = id;
  std::string risposta = SuUnaRiga(Ritaglia(m.Stringa(0x1042)));
  if (utf8::LunghezzaUtf16(risposta) > 2) c.InRispostaA = risposta;

  std::optional<std::string> html = Html(m);
  std::optional<std::string> rtf;
  if (!html) {
    if (const std::string* compresso = m.Byte(0x1009)) {
      try {
        rtf = ORtf::Decomprimi(*compresso);
        html = ORtf::Html(*rtf);
      } catch (const ORtfException&) {
        rtf.reset();
        html.reset();
      }
    }
  }
  std::string testoCorpo = m.Stringa(0x1000);
  if (testoCorpo.empty() && !html && rtf) testoCorpo = ORtf::Estrai(*rtf, false);
  if (testoCorpo.empty() && html) c.Testo.reset();
  else c.Testo = testoCorpo;
  c.Html = html;

  for (size_t ia = 0; ia < m.Allegati.size(); ++ia) {
    const OPstAllegato& a = m.Allegati[ia];
    if (a.Incorporato) {
      std::string o = NomeFile(Oggetto(*a.Incorporato));
      c.Allegati.push_back(
          {(o.empty() ? std::string("messaggio") : o) + ".eml", "message/rfc822", Eml(*a.Incorporato), std::nullopt});
      continue;
    }
    if (!a.Dati) continue;
    OMailAllegatoUscita u;
    u.Nome = SuUnaRiga(a.Nome());
    if (u.Nome.empty()) u.Nome = "allegato";
    auto tipo = a.Proprieta.find(0x370E);
    std::string mime = tipo == a.Proprieta.end() ? std::string() : SuUnaRiga(StringaDi(&tipo->second.Valore));
    u.TipoMedia = mime.empty() ? TipoDaNome(u.Nome) : mime;
    u.Dati = proprio ? std::move(*proprio->Allegati[ia].Dati) : *a.Dati;
    auto cid = a.Proprieta.find(0x3712);
    std::string id2 = cid == a.Proprieta.end() ? std::string() : SuUnaRiga(StringaDi(&cid->second.Valore));
    if (!id2.empty() && html) {
      size_t i = id2.find_first_not_of("<>");
      size_t f = id2.find_last_not_of("<>");
      std::string nudo = i == std::string::npos ? std::string() : id2.substr(i, f - i + 1);
      if (!nudo.empty() && testo::TrovaIgnoraCase(*html, "cid:" + nudo) != std::string::npos) u.ContentId = nudo;
    }
    c.Allegati.push_back(std::move(u));
  }

  std::string composto = c.Componi();
  std::string trasporto = m.Stringa(0x007D);
  if (utf8::LunghezzaUtf16(trasporto) >= 21) return ConIntestazioniOriginali(trasporto, composto);
  return composto;
}

std::string OPstEml::ConIntestazioniOriginali(std::string_view trasporto, std::string_view composto) {
  size_t vuota = composto.find("\r\n\r\n");
  if (vuota == std::string_view::npos) return std::string(composto);
  std::string_view blocco = composto.substr(0, vuota);
  std::string_view corpo = composto.substr(vuota + 4);

  std::vector<std::string_view> nostre;
  bool tieni = false;
  for (std::string_view riga : testo::Dividi(blocco, '\n')) {
    if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    if (Continuazione(riga)) {
      if (tieni) nostre.push_back(riga);
      continue;
    }
    tieni = CampoMime(riga);
    if (tieni) nostre.push_back(riga);
  }

  std::string out;
  bool passa = true;  // continuation lines before the first field pass
  for (std::string_view riga : testo::Dividi(trasporto, '\n')) {
    if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    if (riga.empty()) continue;
    if (!Continuazione(riga)) passa = riga.find(':') != std::string_view::npos && !CampoMime(riga);
    if (!passa) continue;
    // No NUL and no bare CR inside a stored header line.
    for (char ch : riga)
      if (ch != '\0' && ch != '\r') out += ch;
    out += "\r\n";
  }
  for (std::string_view riga : nostre) {
    out.append(riga);
    out += "\r\n";
  }
  out += "\r\n";
  out.append(corpo);
  return out;
}

std::string OPstEml::NomeFile(std::string_view testo) {
  std::string s;
  for (char c : testo) {
    bool vietato = uint8_t(c) < 0x20 || std::string_view("\"<>|:*?\\/").find(c) != std::string_view::npos;
    s += vietato ? '_' : c;
  }
  s = Ritaglia(s);
  return std::string(utf8::TagliaUtf16(s, 80));
}

std::string OPstEml::TipoDaNome(std::string_view nome) {
  size_t p = nome.rfind('.');
  if (p == std::string_view::npos) return "application/octet-stream";
  std::string est = utf8::MinuscoloInvariante(nome.substr(p));
  static const std::pair<std::string_view, std::string_view> tabella[] = {
      {".txt", "text/plain"},
      {".ics", "text/calendar"},
      {".html", "text/html"},
      {".htm", "text/html"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".eml", "message/rfc822"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (auto [e, t] : tabella)
    if (est == e) return std::string(t);
  return "application/octet-stream";
}

std::string OPstEml::TrovaIndirizzo(std::string_view testo) {
  std::u32string u;
  std::vector<size_t> pos;  // byte offset of each code point
  for (size_t i = 0; i < testo.size();) {
    UChar32 c;
    size_t inizio = i;
    int32_t ii = int32_t(i);
    U8_NEXT(testo.data(), ii, int32_t(testo.size()), c);
    i = size_t(ii);
    if (c < 0) c = 0xFFFD;
    u.push_back(char32_t(c));
    pos.push_back(inizio);
  }
  pos.push_back(testo.size());
  const size_t n = u.size();
  size_t i = 0;
  while (i < n) {
    if (!Locale(UChar32(u[i]))) {
      ++i;
      continue;
    }
    size_t fineLocale = i;
    while (fineLocale < n && Locale(UChar32(u[fineLocale]))) ++fineLocale;
    // Every start inside this run reaches the same character after it: it must be the at sign.
    if (fineLocale < n && u[fineLocale] == U'@') {
      size_t k = fineLocale + 1;
      size_t etichetta = k;
      while (k < n && Dominio(UChar32(u[k]))) ++k;
      if (k > etichetta) {
        size_t fine = 0;
        while (k < n && u[k] == U'.') {
          size_t j = k + 1;
          while (j < n && Dominio(UChar32(u[j]))) ++j;
          if (j == k + 1) break;
          k = j;
          fine = k;
        }
        if (fine) return std::string(testo.substr(pos[i], pos[fine] - pos[i]));
      }
    }
    i = fineLocale + 1;
  }
  return {};
}

std::string OPstEml::Valore(OPstReader& reader, const OPstMessaggio& m, uint32_t dispid) {
  auto id = reader.IdConNome(kPsetidAddress, dispid);
  if (!id) return {};
  return Ritaglia(m.Stringa(*id));
}

OPstContatto OPstEml::Contatto(OPstReader& reader, const OPstMessaggio& m) {
  OPstContatto c;
  static const uint32_t slot[3][3] = {{0x8083, 0x8080, 0x8084}, {0x8093, 0x8090, 0x8094}, {0x80A3, 0x80A0, 0x80A4}};
  for (const auto& s : slot) {
    std::string indirizzo = Valore(reader, m, s[0]);
    if (indirizzo.find('@') == std::string::npos)
      indirizzo = TrovaIndirizzo(Valore(reader, m, s[1]) + " " + Valore(reader, m, s[2]));
    if (indirizzo.empty()) continue;
    std::string chiave = utf8::MinuscoloInvariante(indirizzo);
    bool gia = false;
    for (const auto& e : c.Email) gia = gia || utf8::MinuscoloInvariante(e) == chiave;
    if (!gia) c.Email.push_back(indirizzo);
  }
  for (uint16_t id : {0x3A1C, 0x3A08, 0x3A09}) {
    std::string t = m.Stringa(id);
    if (!t.empty() && std::find(c.Telefoni.begin(), c.Telefoni.end(), t) == c.Telefoni.end()) c.Telefoni.push_back(t);
  }
  c.Nome = m.Stringa(0x3001);
  if (c.Nome.empty()) c.Nome = Ritaglia(m.Stringa(0x3A06) + " " + m.Stringa(0x3A11));
  c.Organizzazione = m.Stringa(0x3A16);
  c.Soprannome = m.Stringa(0x3A4F);
  c.Note = m.Stringa(0x1000);
  return c;
}

}  // namespace vel
