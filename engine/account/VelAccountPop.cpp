// POP3 accounts: the server's new messages come down into the local INBOX; the only state kept
// about the server is the file of unique ids already downloaded, with when each first came.
// That file grows by one flushed line per stored message, so a session cut at any point never
// brings a stored message down twice (at most the one in flight). The next messages download on a
// thread of their own while the current one is stored.
#include "engine/account/VelAccountPop.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>

#include "core/OAnnullamento.h"
#include "core/OAppendLog.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelFili.h"
#include "core/VelLetturaAnticipata.h"
#include "core/VelLog.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelMappeRemote.h"
#include "engine/account/VelStatoAccount.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/pop3/OPop3Client.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }

const OFormatoLog& FormatoUid() {
  static const OFormatoLog f{OFormatoLog::Cornice::Riga, "", 0, 0};
  return f;
}

int64_t Ticks(std::chrono::system_clock::time_point t) {
  using Tick = std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecondo>>;
  return kTicksEpocaUnix + std::chrono::duration_cast<Tick>(t.time_since_epoch()).count();
}

// A unique id that would not come back from the file as it went in.
bool UidScrivibile(std::string_view uid) {
  return !uid.empty() && uid.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string Riga(const std::string& uid, const ODataOra& quando) { return uid + "\t" + std::to_string(quando.Ticks); }

// The failures a POP3 session reports as the account's problem instead of raising them.
bool GuastoPop(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const OPop3Exception& x) {
    return x.Genere() != OGenereErrore::Annullato && x.Genere() != OGenereErrore::Imprevisto;
  } catch (...) {
    return GuastoDiRete(e);
  }
}

std::optional<std::string> RispostaPop(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const OPop3Exception& x) {
    return std::string(x.what());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

VelAccountPop::VelAccountPop(VelNucleoPosta& nucleo, VelConnessioni& connessioni, VelStatoAccount& stato,
                             VelMappeRemote& mappe)
    : nucleo_(nucleo), connessioni_(connessioni), mappe_(mappe), stato_(stato) {}

std::string VelAccountPop::FileUidPop(const VelAccount& account) const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / ("pop3-" + account.Id.value_or("") + ".uid")).string();
}

VelAccountPop::UidPop_t VelAccountPop::LeggiUidPop(const VelAccount& account) const {
  UidPop_t noti;
  OAppendLog::Leggi(FileUidPop(account), FormatoUid(), [&](int64_t, std::string_view riga) {
    auto tab = riga.rfind('\t');
    if (tab == std::string_view::npos || tab == 0) return true;
    std::string_view numero = riga.substr(tab + 1);
    int64_t ticks = 0;
    bool cifre = !numero.empty() && numero.find_first_not_of("0123456789") == std::string_view::npos;
    auto [fine, ec] = std::from_chars(numero.data(), numero.data() + numero.size(), ticks);
    if (!cifre || ec != std::errc() || fine != numero.data() + numero.size() || ticks > kTicksMassimi) return true;
    noti[std::string(riga.substr(0, tab))] = ODataOra{ticks, ODataOraTipo::Utc};
    return true;
  });
  return noti;
}

void VelAccountPop::ScriviUidPop(const VelAccount& account, const UidPop_t& noti) const {
  std::string testo;
  for (const auto& [uid, quando] : noti) {
    if (!UidScrivibile(uid)) continue;
    testo += Riga(uid, quando);
    testo += '\n';
  }
  fs::path file = FileUidPop(account);
  OCartelle::CreaPrivate(file.parent_path());
  OAtomicFile::ScriviTesto(file, testo, true);
}

std::unique_ptr<OPop3Client> VelAccountPop::NuovoClientPop(const VelAccount& account) {
  auto c = std::make_unique<OPop3Client>();
  c->TempoLimite = std::chrono::seconds(60);
  c->ConvalidaCertificato = connessioni_.Convalida(account, account.ServerImap.value_or(""));
  return c;
}

void VelAccountPop::AutenticaPopAsync(OPop3Client& client, const VelAccount& account, const std::string& segreto,
                                      std::stop_token token) {
  if (account.Autenticazione == VelAutenticazione::Password) {
    client.LoginAsync(account.Utente.value_or(""), segreto, token);
    return;
  }
  std::string accesso = connessioni_.TokenAccessoAsync(account, segreto, token);
  try {
    client.AutenticaXOAuth2Async(account.Utente.value_or(""), accesso, token);
  } catch (const OPop3Exception& e) {
    // A refused token is not offered again: the next sign-in refreshes it.
    if (e.Genere() == OGenereErrore::Accesso) connessioni_.DimenticaAccesso(account);
    throw;
  }
}

void VelAccountPop::PreparaCartellePop(const VelAccount& account) {
  for (const auto& [nome, uso] : CartelleLocali()) {
    std::string rel = nucleo_.Archivio().Cartella(I(account), {nome});
    OImapSync::SegnaCartellaLocale(nucleo_.Archivio().PercorsoAssoluto(rel), uso);
  }
}

void VelAccountPop::SincronizzaPopAsync(const VelAccount& account, const std::string& segreto, std::stop_token token) {
  const std::string ind = I(account);
  PreparaCartellePop(account);
  UidPop_t noti = LeggiUidPop(account);
  auto client = NuovoClientPop(account);
  struct Chiusura {
    OPop3Client& c;
    ~Chiusura() { c.Dispose(); }
  } chiusura{*client};
  int32_t nuovi = 0, eliminati = 0;
  try {
    nucleo_.Notifica(ind + ": connessione...");
    client->ConnettiAsync(account.ServerImap.value_or(""), account.PortaImap, account.Sicurezza, token);
    AutenticaPopAsync(*client, account, segreto, token);
    // A unique id listed twice is one message to us: the first number stands for it.
    std::vector<std::pair<int32_t, std::string>> elenco;
    std::unordered_set<std::string> elencati;
    for (auto& [numero, uid] : client->UidAsync(token)) {
      if (!UidScrivibile(uid)) {
        VelLog::Info(ind + ": messaggio " + std::to_string(numero) + " con un identificativo POP3 non valido, saltato");
        continue;
      }
      if (!elencati.insert(uid).second) {
        VelLog::Info(ind + ": identificativo POP3 ripetuto dal server, messaggio " + std::to_string(numero) +
                     " saltato");
        continue;
      }
      elenco.emplace_back(numero, std::move(uid));
    }
    std::vector<size_t> daScaricare;
    for (size_t i = 0; i < elenco.size(); ++i)
      if (!noti.count(elenco[i].second)) daScaricare.push_back(i);

    if (!daScaricare.empty()) {
      fs::path file = FileUidPop(account);
      OCartelle::CreaPrivate(file.parent_path());
      // Every line is written at once (a killed process loses none); it is forced to the disk with
      // every 20th message and at the end, beside the messages' own durable writes: a power cut
      // can bring back at most those few, never lose one.
      OAppendLog registro(file, FormatoUid(), OAppendLog::Sincronia::Nessuna);
      registro.Rileggi(0);  // a line torn by a crash is cut off before the next one follows it
      const std::string totale = std::to_string(daScaricare.size());
      // Only the reader uses the client until it is joined; a few messages at most wait in memory.
      struct Scaricato {
        size_t Indice;
        std::string Messaggio;
      };
      VelLetturaAnticipata<Scaricato, 2> anticipo;
      std::stop_source ferma;
      std::stop_callback collega(token, [&] { ferma.request_stop(); });
      VelFili::Affiancato lettore([&, t = ferma.get_token()] {
        struct Fine {
          VelLetturaAnticipata<Scaricato, 2>& a;
          ~Fine() { a.Finito(); }
        } fine{anticipo};
        for (size_t i : daScaricare) {
          if (t.stop_requested()) throw OperazioneAnnullata();
          std::string m = client->ScaricaAsync(elenco[i].first, t);
          if (!anticipo.Metti({i, std::move(m)})) return;
        }
      });
      // However the loop below ends, the reader stops (a download in flight is cut) and is joined.
      struct Arresto {
        VelLetturaAnticipata<Scaricato, 2>& a;
        std::stop_source& s;
        ~Arresto() {
          a.Ferma();
          s.request_stop();
        }
      } arresto{anticipo, ferma};
      while (std::optional<Scaricato> v = anticipo.Prendi()) {
        if (token.stop_requested()) throw OperazioneAnnullata();
        const std::string& uid = elenco[v->Indice].second;
        nucleo_.Archivio().Salva(ind, {"INBOX"}, v->Messaggio, 0, OMailFlags::Nessuno, true, std::nullopt);
        ODataOra ora{Ticks(nucleo_.Tempo.Adesso()), ODataOraTipo::Utc};
        noti[uid] = ora;
        registro.Accoda(Riga(uid, ora));
        ++nuovi;
        nucleo_.Notifica(ind + ": INBOX " + std::to_string(nuovi) + "/" + totale);
        if (nuovi % 20 == 0) {
          registro.Sincronizza();
          nucleo_.PostaCambiata.Solleva();
        }
      }
      registro.Sincronizza();
      // What came down was stored; the reader's failure, if any, ends the session here.
      lettore.Attendi();
      if (token.stop_requested()) throw OperazioneAnnullata();
    }

    // Mail should not stay on the server: every known message it still lists goes, those just
    // stored and those whose DELE was lost with a session that broke before QUIT. The server
    // deletes nothing before QUIT, so sending them once the downloads are over changes nothing.
    if (!account.LasciaSulServer)
      for (const auto& [numero, uid] : elenco)
        if (noti.count(uid)) {
          client->OkAsync("DELE " + std::to_string(numero), token);
          ++eliminati;
        }

    if (account.LasciaSulServer && account.GiorniSulServer > 0) {
      int64_t limite = Ticks(nucleo_.Tempo.Adesso()) - int64_t(account.GiorniSulServer) * kTicksPerGiorno;
      for (const auto& [numero, uid] : elenco) {
        auto it = noti.find(uid);
        if (it == noti.end() || it->second.Ticks >= limite) continue;
        client->OkAsync("DELE " + std::to_string(numero), token);
        ++eliminati;
      }
    }
    client->QuitAsync(token);

    bool scomparsi = false;
    for (const auto& n : noti)
      if (!elencati.count(n.first)) {
        scomparsi = true;
        break;
      }
    if (eliminati > 0 || scomparsi) {
      std::erase_if(noti, [&](const auto& n) { return !elencati.count(n.first); });
      ScriviUidPop(account, noti);
    }
    mappe_.Sincronizzata(account, nuovi);
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!GuastoPop(e)) throw;
    if (nuovi > 0) nucleo_.PostaCambiata.Solleva();
    auto risposta = RispostaPop(e);
    std::string spiegazione = risposta ? Testi::F(Testi::ServerHaRisposto(), *risposta)
                                       : Spiega(e, account, connessioni_.CertificatoRifiutato(account));
    nucleo_.Notifica(ind + ": " + spiegazione);
    stato_.SegnaProblema(account, spiegazione);
  }
}

std::optional<std::string> VelAccountPop::VerificaPopAsync(const VelAccount& account, const std::string& segreto,
                                                           std::stop_token token) {
  auto client = NuovoClientPop(account);
  try {
    client->ConnettiAsync(account.ServerImap.value_or(""), account.PortaImap, account.Sicurezza, token);
    AutenticaPopAsync(*client, account, segreto, token);
    client->StatoAsync(token);
    client->QuitAsync(token);
    client->Dispose();
    return std::nullopt;
  } catch (const std::exception&) {
    client->Dispose();
    auto e = std::current_exception();
    if (!GuastoPop(e)) throw;
    std::string testo;
    if (auto risposta = RispostaPop(e))
      testo = risposta->rfind("accesso rifiutato", 0) == 0 ? Testi::UtentePasswordErrati()
                                                           : Testi::F(Testi::ServerHaRisposto(), *risposta);
    else testo = Spiega(e, account, connessioni_.CertificatoRifiutato(account));
    VelLog::Info("verifica POP3 di " + I(account) + " (" + account.ServerImap.value_or("") + ":" +
                 std::to_string(account.PortaImap) + ") non riuscita: " + testo);
    return testo;
  }
}

void VelAccountPop::SincronizzaAsync(const VelAccount& account, const std::string& segreto,
                                     const std::optional<std::string>&, std::stop_token token) {
  SincronizzaPopAsync(account, segreto, token);
}

std::optional<std::string> VelAccountPop::VerificaAsync(const VelAccount& account, const std::string& segreto,
                                                        std::stop_token token) {
  return VerificaPopAsync(account, segreto, token);
}

void VelAccountPop::SpedisciAsync(const VelAccount&, const std::string&, const std::string&,
                                  const std::vector<std::string>&, std::string_view, std::stop_token) {
  throw std::logic_error("POP3 non spedisce da sé: la posta parte via SMTP");
}

}  // namespace vel
