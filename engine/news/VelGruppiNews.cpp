// Newsgroups: news servers with their subscribed groups, each group a folder under "News" that new
// articles are downloaded into, searches of a server's groups, and posting.
#include "engine/news/VelGruppiNews.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OHex.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/comune/VelComune.h"
#include "engine/elenchi/VelFileElenco.h"
#include "mailstore/mime/OMailComposer.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// Parent folder of the groups: "it.comp.linux" is kept in "News/it.comp.linux". CartellaGruppo
// goes from group to folder, GruppoDi and GruppiDi strip the prefix to go back, so changing this
// text cuts existing folders off from their groups.
constexpr std::string_view kRadice = "News";

OImapSicurezza Modo(VelSicurezzaNews s) {
  switch (s) {
    case VelSicurezzaNews::Tls: return OImapSicurezza::Tls;
    case VelSicurezzaNews::StartTls: return OImapSicurezza::StartTls;
    case VelSicurezzaNews::Nessuna: break;
  }
  return OImapSicurezza::Nessuna;
}

// The failures that are the server's (unreachable, refused, broken link), not the program's.
bool DelServer(const std::exception& e) {
  // An NNTP error counts whatever its kind; other exceptions are judged by GenereDi, and only
  // network and IO kinds pass. Callers turn a true result into a message for the user and rethrow
  // the rest.
  if (dynamic_cast<const ONntpException*>(&e)) return true;
  const auto g = GenereDi(e);
  return DiRete(g) || g == OGenereErrore::IO;
}

std::string NonRaggiungibile(const VelServerNews& s, const std::exception& e) {
  return Testi::F(
      OTranslate::T("NewsServerNonRaggiungibile", "Il server dei newsgroup {0} non risponde o rifiuta l'accesso: {1}"),
      s.Host.value_or(""), std::string(e.what()));
}

// Group names as a Newsgroups or Followup-To header lists them, the bad ones dropped.
std::vector<std::string> NomiGruppi(std::string_view testo) {
  // Both spaces around a name and empty pieces are tolerated: "it.a, ,b/c" gives just "it.a". The
  // result can be empty, which callers check for.
  std::vector<std::string> out;
  for (auto parte : testo::Dividi(testo, ',')) {
    std::string n(testo::Trim(parte));
    if (!n.empty() && VelGruppiNews::NomeGruppoValido(n)) out.push_back(std::move(n));
  }
  return out;
}

// Closes the client on each way out of a scope, early returns and exceptions included. It holds a
// reference to the pointer, so it must be declared after the client: it is then destroyed first,
// while the client still exists.
struct Chiusura {
  std::unique_ptr<ONntpClient>& C;
  ~Chiusura() {
    if (C) C->Dispose();
  }
};

}  // namespace

VelGruppiNews::VelGruppiNews(VelNucleoPosta& nucleo, VelConnessioni& connessioni, IVelBozzeNews& bozze)
    : nucleo_(nucleo), connessioni_(connessioni), bozze_(bozze) {}

// Keeps a name usable both as one folder name and as one entry of a comma-separated header.
// "it.comp.linux" passes; ".." (only dots), "a/b", "a,b", names with spaces and names over 512
// bytes fail.
bool VelGruppiNews::NomeGruppoValido(std::string_view nome) {
  if (nome.empty() || nome.size() > 512 || nome.find_first_not_of('.') == std::string_view::npos) return false;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and be
  // caught by the wrong test. Here only printable ASCII gets through.
  for (unsigned char c : nome)
    if (c <= ' ' || c >= 0x7F || c == ',' || c == '/' || c == '\\') return false;
  return true;
}

std::string VelGruppiNews::FileNews() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "news.json").string();
}

// Reads the file on first use and keeps the list in memory from then on; a list that can't be had
// starts empty. It returns a reference to shared state, so callers hold blocco_ for as long as
// they use it.
std::vector<VelServerNews>& VelGruppiNews::ElencoNews() {
  if (!elenco_) elenco_ = LeggiElenco<ListVelServerNews>(FileNews()).value_or(ListVelServerNews{});
  return *elenco_;
}

// Writes the whole list, so it is called with blocco_ held, in the same locked block as the change
// it stores.
void VelGruppiNews::SalvaNews() { OAtomicFile::ScriviTesto(FileNews(), VelJson::Scrivi(ElencoNews()), true); }

// Returns a copy, which lets callers do slow network work without holding blocco_.
std::vector<VelServerNews> VelGruppiNews::ServerDiNews() {
  std::lock_guard g(blocco_);
  return ElencoNews();
}

// The name is checked before it becomes part of a path, and a bad one throws; callers with names
// from the stored list test NomeGruppoValido first.
std::string VelGruppiNews::CartellaGruppo(const std::string& gruppo) {
  if (!NomeGruppoValido(gruppo)) throw std::invalid_argument("nome di gruppo non valido");
  return nucleo_.Archivio().Cartella(std::string(kRadice), {gruppo});
}

// Maps a folder back to its subscription, ignoring the case of the group name. If several servers
// carry the group, the first in the list wins. The pair is a copy, so changing it does not change
// the list.
std::optional<std::pair<VelServerNews, VelGruppoNews>> VelGruppiNews::GruppoDi(const std::string& cartella) {
  const std::string prefisso = std::string(kRadice) + "/";
  if (!cartella.starts_with(prefisso)) return std::nullopt;
  const std::string nome = cartella.substr(prefisso.size());
  std::lock_guard g(blocco_);
  for (const auto& s : ElencoNews())
    for (const auto& gr : s.Gruppi.value_or(std::vector<VelGruppoNews>{}))
      if (testo::UgualeIgnoraCase(gr.Nome.value_or(""), nome)) return std::pair{s, gr};
  return std::nullopt;
}

// A null function means no protocol log. The prefix is captured by value because the returned
// function outlives this call inside the client.
net::ORegistro VelGruppiNews::RegistroNews(const VelServerNews& server) {
  if (!nucleo_.Preferenze()->RegistroProtocolli) return nullptr;
  std::string prefisso = "NNTP " + server.Id.value_or("") + " ";
  return [prefisso](const std::string& riga) { VelLog::Info(prefisso + riga); };
}

// Returns a client that is connected and, if the server has a user name, signed in. The caller
// owns it and closes it, normally through Chiusura; on failure it is closed here and the exception
// goes on.
std::unique_ptr<ONntpClient> VelGruppiNews::ConnettiNewsAsync(const VelServerNews& server, std::stop_token token) {
  auto c = std::make_unique<ONntpClient>();
  c->TempoLimite = std::chrono::seconds(60);
  c->Registro = RegistroNews(server);
  // Convalida wants an account, so a bare one is made with the server's secret key as its id.
  VelAccount come;
  come.Id = server.ChiaveSegreto();
  c->ConvalidaCertificato = connessioni_.Convalida(come, server.Host.value_or(""));
  try {
    c->ConnettiAsync(server.Host.value_or(""), server.Porta, Modo(server.Sicurezza), token);
    // A server without a user name is used without signing in. A password missing from Segreti is
    // sent as an empty one.
    if (!server.Utente.value_or("").empty())
      c->AccediAsync(*server.Utente, nucleo_.Segreti->Leggi(server.ChiaveSegreto()).value_or(""), token);
  } catch (...) {
    c->Dispose();
    throw;
  }
  return c;
}

// Fetches the new articles of one group into its folder and returns how many were stored. It
// changes only the `gruppo` it is given, the caller's working copy; AggiornaNewsAsync merges
// Ultimo and Problema into the shared list.
int32_t VelGruppiNews::ScaricaGruppoAsync(ONntpClient& client, VelGruppoNews& gruppo, std::stop_token token) {
  const std::string nome = gruppo.Nome.value_or("");
  ONntpGruppo g;
  try {
    g = client.GruppoAsync(nome, token);
  } catch (const ONntpException& e) {
    // 411 is NNTP's "no such newsgroup". It is noted on this group alone, so the server's other
    // groups still download; any other reply ends the work on the server.
    if (e.Codice() != 411) throw;
    gruppo.Problema =
        Testi::F(OTranslate::T("NewsGruppoInesistente", "Il gruppo {0} non esiste più sul server."), nome);
    return 0;
  }
  gruppo.Problema.reset();
  const int64_t da = PrimoDaScaricare(gruppo.Ultimo, g.Primo, g.Ultimo);
  int32_t n = 0;
  // Stored durably 100 at a time (a durable write mostly waits for the disk); Ultimo moves only
  // past what is stored, so a failure never skips an article.
  std::vector<std::string> lotto;
  // The highest number asked for so far, ahead of Ultimo until the batch is stored.
  int64_t finoA = gruppo.Ultimo;
  // The order is the point: SalvaLotto comes first, and if it throws, Ultimo has not moved. With
  // no articles in the batch it still advances Ultimo over missing numbers.
  auto salva = [&] {
    std::vector<OMailStore::DaSalvare> d;
    for (const auto& a : lotto) d.push_back({a, 0, OMailFlags::Nessuno, std::nullopt});
    if (!d.empty()) nucleo_.Archivio().SalvaLotto(std::string(kRadice), {nome}, d);
    n += int32_t(d.size());
    lotto.clear();
    gruppo.Ultimo = std::max(gruppo.Ultimo, finoA);
  };
  // An up-to-date or empty group skips the loop, since `da` is then above g.Ultimo: with 1000 as
  // both last numbers, it starts at 1001.
  for (int64_t i = da; i <= g.Ultimo && i > 0; ++i) {
    if (token.stop_requested()) {
      salva();
      throw OperazioneAnnullata();
    }
    auto articolo = client.ArticoloAsync(i, token);
    // Advanced past missing articles too: an article is never fetched twice.
    finoA = std::max(finoA, i);
    if (articolo) lotto.push_back(std::move(*articolo));
    if (lotto.size() >= 100) salva();
    // Leaves before ++i could overflow when the server's last number is the largest int64.
    if (i == std::numeric_limits<int64_t>::max()) break;
  }
  // Stores the final batch of fewer than 100.
  salva();
  // Covers the case where the loop had nothing to do, and never moves Ultimo back.
  gruppo.Ultimo = std::max(gruppo.Ultimo, g.Ultimo);
  return n;
}

// Picks the first article number to fetch. With articles 1 to 1000 on the server, a new group
// starts at 801, the latest 200; a group read up to 900 starts at 901.
int64_t VelGruppiNews::PrimoDaScaricare(int64_t ultimo, int64_t primo, int64_t ultimoServer) {
  // Saturating: numbers near 2^63 from a server must not wrap.
  auto meno = [](int64_t a, int64_t b) {
    // The test adds b to the minimum instead of subtracting it from a, so the test itself can't
    // overflow as long as b is not negative.
    return a < std::numeric_limits<int64_t>::min() + b ? std::numeric_limits<int64_t>::min() : a - b;
  };
  // Zero or less in `ultimo` means nothing was downloaded yet. The +1 is skipped at the largest
  // int64, where it would overflow.
  int64_t da = ultimo <= 0 ? std::max(primo, meno(ultimoServer, 199))
                           : std::max(ultimo == std::numeric_limits<int64_t>::max() ? ultimo : ultimo + 1, primo);
  // Caps a long absence at the latest 1000 numbers: read up to 100 with 5000 on the server, the
  // start moves from 101 to 4001 and the articles between are passed over.
  if (da < meno(ultimoServer, 999)) da = meno(ultimoServer, 999);
  // Small groups make the subtractions negative; article numbers start at 1.
  return std::max<int64_t>(da, 1);
}

// Downloads from the servers one after the other, one run at a time. A forced run waits for the
// one in progress; an unforced one gives up at once with 0.
int32_t VelGruppiNews::AggiornaNewsAsync(bool forzato, std::stop_token token) {
  if (forzato) semaforo_.acquire();
  else if (!semaforo_.try_acquire()) return 0;
  struct Rilascio {
    std::binary_semaphore& S;
    ~Rilascio() { S.release(); }
  } rilascio{semaforo_};
  // The run works on this copy without blocco_, so the list stays usable during downloads; each
  // server's results are merged back under the lock.
  std::vector<VelServerNews> copia = ServerDiNews();
  int32_t totale = 0;
  for (auto& server : copia) {
    // Makes sure the optional holds a vector, so that `gruppi` refers to the copy's own groups and
    // the updates made through it reach the merge below.
    auto& gruppi = server.Gruppi.emplace(server.Gruppi.value_or(std::vector<VelGruppoNews>{}));
    if (gruppi.empty()) continue;
    const auto adesso = ODataOraOffset::Adesso();
    // Only unforced runs respect the interval. A server with no recorded check is due at once.
    if (!forzato && server.UltimoControllo &&
        adesso.UtcTicks() - server.UltimoControllo->UtcTicks() <
            std::chrono::duration_cast<std::chrono::seconds>(kIntervalloNews).count() * kTicksPerSecondo)
      continue;
    // Set before connecting, so a server that doesn't answer also waits for the interval before
    // the next unforced try.
    server.UltimoControllo = adesso;
    try {
      std::unique_ptr<ONntpClient> c = ConnettiNewsAsync(server, token);
      Chiusura chiudi{c};
      for (auto& g : gruppi) {
        if (!NomeGruppoValido(g.Nome.value_or(""))) continue;
        totale += ScaricaGruppoAsync(*c, g, token);
      }
      c->QuitAsync(token);
    } catch (const OperazioneAnnullata&) {
      // Caught ahead of std::exception, so a cancellation is not weighed as a server failure and
      // stops the whole run.
      throw;
    } catch (const std::exception& e) {
      if (!DelServer(e)) throw;
      const std::string problema = NonRaggiungibile(server, e);
      // The message goes on every group of the server, replacing what each had. Progress in Ultimo
      // is kept and merged, and the next successful download clears the message.
      for (auto& g : gruppi) g.Problema = problema;
      VelLog::Info("news " + server.Host.value_or("") + ": " + NomeTipo(e));
    }
    // Merged back by server and group: a server, group or subscription changed meanwhile stays so.
    std::lock_guard l(blocco_);
    for (auto& s : ElencoNews()) {
      if (s.Id != server.Id) continue;
      s.UltimoControllo = server.UltimoControllo;
      for (auto& g : *s.Gruppi)
        for (const auto& fatto : gruppi)
          if (g.Nome == fatto.Nome) {
            // The larger number wins, so a merge never makes a group go back to articles it
            // already has.
            g.Ultimo = std::max(g.Ultimo, fatto.Ultimo);
            g.Problema = fatto.Problema;
          }
    }
    // Saved after each server, so trouble with a later one does not lose this one's progress.
    SalvaNews();
  }
  if (totale > 0) nucleo_.PostaCambiata.Solleva();
  return totale;
}

std::vector<ONntpGruppo> VelGruppiNews::CercaGruppiAsync(const std::string& idServer, const std::string& testo,
                                                         std::stop_token token) {
  // Copied out under the lock, which is released before the connection is opened.
  std::optional<VelServerNews> server;
  {
    std::lock_guard g(blocco_);
    for (const auto& s : ElencoNews())
      if (s.Id == idServer) server = s;
  }
  if (!server) throw std::out_of_range("server dei newsgroup non trovato: " + idServer);
  std::string modello(testo::Trim(testo));
  // Plain text becomes a "contains" search: "linux" is sent as "*linux*". Text with its own
  // wildcards, such as "it.*", goes as typed, and empty text stays empty.
  if (!modello.empty() && modello.find_first_of("*?") == std::string::npos) modello = "*" + modello + "*";
  std::unique_ptr<ONntpClient> c = ConnettiNewsAsync(*server, token);
  Chiusura chiudi{c};
  auto gruppi = c->GruppiAsync(modello, token);
  c->QuitAsync(token);
  // Names that could not be a folder here are not offered, since IscrivitiAsync would refuse them.
  std::erase_if(gruppi, [](const ONntpGruppo& g) { return !NomeGruppoValido(g.Nome); });
  std::sort(gruppi.begin(), gruppi.end(), [](const ONntpGruppo& a, const ONntpGruppo& b) { return a.Nome < b.Nome; });
  return gruppi;
}

// Adds the group under blocco_, then releases it before downloading, because AggiornaNewsAsync
// takes the same lock.
int32_t VelGruppiNews::IscrivitiAsync(const std::string& idServer, const std::string& gruppo, std::stop_token token) {
  if (!NomeGruppoValido(gruppo)) throw std::invalid_argument("nome di gruppo non valido");
  {
    std::lock_guard g(blocco_);
    VelServerNews* server = nullptr;
    for (auto& s : ElencoNews())
      if (s.Id == idServer) server = &s;
    if (!server) throw std::out_of_range("server dei newsgroup non trovato: " + idServer);
    auto& gruppi = server->Gruppi.emplace(server->Gruppi.value_or(std::vector<VelGruppoNews>{}));
    // Already subscribed: nothing is saved or downloaded.
    if (std::any_of(gruppi.begin(), gruppi.end(), [&](const VelGruppoNews& x) { return x.Nome == gruppo; })) return 0;
    VelGruppoNews nuovo;
    nuovo.Nome = gruppo;
    gruppi.push_back(nuovo);
    // Makes the server due again: if the download below is cancelled, the next unforced run still
    // fetches the new group.
    server->UltimoControllo.reset();
    SalvaNews();
  }
  CartellaGruppo(gruppo);
  // Forced, because a run already in progress may have copied the list before this group was
  // added; this waits for it and starts afresh. It refreshes every server, so the count can
  // include articles of other groups.
  return AggiornaNewsAsync(true, token);
}

// Returns nothing when the server was reached and saved, otherwise the message to show. The list
// is touched only after the check succeeds.
std::optional<std::string> VelGruppiNews::SalvaServerNewsAsync(const VelServerNews& server,
                                                               const std::optional<std::string>& password,
                                                               std::stop_token token) {
  // The check signs in with the new password before it is stored: a typo never replaces a
  // working password, and a server never added leaves no secret behind.
  VelServerNews prova = server;
  const std::string chiave = server.ChiaveSegreto();
  std::optional<std::string> vecchia;
  if (password) {
    vecchia = nucleo_.Segreti->Leggi(chiave);
    // ConnettiNewsAsync reads the password from Segreti, so the new one has to be there during the
    // check; `vecchia` keeps the previous one for ripristina.
    nucleo_.Segreti->Salva(chiave, *password);
  }
  // Three cases: no password was given, so nothing changed; there was an old one, which is put
  // back; there was none, so the entry is removed.
  auto ripristina = [&] {
    if (!password) return;
    if (vecchia) nucleo_.Segreti->Salva(chiave, *vecchia);
    else nucleo_.Segreti->Elimina(chiave);
  };
  try {
    std::unique_ptr<ONntpClient> c = ConnettiNewsAsync(prova, token);
    Chiusura chiudi{c};
    c->QuitAsync(token);
  } catch (const OperazioneAnnullata& e) {
    ripristina();
    // Unlike elsewhere in this class, a cancellation is returned as a message instead of being
    // thrown.
    return NonRaggiungibile(server, e);
  } catch (const std::exception& e) {
    // Runs before the rethrow, so the old password comes back after unexpected errors too.
    ripristina();
    if (!DelServer(e)) throw;
    return NonRaggiungibile(server, e);
  }
  std::lock_guard g(blocco_);
  auto& l = ElencoNews();
  // The id decides between replacing and adding; a changed host or name still updates the same
  // entry.
  auto it = std::find_if(l.begin(), l.end(), [&](const VelServerNews& s) { return s.Id == server.Id; });
  if (it != l.end()) {
    VelServerNews nuovo = server;
    nuovo.Gruppi = it->Gruppi;  // a saved server keeps its groups
    *it = std::move(nuovo);
  } else {
    l.push_back(server);
  }
  SalvaNews();
  return std::nullopt;
}

// Takes the server off the list under the lock, then deletes its password and folders outside it.
// The names and key are collected first, as they go with the entry.
void VelGruppiNews::TogliServerNews(const std::string& idServer) {
  std::vector<std::string> gruppi;
  std::string chiave;
  {
    std::lock_guard g(blocco_);
    auto& l = ElencoNews();
    for (const auto& s : l)
      if (s.Id == idServer) {
        chiave = s.ChiaveSegreto();
        for (const auto& gr : s.Gruppi.value_or(std::vector<VelGruppoNews>{})) gruppi.push_back(gr.Nome.value_or(""));
      }
    std::erase_if(l, [&](const VelServerNews& s) { return s.Id == idServer; });
    SalvaNews();
    // A group another server still follows keeps its folder.
    std::erase_if(gruppi, [&](const std::string& n) {
      return std::any_of(l.begin(), l.end(), [&](const VelServerNews& s) {
        const auto& gs = s.Gruppi.value_or(std::vector<VelGruppoNews>{});
        return std::any_of(gs.begin(), gs.end(), [&](const VelGruppoNews& x) { return x.Nome == n; });
      });
    });
  }
  // The key is empty when no server had this id; there is then no secret to delete and no folder
  // either.
  if (!chiave.empty()) nucleo_.Segreti->Elimina(chiave);
  // CartellaGruppo throws on a bad name, which would leave the remaining folders undeleted.
  for (const auto& n : gruppi)
    if (NomeGruppoValido(n)) nucleo_.Archivio().EliminaCartella(CartellaGruppo(n));
  nucleo_.PostaCambiata.Solleva();
}

// Removes the group from every server that lists it, not just one, as they all share the one
// folder that is deleted next.
void VelGruppiNews::Disiscriviti(const std::string& gruppo) {
  {
    std::lock_guard g(blocco_);
    for (auto& s : ElencoNews())
      if (s.Gruppi) std::erase_if(*s.Gruppi, [&](const VelGruppoNews& x) { return x.Nome == gruppo; });
    SalvaNews();
  }
  if (NomeGruppoValido(gruppo)) nucleo_.Archivio().EliminaCartella(CartellaGruppo(gruppo));
  nucleo_.PostaCambiata.Solleva();
}

// Empties only the list; the group folders and the stored passwords are not touched here.
void VelGruppiNews::DimenticaGruppi() {
  std::lock_guard g(blocco_);
  ElencoNews().clear();
  SalvaNews();
}

// Finds the groups a reply goes to, in this order: Followup-To, Newsgroups, the article's own
// folder. Each step is used only if it yields a valid name, so an article in "News/it.a" with
// neither header gives "it.a".
std::vector<std::string> VelGruppiNews::GruppiDi(const OMailMessage& articolo, const std::string& cartella) {
  // Only articles: a mail that merely carries a Newsgroups header (a cross-posted list) answers by mail.
  const std::string prefisso = std::string(kRadice) + "/";
  if (!cartella.starts_with(prefisso)) return {};
  std::string seguito, gruppi;
  if (articolo.Radice) {
    seguito = std::string(articolo.Radice->Intestazioni.Valore("Followup-To").value_or(""));
    gruppi = std::string(articolo.Radice->Intestazioni.Valore("Newsgroups").value_or(""));
  }
  // "poster" is a keyword of Followup-To, not a group, yet it would pass as a valid name; it is
  // skipped here and Newsgroups is used.
  if (!testo::UgualeIgnoraCase(testo::Trim(seguito), "poster"))
    if (auto l = NomiGruppi(seguito); !l.empty()) return l;
  if (auto l = NomiGruppi(gruppi); !l.empty()) return l;
  if (NomeGruppoValido(cartella.substr(prefisso.size()))) return {cartella.substr(prefisso.size())};
  return {};
}

// The length test makes the index valid and leaves out "News" itself; the slash test leaves out
// "Newsletter". Case is ignored: "news/it.a" counts.
bool VelGruppiNews::CartellaNews(std::string_view cartella) {
  return cartella.size() > kRadice.size() && cartella[kRadice.size()] == '/' &&
         testo::IniziaIgnoraCase(cartella, kRadice);
}

VelBozza VelGruppiNews::RispondiAlGruppo(int32_t id) {
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) throw std::out_of_range("articolo non trovato");
  OMailMessage m = OMailMessage::Analizza(nucleo_.Archivio().Leggi(id));
  VelBozza b = bozze_.Rispondi(id);
  // The ordinary reply is addressed to people; both fields are emptied so this one goes to the
  // group only.
  b.A = std::string();
  b.Cc = std::string();
  b.Newsgroups = testo::Unisci(GruppiDi(m, r->Cartella), ",");
  return b;
}

// Only the first valid group name chooses the server. If no server follows that group, or no name
// is valid, the first server of the list is used; the result is empty only when there are no
// servers.
std::optional<VelServerNews> VelGruppiNews::ServerPer(const std::string& newsgroups) {
  auto gruppi = NomiGruppi(newsgroups);
  std::lock_guard g(blocco_);
  const auto& l = ElencoNews();
  if (l.empty()) return std::nullopt;
  if (!gruppi.empty())
    for (const auto& s : l)
      for (const auto& gr : s.Gruppi.value_or(std::vector<VelGruppoNews>{}))
        if (gr.Nome == gruppi.front()) return s;
  return l.front();
}

// Returns the first problem found, or nothing when the draft can be posted. A server being found
// does not prove the groups are good, as ServerPer falls back to the first one, hence the last
// check.
std::optional<std::string> VelGruppiNews::ControllaNews(const VelBozza& bozza) {
  auto server = ServerPer(bozza.Newsgroups.value_or(""));
  if (!server)
    return OTranslate::T("NewsNessunServer", "Per scrivere nei gruppi serve un server: Strumenti → Newsgroup.");
  if (server->Email.value_or("").empty())
    return OTranslate::T("NewsSenzaIndirizzo",
                         "Scrivi nome e indirizzo con cui firmare gli articoli: Strumenti → Newsgroup.");
  if (testo::Trim(bozza.Oggetto.value_or("")).empty())
    return OTranslate::T("NewsSenzaOggetto", "Negli articoli l'oggetto è obbligatorio.");
  if (NomiGruppi(bozza.Newsgroups.value_or("")).empty())
    return OTranslate::T("NewsGruppoNonValido", "Nessun nome di gruppo valido tra i destinatari.");
  return std::nullopt;
}

// Checks and composes the whole article before connecting, so a missing attachment or a bad header
// never reaches the server. Expected failures come back as a result; cancellation and unexpected
// errors are thrown.
VelRisultatoInvio VelGruppiNews::ScriviNelGruppoAsync(const VelBozza& bozza, std::stop_token token) {
  if (auto problema = ControllaNews(bozza)) return {VelEsitoInvio::Errore, *problema};
  const VelServerNews server = *ServerPer(bozza.Newsgroups.value_or(""));
  const std::string email = server.Email.value_or("");
  OMailComposer c;
  c.Da = OMailAddress(server.Nome.value_or(""), email);
  c.Oggetto = bozza.Oggetto.value_or("");
  c.Testo = bozza.Testo.value_or("");
  c.InRispostaA = bozza.InRispostaA;
  c.Riferimenti = bozza.Riferimenti.value_or(std::vector<std::string>{});
  // Filtered again, so the header lists only valid names even if the draft mixes in others.
  c.Newsgroups = testo::Unisci(NomiGruppi(bozza.Newsgroups.value_or("")), ",");
  const auto at = email.find('@');
  // The right side of the Message-ID is the domain of the signing address, or the server's host
  // when the address has no "@".
  const std::string dominio = at == std::string::npos ? server.Host.value_or("") : email.substr(at + 1);
  c.MessageId = "<" + OGuid::Nuovo().N() + "@" + dominio + ">";
  for (const auto& f : bozza.FileAllegati.value_or(std::vector<std::string>{})) {
    // With an error code the file test reports a missing or unreadable path as false instead of
    // throwing.
    std::error_code ec;
    if (!fs::is_regular_file(f, ec))
      return {VelEsitoInvio::Errore, Testi::F(OTranslate::T("AllegatoNonTrovato", "Allegato non trovato: {0}"), f)};
    std::ifstream in(f, std::ios::binary);
    std::ostringstream dati;
    dati << in.rdbuf();
    c.Allegati.push_back({fs::path(f).filename().string(), TipoMedia(f), dati.str(), std::nullopt});
  }
  std::string articolo;
  try {
    articolo = c.Componi();
  } catch (const OMimeException& e) {
    return {VelEsitoInvio::Errore, e.what()};
  }
  try {
    std::unique_ptr<ONntpClient> client = ConnettiNewsAsync(server, token);
    Chiusura chiudi{client};
    // A read-only server is recognised before the article is sent, which allows a clearer message
    // than a refusal.
    if (!client->PubblicazioneConsentita())
      return {VelEsitoInvio::Errore,
              Testi::F(OTranslate::T("NewsSoloLettura", "Il server {0} non accetta articoli (solo lettura)."),
                       server.Host.value_or(""))};
    client->ScriviAsync(articolo, token);
    client->QuitAsync(token);
  } catch (const ONntpException& e) {
    // Must come before the general handler: DelServer also accepts ONntpException, and the user
    // would read that the server is unreachable instead of the refusal.
    return {VelEsitoInvio::Errore,
            Testi::F(OTranslate::T("NewsArticoloRifiutato", "Il server non ha accettato l'articolo: {0}"),
                     std::string(e.what()))};
  } catch (const OperazioneAnnullata&) {
    throw;
  } catch (const std::exception& e) {
    if (!DelServer(e)) throw;
    return {VelEsitoInvio::Errore, NonRaggiungibile(server, e)};
  }
  VelLog::Info("articolo mandato a " + bozza.Newsgroups.value_or("") + " su " + server.Host.value_or(""));
  // Reached only once the article was posted, so after a failure the draft is still there to try
  // again. The caller's draft is left as it was.
  VelBozza copia = bozza;
  bozze_.TogliBozza(copia);
  // The answered article may have been deleted meanwhile, so it is looked up first. The new flag
  // is added to those it already has.
  if (bozza.Risposta)
    if (auto r = nucleo_.Archivio().Tabella().Trova(*bozza.Risposta))
      nucleo_.Archivio().ImpostaFlag(r->Id, r->Flag | OMailFlags::Risposto);
  return {VelEsitoInvio::Inviato, OTranslate::T("NewsArticoloMandato", "Articolo mandato al gruppo.")};
}

}  // namespace vel
