/*
 * Turns feed bytes into one model and each item of it into a mail message, and also finds feed
 * addresses in pasted text or in an HTML page. Analizza parses the bytes with pugixml and picks
 * the RSS or Atom branch by the root element; VoceRss or VoceAtom then copies an item into plain
 * strings, since node handles die with the parsed document. Eml works on that model alone, without
 * the XML. Element names are compared without their namespace prefix, so dc:date and date are the
 * same name here.
 */
#include "engine/feed/OFeed.h"

#include <openssl/sha.h>
#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_set>

#include "core/OCharset.h"
#include "core/OEntitaHtml.h"
#include "core/OHex.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"
#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMailComposer.h"
#include "mailstore/mime/OMailDate.h"

namespace vel {

namespace {

using pugi::xml_node;

// Cuts at the last colon: rdf:RDF gives RDF, and a name without one comes back whole. The view
// points into the document's memory and is valid only as long as the document.
std::string_view NomeLocale(const xml_node& n) {
  std::string_view nome = n.name();
  auto due = nome.rfind(':');
  return due == std::string_view::npos ? nome : nome.substr(due + 1);
}

// Tells media:content from a bare content element, which NomeLocale makes equal.
bool ConPrefisso(const xml_node& n) { return std::string_view(n.name()).find(':') != std::string_view::npos; }

// The next node of a pre-order walk below `radice` (never recursive: a document may nest deeply).
xml_node Prossimo(const xml_node& n, const xml_node& radice) {
  if (n.first_child()) return n.first_child();
  xml_node c = n;
  // Climbs until an ancestor has a next sibling. Stopping at `radice` before its own siblings are
  // looked at keeps the walk inside the subtree.
  while (c && c != radice) {
    if (c.next_sibling()) return c.next_sibling();
    c = c.parent();
  }
  return {};
}

// Visits text and CDATA nodes as well as elements, so a callback that wants elements must check
// the type itself. `radice` is not passed to it.
template <typename F>
void OgniDiscendente(const xml_node& radice, F&& f) {
  for (xml_node n = radice.first_child(); n; n = Prossimo(n, radice)) f(n);
}

std::string TestoTutto(const xml_node& e) {
  std::string out;
  OgniDiscendente(e, [&](const xml_node& n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
  });
  return out;
}

// The children of an xhtml content element written back as markup (the wrapping div's children
// when there is one, as Atom asks).
std::string Xhtml(const xml_node& e) {
  xml_node dentro = e;
  // The first child element, not the first child: text before the div must not hide it.
  xml_node primo = e.find_child([](const xml_node& c) { return c.type() == pugi::node_element; });
  if (primo && NomeLocale(primo) == "div") dentro = primo;
  std::ostringstream out;
  for (xml_node c = dentro.first_child(); c; c = c.next_sibling())
    c.print(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

// Strict decimal reader for sizes: a null or empty text, a sign, a blank or a value past the
// int64_t range gives 0, which the model reads as no size given.
int64_t Numero(const char* s) {
  std::string_view t = s ? s : "";
  if (t.empty()) return 0;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    // Checked before the multiplication, since signed overflow is undefined. With a last digit of
    // 8 the limit is (9223372036854775807 - 8) / 10 = 922337203685477579, so 9223372036854775808
    // gives 0 while 9223372036854775807 still passes.
    if (v > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// pugixml returns an empty string, not null, for a missing attribute, so callers can compare the
// result directly.
const char* Attributo(const xml_node& n, const char* nome) { return n.attribute(nome).value(); }

// An address is kept once: the first entry wins, with its type and length. An entry without
// address is dropped.
void AggiungiMedia(std::vector<OFeedMedia>& lista, OFeedMedia m) {
  if (m.Url.empty()) return;
  for (const auto& x : lista)
    if (x.Url == m.Url) return;
  lista.push_back(std::move(m));
}

// Searches the item at any depth, so media elements inside a grouping element are found too.
std::vector<OFeedMedia> MediaRss(const xml_node& voce) {
  std::vector<OFeedMedia> out;
  OgniDiscendente(voce, [&](const xml_node& n) {
    if (n.type() != pugi::node_element) return;
    auto nome = NomeLocale(n);
    if (nome != "enclosure" && !(nome == "content" && ConPrefisso(n))) return;
    OFeedMedia m;
    m.Url = Attributo(n, "url");
    m.Tipo = Attributo(n, "type");
    if (m.Tipo.empty()) m.Tipo = Attributo(n, "medium");
    // length decides whenever it is present, even if it reads as 0; fileSize is consulted only
    // without it.
    m.Lunghezza = n.attribute("length") ? Numero(Attributo(n, "length")) : Numero(Attributo(n, "fileSize"));
    AggiungiMedia(out, std::move(m));
  });
  return out;
}

// Atom gives attachments as link elements with rel enclosure, read here from the direct children
// of the entry.
std::vector<OFeedMedia> MediaAtom(const xml_node& voce) {
  std::vector<OFeedMedia> out;
  for (xml_node n = voce.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || NomeLocale(n) != "link") continue;
    if (std::string_view(Attributo(n, "rel")) != "enclosure") continue;
    OFeedMedia m;
    m.Url = Attributo(n, "href");
    m.Lunghezza = Numero(Attributo(n, "length"));
    m.Tipo = Attributo(n, "type");
    AggiungiMedia(out, std::move(m));
  }
  return out;
}

// The encoding an XML declaration names, in lower case; empty without one.
std::string CodificaDichiarata(std::string_view byte) {
  if (!byte.starts_with("<?xml")) return {};
  auto fine = byte.find("?>");
  // Without a closing mark the search is bounded to the first 200 bytes, so it does not run
  // through the whole document.
  std::string_view decl = byte.substr(0, fine == std::string_view::npos ? std::min<size_t>(byte.size(), 200) : fine);
  auto p = decl.find("encoding");
  if (p == std::string_view::npos) return {};
  p = decl.find_first_of("\"'", p);
  if (p == std::string_view::npos) return {};
  // The closing quote must be the same character as the opening one, so both quote styles work.
  auto q = decl.find(decl[p], p + 1);
  if (q == std::string_view::npos) return {};
  return testo::Minuscolo(decl.substr(p + 1, q - p - 1));
}

// A byte order mark wins over the declaration. A charset that OCharset cannot decode falls through
// to pugixml's own detection instead of failing here.
pugi::xml_parse_result Leggi(pugi::xml_document& doc, std::string_view byte) {
  constexpr unsigned opzioni = pugi::parse_default;  // no DOCTYPE node, only XML's own references
  const bool bom = byte.starts_with("\xEF\xBB\xBF") || byte.starts_with("\xFE\xFF") || byte.starts_with("\xFF\xFE");
  const std::string dichiarata = bom ? std::string() : CodificaDichiarata(byte);
  // After conversion the declaration still names the old charset, so UTF-8 is passed explicitly
  // below rather than detected.
  if (!dichiarata.empty() && dichiarata != "utf-8" && dichiarata != "utf8" && dichiarata != "us-ascii" &&
      !dichiarata.starts_with("utf-16")) {
    // pugixml knows only the Unicode forms and Latin-1: every other declared charset goes through ours.
    if (auto utf8 = OCharset::Decodifica(byte, dichiarata))
      return doc.load_buffer(utf8->data(), utf8->size(), opzioni, pugi::encoding_utf8);
  }
  return doc.load_buffer(byte.data(), byte.size(), opzioni, pugi::encoding_auto);
}

// Fields with two sources use the second only when the first gives nothing: encoded before
// description, creator before author, pubDate before date.
OFeedVoce VoceRss(const xml_node& item) {
  OFeedVoce v;
  const auto e = std::optional<xml_node>(item);
  v.Link = OFeed::Testo(e, "link");
  const std::string guid = OFeed::Testo(e, "guid");
  v.Titolo = OFeed::Testo(e, "title");
  v.Contenuto = OFeed::Testo(e, "encoded");
  if (v.Contenuto.empty()) v.Contenuto = OFeed::Testo(e, "description");
  v.Autore = OFeed::Testo(e, "creator");
  if (v.Autore.empty()) v.Autore = OFeed::Testo(e, "author");
  v.Data = OMailDate::Analizza(OFeed::Testo(e, "pubDate"));
  if (!v.Data) v.Data = OFeed::Iso(OFeed::Testo(e, "date"));
  // Eml derives the Message-ID from this value. An item with no guid, link, title or date ends up
  // with a lone vertical bar.
  if (!guid.empty()) v.Id = guid;
  else if (!v.Link.empty()) v.Id = v.Link;
  // Invariant ISO form: the identity must not change with the language or the zone.
  else v.Id = v.Titolo + "|" + (v.Data ? v.Data->Iso() : "");
  v.Media = MediaRss(item);
  return v;
}

OFeedVoce VoceAtom(const xml_node& entry) {
  OFeedVoce v;
  const auto e = std::optional<xml_node>(entry);
  const std::string id = OFeed::Testo(e, "id");
  v.Link = OFeed::LinkAtom(entry);
  v.Titolo = OFeed::Testo(e, "title");
  // Testo would lose the tags of an xhtml title, so the markup is written back here; Piano strips
  // it when a subject is needed.
  if (auto titolo = OFeed::Figlio(entry, "title"); titolo && std::string_view(Attributo(*titolo, "type")) == "xhtml")
    v.Titolo = testo::Trim(Xhtml(*titolo));
  auto contenuto = OFeed::Figlio(entry, "content");
  const std::string_view tipo = contenuto ? Attributo(*contenuto, "type") : "";
  if (contenuto && tipo == "xhtml") v.Contenuto = testo::Trim(Xhtml(*contenuto));
  else v.Contenuto = OFeed::Testo(e, "content");
  // Contenuto is HTML, so content of type text is encoded: a less-than sign in it must not open a
  // tag.
  if (v.Contenuto.empty()) v.Contenuto = OFeed::Testo(e, "summary");
  else if (tipo == "text") v.Contenuto = html::Codifica(v.Contenuto);
  v.Autore = OFeed::Testo(OFeed::Figlio(entry, "author"), "name");
  v.Data = OFeed::Iso(OFeed::Testo(e, "published"));
  if (!v.Data) v.Data = OFeed::Iso(OFeed::Testo(e, "updated"));
  // With neither id nor link the Id stays empty; unlike in VoceRss, no substitute is built from
  // title and date.
  v.Id = !id.empty() ? id : v.Link;
  v.Media = MediaAtom(entry);
  return v;
}

std::string Sha256Hex(std::string_view s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return OHex::Testo(d, sizeof d);
}

// Blanks for controls (line breaks among them) and no-break spaces, runs of blanks as one, trimmed.
std::string Compatta(std::string_view s) {
  const std::string t = testo::Sostituisci(s, "\xC2\xA0", " ");
  std::string out;
  for (char c : t) {
    // Compared as unsigned, so the bytes of multi-byte UTF-8 characters are not taken for
    // controls.
    const bool bianco = static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
    if (!bianco) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return std::string(testo::Trim(out));
}

}  // namespace

std::string OFeedMedia::ToString() const { return Url + " (" + Tipo + ", " + std::to_string(Lunghezza) + ")"; }

std::string OFeedVoce::ToString() const {
  return Id + ": " + Titolo + " <" + Link + "> " + (Data ? Data->Iso() : "") + ", " + std::to_string(Media.size()) +
         " media";
}

std::string OFeed::ToString() const { return Titolo + " <" + Link + "> (" + std::to_string(Voci.size()) + " voci)"; }

// Looks at direct children only and returns the first match, whatever its prefix: creator finds
// dc:creator. Case matters.
std::optional<xml_node> OFeed::Figlio(const xml_node& elemento, std::string_view nome) {
  for (xml_node c = elemento.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && NomeLocale(c) == nome) return c;
  return std::nullopt;
}

// An absent parent gives the same empty string as an absent child, so a chain such as author then
// name, or a feed without channel, needs no test by the caller.
std::string OFeed::Testo(const std::optional<xml_node>& elemento, std::string_view nome) {
  if (!elemento) return {};
  auto f = Figlio(*elemento, nome);
  return f ? std::string(testo::Trim(TestoTutto(*f))) : std::string();
}

std::optional<ODataOraOffset> OFeed::Iso(std::string_view testo) {
  testo = testo::Trim(testo);
  if (testo.empty()) return std::nullopt;
  auto d = ODataOra::DaIso(testo);
  if (!d) return std::nullopt;
  // 2024-05-01T10:00:00 is read as 10:00 at offset 0, independent of the machine's zone.
  if (d->Tipo == ODataOraTipo::NonSpecificato) return ODataOraOffset{d->Ticks, 0};
  return ODataOraOffset::DaIso(testo);
}

// The first link with an address whose rel is alternate or absent wins. Failing that, the first
// non-empty address of another kind is used, so an entry with only a self link still has a Link.
std::string OFeed::LinkAtom(const xml_node& elemento) {
  std::string primo;
  for (xml_node c = elemento.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || NomeLocale(c) != "link") continue;
    std::string href = Attributo(c, "href");
    const std::string_view rel = c.attribute("rel") ? Attributo(c, "rel") : "alternate";
    if (rel == "alternate" && !href.empty()) return href;
    if (primo.empty()) primo = std::move(href);
  }
  return primo;
}

OFeed OFeed::Analizza(std::string_view byte) {
  if (byte.size() > kCaratteriMassimi) throw OFeedException("non e' un feed XML valido: documento troppo lungo");
  pugi::xml_document doc;
  auto esito = Leggi(doc, byte);
  // Tested before the general failure: input without any element, such as JSON, gets this message
  // too.
  if (esito.status == pugi::status_no_document_element) throw OFeedException("feed vuoto");
  if (!esito) throw OFeedException(std::string("non e' un feed XML valido: ") + esito.description());
  xml_node radice = doc.document_element();
  if (!radice) throw OFeedException("feed vuoto");
  // Only the root's name is case-folded; the children are still matched as written.
  const std::string genere = testo::Minuscolo(NomeLocale(radice));
  OFeed feed;
  if (genere == "feed") {
    const auto r = std::optional<xml_node>(radice);
    feed.Titolo = Testo(r, "title");
    if (auto t = Figlio(radice, "title"); t && std::string_view(Attributo(*t, "type")) == "xhtml")
      feed.Titolo = testo::Trim(Xhtml(*t));
    feed.Link = LinkAtom(radice);
    for (xml_node c = radice.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && NomeLocale(c) == "entry") feed.Voci.push_back(VoceAtom(c));
    return feed;
  }
  if (genere != "rss" && genere != "rdf")
    throw OFeedException("non e' un feed RSS o Atom (radice <" + std::string(NomeLocale(radice)) + ">)");
  auto canale = Figlio(radice, "channel");
  feed.Titolo = Testo(canale, "title");
  feed.Link = Testo(canale, "link");
  std::vector<xml_node> voci;
  // Searched at any depth because RSS 1.0 puts the items beside the channel and RSS 2.0 inside it.
  OgniDiscendente(radice, [&](const xml_node& n) {
    if (n.type() == pugi::node_element && NomeLocale(n) == "item") voci.push_back(n);
  });
  feed.Voci.reserve(voci.size());
  for (const auto& n : voci) feed.Voci.push_back(VoceRss(n));
  return feed;
}

std::optional<std::string> OFeed::IndirizzoMastodon(std::string_view testo) {
  // The host needs a dot and a last label of at least two letters, so localhost is refused.
  static const RE2 maniglia(R"(^@([A-Za-z0-9_.]+)@([A-Za-z0-9.-]+\.[A-Za-z]{2,})$)");
  static const RE2 profilo(R"(^/@[A-Za-z0-9_.]+/?$)");
  const std::string t(testo::Trim(testo));
  std::string utente, host;
  if (RE2::FullMatch(t, maniglia, &utente, &host)) return "https://" + testo::Minuscolo(host) + "/@" + utente + ".rss";
  auto u = OUrl::Leggi(t);
  // The pattern allows a single path segment, which keeps addresses of single posts out.
  if (!u || u->Schema != "https" || !u->HaAutorita || u->Query || !RE2::FullMatch(u->Percorso, profilo))
    return std::nullopt;
  std::string percorso = u->Percorso;
  if (percorso.ends_with('/')) percorso.pop_back();
  return u->Schema + "://" + u->Autorita() + percorso + ".rss";
}

std::vector<std::string> OFeed::NellaPagina(std::string_view html, std::string_view indirizzo) {
  static const RE2 tag(R"((?i)(<link\b[^>]*>))");
  static const RE2 attributo(R"re((?i)\b(rel|type|href)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+)))re");
  std::vector<std::string> out;
  auto base = OUrl::Leggi(indirizzo);
  // Relative addresses need the page's own address as base; when that cannot be read the list is
  // empty.
  if (!base) return out;
  re2::StringPiece pagina(html.data(), html.size());
  re2::StringPiece trovato;
  while (RE2::FindAndConsume(&pagina, tag, &trovato)) {
    re2::StringPiece dentro = trovato;
    std::string nome, tutto, dq, sq, nudo, rel, tipo, href;
    while (RE2::FindAndConsume(&dentro, attributo, &nome, &tutto, &dq, &sq, &nudo)) {
      // References are decoded before resolving, or an encoded ampersand would stay in the query.
      const std::string valore = html::DecodificaRiferimenti(!dq.empty() ? dq : !sq.empty() ? sq : nudo);
      const std::string n = testo::Minuscolo(nome);
      (n == "rel" ? rel : n == "type" ? tipo : href) = valore;
      dq.clear();
      sq.clear();
      nudo.clear();
    }
    if (testo::TrovaIgnoraCase(rel, "alternate") == std::string::npos) continue;
    if (testo::TrovaIgnoraCase(tipo, "rss") == std::string::npos &&
        testo::TrovaIgnoraCase(tipo, "atom") == std::string::npos)
      continue;
    if (href.empty()) continue;
    auto assoluto = base->Risolvi(href);
    if (!assoluto || (assoluto->Schema != "http" && assoluto->Schema != "https")) continue;
    std::string testo = assoluto->Testo();
    // Compared after resolving, so a relative and an absolute form of one address count once.
    if (std::find(out.begin(), out.end(), testo) == out.end()) out.push_back(std::move(testo));
  }
  return out;
}

std::optional<std::string> OFeed::Inizio(std::string_view html) {
  const std::string piano = Compatta(OHtmlText::ToPlain(html));
  if (piano.empty()) return std::nullopt;
  // Counted and cut in code points, so a cut never splits a UTF-8 sequence. Longer text gives at
  // most 79 characters plus the ellipsis.
  const std::u32string cp = utf8::ACodePoint(piano);
  if (cp.size() <= 80) return piano;
  size_t taglio = 79;
  // Only the last blank up to index 79 is considered. A blank at 50 cuts there; one at 30 is too
  // early and the cut stays at 79.
  for (size_t i = 79 + 1; i-- > 0;)
    if (cp[i] == U' ') {
      if (i > 40) taglio = i;
      break;
    }
  return utf8::DaCodePoint(cp.substr(0, taglio)) + "…";
}

std::string OFeed::Piano(std::string_view titolo) {
  const std::string decodificato = html::DecodificaRiferimenti(titolo);
  // Markup in a title (Atom html, tags in RSS) never reaches a subject or a folder name.
  bool markup = false;
  // The title is inspected before decoding, and a less-than sign counts as markup only before a
  // letter, a slash or an exclamation mark, so 1 < 2 stays text.
  for (size_t i = 0; i + 1 < titolo.size() && !markup; ++i)
    if (titolo[i] == '<') {
      const char c = titolo[i + 1];
      markup = c == '/' || c == '!' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
  return Compatta(markup ? OHtmlText::ToPlain(titolo) : decodificato);
}

std::string OFeed::Media(const OFeedMedia& media) {
  // audio/mpeg and the bare word audio both shorten to audio; a type such as app matches none and
  // gets the paper clip.
  const std::string tipo = testo::Minuscolo(media.Tipo.substr(0, std::min<size_t>(media.Tipo.size(), 5)));
  const char* simbolo = tipo == "audio" ? "🎧" : tipo == "video" ? "🎬" : tipo == "image" ? "🖼" : "📎";
  std::string nome = media.Url;
  if (auto u = OUrl::Leggi(media.Url)) {
    // The label is the decoded last path segment; an address ending in a slash has none and is
    // shown whole.
    auto barra = u->Percorso.rfind('/');
    std::string ultimo = barra == std::string::npos ? u->Percorso : u->Percorso.substr(barra + 1);
    if (!ultimo.empty()) nome = url::Decodifica(ultimo);
  }
  std::string dimensione;
  if (media.Lunghezza > 0 && media.Lunghezza < 1048576) {
    dimensione = " (" + std::to_string(media.Lunghezza / 1024) + " KB)";
  } else if (media.Lunghezza >= 1048576) {
    // Rounded to tenths: 2621440 / 1048576 = 2.5.
    const double mb = std::round(double(media.Lunghezza) / 1048576.0 * 10.0) / 10.0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f", mb);
    dimensione = std::string(" (") + buf + " MB)";
  }
  return std::string("<p>") + simbolo + " <a href=\"" + html::Codifica(media.Url) + "\">" + html::Codifica(nome) +
         "</a>" + dimensione + "</p>";
}

std::string OFeed::Eml(const OFeed& feed, const OFeedVoce& voce, std::string_view nome) {
  // The name and subject go into header lines: no control character may reach them.
  const std::string chi = Compatta(nome.empty() ? feed.Titolo : nome);
  OMailComposer c;
  c.Da = OMailAddress(chi, std::string(kMittente));
  c.A = {OMailAddress("", std::string(kMittente))};
  std::string oggetto = voce.Titolo.empty() ? std::string() : Piano(voce.Titolo);
  // Tested after Piano, because a title made only of tags becomes empty there.
  if (oggetto.empty()) oggetto = Inizio(voce.Contenuto).value_or(chi);
  c.Oggetto = oggetto;
  c.Data = voce.Data.value_or(ODataOraOffset::Adesso());
  // Depends on Id alone, so an item with an unchanged Id gives the same Message-ID on every call,
  // whatever name is passed.
  c.MessageId = "<" + Sha256Hex(voce.Id).substr(0, 32) + "@" + std::string(kDominioId) + ">";
  std::string corpo;
  if (!voce.Autore.empty()) corpo += "<p style=\"color:#666\">" + html::Codifica(voce.Autore) + "</p>";
  corpo += voce.Contenuto;
  for (const auto& m : voce.Media) corpo += Media(m);
  if (!voce.Link.empty())
    corpo += "<p><a href=\"" + html::Codifica(voce.Link) + "\">" + html::Codifica(voce.Link) + "</a></p>";
  // Must come before the move below, which leaves `corpo` without its text.
  c.Testo = OHtmlText::ToPlain(corpo);
  c.Html = std::move(corpo);
  return c.Componi();
}

}  // namespace vel
