// Followed feeds: each a folder under "RSS", every new item a message in it, checked with
// conditional requests at most every 30 minutes.
#include "engine/seguiti/VelFeedSeguiti.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OEntitaHtml.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/OUtf8.h"
#include "core/Testi.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelFileElenco.h"
#include "engine/feed/OFeed.h"
#include "mailstore/mime/OMailComposer.h"
#include "mailstore/mime/OMailDate.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// Keeps a list of feeds in a JSON file and turns their unseen items into messages in one folder
// per feed. Adding a feed downloads and parses it, lists it under a free name, then stores its
// items; later rounds repeat the request for each listed feed that is due. Network work runs on
// copies of the list entries without holding blocco_, and RiportaFeed merges the outcome back
// under the lock. The semaphore giro_ separately keeps two rounds from overlapping.
constexpr std::string_view kRadice = "RSS";

// Used for user texts and the log, so a readable address shows up there without its path or query;
// an unreadable one is returned whole.
std::string Host(const std::string& indirizzo) {
  auto u = OUrl::Leggi(indirizzo);
  return u && !u->Host.empty() ? u->Host : indirizzo;
}

// A validator from the server goes back in a request header: one with controls is dropped.
std::optional<std::string> Valore(const std::string& v) {
  // An absent header leaves no validator, so the next check sends no If-None-Match.
  if (v.empty()) return std::nullopt;
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  return v;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::string> Rfc1123(const std::string& v) {
  // The date is parsed and rewritten in UTC rather than echoed, so 09:49:37 +0100 goes back as
  // 08:49:37 GMT. Text that cannot be parsed gives none, and the header is then left out.
  auto d = OMailDate::Analizza(v);
  if (!d) return std::nullopt;
  std::string t = OMailComposer::TestoData(ODataOraOffset{d->UtcTicks(), 0});
  if (t.ends_with("+0000")) t.replace(t.size() - 5, 5, "GMT");
  return t;
}

// The address is the key that ties a copy to its list entry. Two addresses differing only in case
// count as the same feed.
bool UgualeUrl(const VelFeed& f, const std::string& url) { return testo::UgualeIgnoraCase(f.Url.value_or(""), url); }

enum class Fallimento { Nessuno, NonValido, Irraggiungibile };

// What a failed fetch or parse means for the user; the caller's own cancellation goes on up.
template <typename F>
Fallimento Prova(F&& f, const std::stop_token& token) {
  try {
    f();
    return Fallimento::Nessuno;
  } catch (const OFeedException&) {
    return Fallimento::NonValido;
  } catch (const OperazioneAnnullata&) {
    // Only a stop asked for through this token is rethrown. A cancellation raised while the token
    // is untouched counts as an unreachable feed.
    if (token.stop_requested()) throw;
    return Fallimento::Irraggiungibile;
  } catch (const ONetException&) {
    return Fallimento::Irraggiungibile;  // the size limit and HTTP errors among them
  } catch (const OErrore& e) {
    // Network and disk errors become a result the caller can report; any other kind passes through
    // unchanged.
    if (DiRete(e.Genere()) || e.Genere() == OGenereErrore::IO) return Fallimento::Irraggiungibile;
    throw;
  } catch (const fs::filesystem_error&) {
    return Fallimento::Irraggiungibile;
  }
}

// A folder name no listed feed has (compared ignoring case): "/" and "\\" as "-", no controls, at
// most 60 characters, then " 2", " 3"... when taken.
std::string LiberoTra(const std::vector<VelFeed>& elenco, const std::string& desiderato) {
  std::string nome;
  for (unsigned char c : desiderato) {
    if (c < 0x20 || c == 0x7F) continue;
    nome += (c == '/' || c == '\\') ? '-' : char(c);
  }
  nome = std::string(testo::Trim(nome));
  // The cut is made on code points, not bytes, so a multi-byte character is never split. Trimming
  // again removes a blank left at the cut. A suffix added later may take the name past 60.
  std::u32string cp = utf8::ACodePoint(nome);
  if (cp.size() > 60) nome = std::string(testo::Trim(utf8::DaCodePoint(cp.substr(0, 60))));
  // "." and ".." are no folder names.
  if (nome.find_first_not_of('.') == std::string::npos) nome = "Feed";
  auto libero = [&](const std::string& n) {
    return std::none_of(elenco.begin(), elenco.end(),
                        [&](const VelFeed& f) { return testo::UgualeIgnoraCase(f.Nome.value_or(""), n); });
  };
  if (libero(nome)) return nome;
  // With "Notizie" and "notizie 2" listed, the result is "Notizie 3". The loop ends because a
  // finite list can only rule out finitely many candidates.
  for (int i = 2;; ++i)
    if (std::string n = nome + " " + std::to_string(i); libero(n)) return n;
}

// Releases on every way out, exceptions included. Create it only after a successful acquire, or
// the count would go above one.
struct SemaforoPreso {
  std::binary_semaphore& S;
  ~SemaforoPreso() { S.release(); }
};

}  // namespace

VelFeedSeguiti::VelFeedSeguiti(VelNucleoPosta& nucleo, Opzioni opzioni)
    : nucleo_(nucleo), http_(std::move(opzioni.Http)) {}

std::string VelFeedSeguiti::FileFeed() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "notizie.json").string();
}

// Loads the file on first use and starts empty when nothing could be read. The reference is into
// shared state, so use it only while blocco_ is held.
std::vector<VelFeed>& VelFeedSeguiti::ElencoFeed() {
  if (!elenco_) elenco_ = LeggiElenco<ListVelFeed>(FileFeed()).value_or(ListVelFeed{});
  return *elenco_;
}

void VelFeedSeguiti::SalvaFeed() { OAtomicFile::ScriviTesto(FileFeed(), VelJson::Scrivi(ElencoFeed()), true); }

std::vector<VelFeed> VelFeedSeguiti::Seguiti() {
  std::lock_guard g(blocco_);
  return ElencoFeed();
}

std::string VelFeedSeguiti::CartellaFeed(const std::string& nome) {
  return nucleo_.Archivio().Cartella(std::string(kRadice), {nome});
}

std::optional<VelFeed> VelFeedSeguiti::FeedDi(const std::string& cartella) {
  std::lock_guard g(blocco_);
  // CartellaFeed takes no lock itself, which matters because blocco_ is not recursive.
  for (const auto& f : ElencoFeed())
    if (CartellaFeed(f.Nome.value_or("")) == cartella) return f;
  return std::nullopt;
}

net::OClienteHttp VelFeedSeguiti::ClienteFeedPredefinito() {
  net::OClienteHttp c;
  c.TempoLimite = std::chrono::seconds(30);
  // 10 MiB (10 × 1,024 × 1,024 bytes).
  c.CorpoMassimo = 10485760;
  c.MaxRedirect = 5;
  c.MaiDaHttpsAHttp = true;
  return c;
}

// Looks at the first 512 bytes at most, skipping byte order marks and blanks before comparing the
// opening tag without regard to case. An empty body, or one holding only blanks in that window,
// gives false.
bool VelFeedSeguiti::SembraXml(std::string_view byte) {
  std::string_view t = byte.substr(0, std::min<size_t>(byte.size(), 512));
  for (;;) {
    if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    else if (!t.empty() && (t[0] == ' ' || t[0] == '\t' || t[0] == '\r' || t[0] == '\n')) t.remove_prefix(1);
    else break;
  }
  for (std::string_view inizio : {"<?xml", "<rss", "<feed", "<rdf"})
    if (testo::IniziaIgnoraCase(t, inizio)) return true;
  return false;
}

// The name is not reserved: another add may take it once the lock is released. AggiungiFeedAsync
// calls LiberoTra directly because it already holds blocco_.
std::string VelFeedSeguiti::NomeLibero(const std::string& desiderato) {
  std::lock_guard g(blocco_);
  return LiberoTra(ElencoFeed(), desiderato);
}

void VelFeedSeguiti::RiportaFeed(const VelFeed& feed) {
  std::lock_guard g(blocco_);
  // By address: a feed removed meanwhile is not brought back.
  for (auto& f : ElencoFeed())
    if (UgualeUrl(f, feed.Url.value_or(""))) {
      // Only the state of the check is copied. Nome and Url stay as listed.
      f.UltimoControllo = feed.UltimoControllo;
      f.ETag = feed.ETag;
      f.UltimaModifica = feed.UltimaModifica;
      f.Visti = feed.Visti;
      f.Problema = feed.Problema;
      break;
    }
  SalvaFeed();
}

int32_t VelFeedSeguiti::SalvaArticoli(VelFeed& feed, const OFeed& letto) {
  // Turns a missing list into an empty one and binds to the vector inside `feed`, so ids appended
  // below travel with the copy into RiportaFeed.
  auto& visti = feed.Visti.emplace(feed.Visti.value_or(std::vector<std::string>{}));
  std::unordered_set<std::string> gia(visti.begin(), visti.end());
  const std::string nome = feed.Nome.value_or("");
  const auto base = OUrl::Leggi(feed.Url.value_or(""));
  // For a feed at /blog/feed.xml, "post.html" becomes /blog/post.html on the same host. The link
  // stays as written when the feed address or the link cannot be resolved.
  auto assoluto = [&](const std::string& link) {
    if (link.empty() || !base) return link;
    auto r = base->Risolvi(link);
    return r ? r->Testo() : link;
  };
  std::vector<std::string> messaggi;
  for (const auto& voce : letto.Voci) {
    // An item without an id could not be recognised next time, so it is skipped. Since `gia` grows
    // inside the loop, an id repeated in one document is stored once.
    if (voce.Id.empty() || gia.contains(voce.Id)) continue;
    // Relative links point at the feed's site; the identity keeps the link as written.
    OFeedVoce v = voce;
    v.Link = assoluto(v.Link);
    for (auto& m : v.Media) m.Url = assoluto(m.Url);
    messaggi.push_back(OFeed::Eml(letto, v, nome));
    gia.insert(voce.Id);
    visti.push_back(voce.Id);
  }
  std::vector<OMailStore::DaSalvare> lotto;
  lotto.reserve(messaggi.size());
  for (const auto& m : messaggi) lotto.push_back({m, 0, OMailFlags::Nessuno, std::nullopt});
  // Durable, several at once; a failure is thrown once all were tried, before Visti is kept.
  if (!lotto.empty()) nucleo_.Archivio().SalvaLotto(std::string(kRadice), {nome}, lotto);
  const int32_t n = int32_t(lotto.size());
  if (visti.size() > kVistiMassimi) {
    // The oldest go first, but never one the document still lists: it would come back as a new
    // message at the next check, and again at every check after.
    std::unordered_set<std::string_view> elencati;
    for (const auto& voce : letto.Voci) elencati.insert(voce.Id);
    // With 2,030 ids, 30 must go. If the first 10 are still in the document they stay, and the
    // next 30 unlisted ones are dropped. When too few are unlisted, the list remains above the
    // limit.
    size_t daTogliere = visti.size() - kVistiMassimi;
    std::erase_if(visti, [&](const std::string& id) {
      if (daTogliere == 0 || elencati.contains(id)) return false;
      --daTogliere;
      return true;
    });
  }
  RiportaFeed(feed);
  return n;
}

VelEsitoFeed VelFeedSeguiti::AggiungiFeedAsync(const std::string& testo, std::stop_token token) {
  VelEsitoFeed esito;
  std::string indirizzo = OFeed::IndirizzoMastodon(testo).value_or(std::string(testo::Trim(testo)));
  // A bare "example/feed" style entry is taken as https; the scheme check below then rejects
  // everything but http and https.
  if (indirizzo.find("://") == std::string::npos) indirizzo = "https://" + indirizzo;
  auto url = OUrl::Leggi(indirizzo);
  if (!url || (url->Schema != "http" && url->Schema != "https") || url->Host.empty()) {
    esito.Problema = OTranslate::T("FeedIndirizzoNonValido",
                                   "L'indirizzo non è valido: scrivi quello del feed o del sito, per esempio "
                                   "https://www.example.org/feed.xml");
    return esito;
  }
  indirizzo = url->Testo();
  const net::OClienteHttp http = http_;
  auto scarica = [&](const std::string& u) {
    net::ORichiestaHttp r;
    r.Url = u;
    r.Intestazioni = {{"User-Agent", "Velmaris/" + VelInfo::Versione()}};
    r.MaxRedirect = http.MaxRedirect;
    auto risposta = http.Esegui(std::move(r), token);
    if (risposta.Stato < 200 || risposta.Stato > 299)
      throw ONetException(OGenereErrore::Http, "HTTP " + std::to_string(risposta.Stato));
    return std::move(risposta.Corpo);
  };
  OFeed letto;
  bool nonTrovato = false;
  // Follows the address being fetched, so a failure on a feed declared by a page names the feed's
  // host and not the page's.
  std::string inCorso = indirizzo;
  const Fallimento f = Prova(
      [&] {
        std::string byte = scarica(indirizzo);
        // Anything that doesn't open like a feed is searched as a web page, and the first feed it
        // declares is fetched. This happens once: the second body goes straight to the parser.
        if (!SembraXml(byte)) {
          auto dichiarati = OFeed::NellaPagina(byte, indirizzo);
          if (dichiarati.empty()) {
            nonTrovato = true;
            return;
          }
          indirizzo = inCorso = dichiarati.front();
          byte = scarica(indirizzo);
        }
        letto = OFeed::Analizza(byte);
      },
      token);
  // Tested before `f`, because leaving the lambda early still counts as Nessuno and `letto` would
  // be empty.
  if (nonTrovato) {
    esito.Problema = OTranslate::T("FeedNonTrovato",
                                   "La pagina non dichiara nessun feed RSS o Atom: cerca sul sito l'indirizzo del "
                                   "feed e incollalo qui.");
    return esito;
  }
  if (f == Fallimento::NonValido) {
    esito.Problema = Testi::FeedNonValido();
    return esito;
  }
  if (f == Fallimento::Irraggiungibile) {
    esito.Problema = Testi::F(Testi::FeedIrraggiungibile(), Host(inCorso));
    return esito;
  }
  std::string titolo = OFeed::Piano(letto.Titolo);
  if (titolo.empty()) titolo = Host(indirizzo);
  VelFeed nuovo;
  {
    // One lock for the check, the name and the append: two adds never take one name.
    std::lock_guard g(blocco_);
    // Checked after the download, since a page may have led to a different address from the one
    // typed.
    for (const auto& x : ElencoFeed())
      if (UgualeUrl(x, indirizzo)) {
        esito.Problema = Testi::F(OTranslate::T("FeedGiaSeguito", "Questo feed è già seguito, nella cartella «{0}»."),
                                  x.Nome.value_or(""));
        return esito;
      }
    nuovo.Nome = LiberoTra(ElencoFeed(), titolo);
    nuovo.Url = indirizzo;
    nuovo.UltimoControllo = ODataOraOffset::Adesso();
    ElencoFeed().push_back(nuovo);
    SalvaFeed();
  }
  // Must run outside the lock, because RiportaFeed takes blocco_ again, and after the append,
  // because RiportaFeed only updates feeds already listed.
  esito.Articoli = SalvaArticoli(nuovo, letto);
  VelLog::Info("feed aggiunto: " + Host(indirizzo) + " (" + std::to_string(esito.Articoli) + " articoli)");
  nucleo_.PostaCambiata.Solleva();
  esito.Nome = nuovo.Nome;
  return esito;
}

int32_t VelFeedSeguiti::ControllaFeedAsync(const net::OClienteHttp& http, VelFeed& feed, std::stop_token token) {
  // Set before the request, so a failed check also counts towards the interval once it is merged
  // back. A cancelled one leaves by exception and the listed time stays as it was.
  feed.UltimoControllo = ODataOraOffset::Adesso();
  net::ORichiestaHttp r;
  r.Url = feed.Url.value_or("");
  r.Intestazioni = {{"User-Agent", "Velmaris/" + VelInfo::Versione()}};
  r.MaxRedirect = http.MaxRedirect;
  if (feed.ETag) r.Intestazioni.emplace_back("If-None-Match", *feed.ETag);
  if (feed.UltimaModifica) r.Intestazioni.emplace_back("If-Modified-Since", *feed.UltimaModifica);
  int32_t nuovi = 0;
  bool invariato = false;
  const Fallimento f = Prova(
      [&] {
        auto risposta = http.Esegui(r, token);
        // Handled before the range test below, which would treat 304 as an error.
        if (risposta.Stato == 304) {
          invariato = true;
          return;
        }
        if (risposta.Stato < 200 || risposta.Stato > 299)
          throw ONetException(OGenereErrore::Http, "HTTP " + std::to_string(risposta.Stato));
        OFeed letto = OFeed::Analizza(risposta.Corpo);
        // Validators change only after the document has parsed, so one that fails to parse leaves
        // the old ones in place. They are set before SalvaArticoli because that call writes the
        // copy back.
        feed.ETag = Valore(risposta.Intestazione("ETag"));
        feed.UltimaModifica = Rfc1123(risposta.Intestazione("Last-Modified"));
        feed.Problema.reset();
        nuovi = SalvaArticoli(feed, letto);
      },
      token);
  if (f == Fallimento::Nessuno) {
    // A 304 never reached SalvaArticoli, so the new check time is merged here.
    if (invariato) {
      feed.Problema.reset();
      RiportaFeed(feed);
    }
    return nuovi;
  }
  feed.Problema = f == Fallimento::NonValido ? Testi::FeedNonValido()
                                             : Testi::F(Testi::FeedIrraggiungibile(), Host(feed.Url.value_or("")));
  VelLog::Info("feed " + feed.Nome.value_or("") + ": " + *feed.Problema);
  RiportaFeed(feed);
  return 0;
}

int32_t VelFeedSeguiti::AggiornaNotizieAsync(bool forzato, std::stop_token token) {
  // A call made during another round returns 0 at once instead of waiting, even when forced.
  if (!giro_.try_acquire()) return 0;
  SemaforoPreso preso{giro_};
  std::vector<VelFeed> copia = Seguiti();
  if (copia.empty()) return 0;
  const net::OClienteHttp http = http_;
  const auto adesso = ODataOraOffset::Adesso();
  int32_t somma = 0;
  for (auto& feed : copia) {
    if (token.stop_requested()) throw OperazioneAnnullata();
    // `adesso` is read once for the whole round. A feed checked 29 minutes before it is skipped,
    // one checked 30 minutes before is due, and one with no recorded check is always due.
    if (!forzato && feed.UltimoControllo &&
        adesso.UtcTicks() - feed.UltimoControllo->UtcTicks() < kIntervalloFeed.count() * kTicksPerSecondo)
      continue;
    somma += ControllaFeedAsync(http, feed, token);
  }
  if (somma > 0) nucleo_.PostaCambiata.Solleva();
  return somma;
}

void VelFeedSeguiti::TogliFeed(const std::string& nome) {
  {
    // The entry goes before the folder, so a check still running finds nothing to update in
    // RiportaFeed. The lock is released before the folder is deleted.
    std::lock_guard g(blocco_);
    auto& l = ElencoFeed();
    std::erase_if(l, [&](const VelFeed& f) { return f.Nome.value_or("") == nome; });
    SalvaFeed();
  }
  nucleo_.Archivio().EliminaCartella(CartellaFeed(nome));
  nucleo_.PostaCambiata.Solleva();
}

// Empties the list and its file but leaves the folders and their messages alone.
void VelFeedSeguiti::DimenticaFeed() {
  std::lock_guard g(blocco_);
  ElencoFeed().clear();
  SalvaFeed();
}

}  // namespace vel
