// Folder operations: create, rename, delete. The server agrees first (a connection of their own,
// outside the engine lock); the archive follows under the engine lock.
#include <algorithm>
#include <filesystem>

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/VelMappaRemota.h"
#include "engine/VelPosta.h"
#include "engine/VelScaricoAccount.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

constexpr const char* kStatoImap = ".omailimap";

bool Remoto(const VelAccount& a) { return a.Protocollo == VelProtocollo::Jmap || a.Protocollo == VelProtocollo::Graph; }

// A name holding the server's delimiter would make nested folders instead of one.
std::optional<std::string> ConDelimitatore(const std::string& nome, const std::string& delimitatore) {
  if (delimitatore.empty() || nome.find(delimitatore) == std::string::npos) return std::nullopt;
  return Testi::F(OTranslate::T("NomeConSeparatore",
                                "Il nome non può contenere «{0}»: su questo server separa le cartelle."),
                  delimitatore);
}

struct BloccoTenuto {
  VelPosta& p;
  ~BloccoTenuto() { p.RilasciaBloccoMotore(); }
};

}  // namespace

std::string VelPosta::DelimitatoreDi(const std::string& chiave) {
  auto dir = albero_.DirectoryDi(chiave);
  if (dir) {
    auto d = OImapSync::InfoCartella(*dir).Delimitatore;
    if (d && !d->empty()) return *d;
  }
  // The account root has no server state of its own: its folders tell.
  if (auto radice = albero_.DirectoryDi(RadiceAccount(chiave))) {
    std::error_code ec;
    for (fs::directory_iterator it(*radice, ec), fine; !ec && it != fine; it.increment(ec)) {
      if (!it->is_directory(ec)) continue;
      auto d = OImapSync::InfoCartella(it->path().string()).Delimitatore;
      if (d && !d->empty()) return *d;
    }
  }
  return "/";
}

std::optional<std::string> VelPosta::SulServerAsync(
    const VelAccount& account, const std::function<void(OImapClient&, std::stop_token)>& operazione,
    std::stop_token token) {
  std::optional<std::string> segreto;
  try {
    segreto = Segreti ? Segreti->Leggi(account.ChiaveSegreto()) : std::nullopt;
  } catch (const std::exception& e) {
    VelLog::Errore(account.Indirizzo.value_or("") + ": segreto non leggibile", e);
  }
  if (!segreto) return Testi::CredenzialiMancanti();
  std::unique_ptr<OImapClient> client;
  try {
    client = connessioni_.NuovoClient(account);
    struct Chiusura {
      OImapClient& c;
      ~Chiusura() { c.Chiudi(); }
    } chiusura{*client};
    client->ConnettiAsync(account.ServerImap.value_or(""), uint16_t(account.PortaImap), account.Sicurezza, token);
    connessioni_.AutenticaAsync(*client, account, *segreto, token);
    operazione(*client, token);
    DimenticaElenco(account);
    client->LogoutAsync(token);
    return std::nullopt;
  } catch (const std::exception&) {
    auto e = std::current_exception();
    if (!ScaricoAccount::Rete(e)) throw;
    return Spiega(e, account);
  }
}

std::optional<std::string> VelPosta::CreaCartellaAsync(const std::string& padre, const std::string& nome,
                                                       std::stop_token token) {
  const std::string n(testo::Trim(nome));
  if (auto e = VelAlberoCartelle::NomeNonValido(n)) return e;
  Archivio().PercorsoAssoluto(padre);  // the key's check
  auto account = albero_.AccountDi(padre);
  if (!account) return OTranslate::T("AccountNonTrovato", "Account non trovato.");
  const std::string ind = account->Indirizzo.value_or("");
  if (account->Protocollo == VelProtocollo::Pop3) {
    std::vector<std::string> livelli;
    const auto segmenti = testo::Dividi(padre, '/');
    for (size_t i = 1; i < segmenti.size(); ++i) livelli.push_back(OFolderName::FromFs(segmenti[i]));
    livelli.push_back(n);
    Archivio().Cartella(ind, livelli);
    PostaCambiata.Solleva();
    return std::nullopt;
  }
  if (Remoto(*account)) {
    if (auto e = azioniRemote_.CartellaRemotaAsync(*account, padre, padre, n, token)) return e;
    VelLog::Info(ind + ": cartella creata");
    GiroAsync(account->Id, std::nullopt, token, true);
    PostaCambiata.Solleva();
    return std::nullopt;
  }
  std::string server = n;
  const std::string delimitatore = DelimitatoreDi(padre);
  if (auto e = ConDelimitatore(n, delimitatore)) return e;
  if (padre.find('/') != std::string::npos) {
    auto dir = albero_.DirectoryDi(padre);
    auto info = dir ? OImapSync::InfoCartella(*dir) : OImapInfoCartella{};
    if (!info.Nome)
      return OTranslate::T("CartellaSuperioreNonSincronizzata",
                           "La cartella superiore non è ancora stata sincronizzata.");
    server = *info.Nome + delimitatore + n;
  }
  auto esito = SulServerAsync(
      *account, [&](OImapClient& c, std::stop_token t) { c.CreaCartellaAsync(server, t); }, token);
  if (esito) return esito;
  VelLog::Info(ind + ": cartella creata");
  GiroAsync(account->Id, std::nullopt, token, true);
  PostaCambiata.Solleva();
  return std::nullopt;
}

void VelPosta::RinominaNomiServer(const std::string& chiave, const std::string& vecchio, const std::string& nuovo,
                                  const std::string& delimitatore) {
  auto dir = albero_.DirectoryDi(chiave);
  if (!dir) return;
  auto aggiorna = [&](const fs::path& cartella) {
    const std::string file = (cartella / kStatoImap).string();
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    auto s = OImapSync::LeggiStato(file);
    if (!s.Nome) return;
    if (*s.Nome == vecchio) s.Nome = nuovo;
    else if (s.Nome->starts_with(vecchio + delimitatore)) s.Nome = nuovo + s.Nome->substr(vecchio.size());
    else return;
    OImapSync::ScriviStato(file, s);
  };
  aggiorna(*dir);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(*dir, ec), fine; !ec && it != fine; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) aggiorna(it->path());
}

std::optional<std::string> VelPosta::RinominaCartellaAsync(const std::string& chiave, const std::string& nome,
                                                           std::stop_token token) {
  const std::string n(testo::Trim(nome));
  if (auto e = VelAlberoCartelle::NomeNonValido(n)) return e;
  Archivio().PercorsoAssoluto(chiave);
  if (albero_.CartellaProtetta(chiave))
    return OTranslate::T("CartellaNonRinominabile", "Questa cartella non si può rinominare.");
  auto account = albero_.AccountDi(chiave);
  if (!account) return OTranslate::T("AccountNonTrovato", "Account non trovato.");
  const std::string ind = account->Indirizzo.value_or("");
  auto dir = albero_.DirectoryDi(chiave);
  const OImapInfoCartella info = dir ? OImapSync::InfoCartella(*dir) : OImapInfoCartella{};
  // Under the engine lock: the archive's rename, the queued actions after it and, for IMAP, the
  // server names of the subtree (else the next push would find no folder for the moved actions).
  auto inLocale = [&](const std::optional<std::pair<std::string, std::string>>& nomi, const std::string& delim) {
    if (!AttendiBloccoMotore(token)) throw OperazioneAnnullata();
    BloccoTenuto tenuto{*this};
    std::string nuova = Archivio().RinominaCartella(chiave, n);
    albero_.SpostaAzioni(chiave, nuova);
    if (nomi) RinominaNomiServer(nuova, nomi->first, nomi->second, delim);
    if (Remoto(*account)) {
      // The server's folder keeps its id: its entries follow the new paths.
      auto blocco = mappeRemote_.BloccoCartelle(*account);
      auto cartelle = mappeRemote_.Cartelle(*account);
      cartelle.Rinomina(chiave, nuova);
      cartelle.Salva();
    }
  };
  if (account->Protocollo == VelProtocollo::Pop3) {
    inLocale(std::nullopt, "");
    PostaCambiata.Solleva();
    return std::nullopt;
  }
  if (Remoto(*account)) {
    if (auto e = azioniRemote_.CartellaRemotaAsync(*account, std::nullopt, chiave, n, token)) return e;
    inLocale(std::nullopt, "");
    VelLog::Info(ind + ": cartella rinominata");
    PostaCambiata.Solleva();
    return std::nullopt;
  }
  if (!info.Nome) return OTranslate::T("CartellaNonSincronizzata", "Cartella non ancora sincronizzata.");
  const std::string delimitatore = info.Delimitatore && !info.Delimitatore->empty() ? *info.Delimitatore : "/";
  if (auto e = ConDelimitatore(n, delimitatore)) return e;
  const size_t k = info.Nome->rfind(delimitatore);
  const std::string vecchio = *info.Nome;
  const std::string nuovo = (k == std::string::npos ? std::string() : vecchio.substr(0, k + delimitatore.size())) + n;
  auto esito = SulServerAsync(
      *account, [&](OImapClient& c, std::stop_token t) { c.RinominaCartellaAsync(vecchio, nuovo, t); }, token);
  if (esito) return esito;
  inLocale(std::make_pair(vecchio, nuovo), delimitatore);
  VelLog::Info(ind + ": cartella rinominata");
  PostaCambiata.Solleva();
  GiroAsync(account->Id, std::nullopt, token, true);
  return std::nullopt;
}

std::optional<std::string> VelPosta::EliminaCartellaAsync(const std::string& chiave, std::stop_token token) {
  Archivio().PercorsoAssoluto(chiave);
  if (albero_.CartellaProtetta(chiave))
    return OTranslate::T("CartellaNonEliminabile", "Questa cartella non si può eliminare.");
  auto account = albero_.AccountDi(chiave);
  if (!account) return OTranslate::T("AccountNonTrovato", "Account non trovato.");
  auto dir = albero_.DirectoryDi(chiave);
  const OImapInfoCartella info = dir ? OImapSync::InfoCartella(*dir) : OImapInfoCartella{};
  if (Remoto(*account))
    if (auto e = azioniRemote_.CartellaRemotaAsync(*account, std::nullopt, chiave, std::nullopt, token)) return e;
  if (account->Protocollo == VelProtocollo::Imap && info.Nome) {
    // IMAP deletes one folder and keeps its children: the subfolders go first, deepest first, or
    // the next cycle would bring back the ones the archive deleted.
    std::vector<std::pair<std::string, std::string>> nomi;  // key, server name
    std::error_code ec;
    for (fs::recursive_directory_iterator it(*dir, ec), fine; !ec && it != fine; it.increment(ec)) {
      if (!it->is_directory(ec) || it->is_symlink(ec) || it->path().filename().string().starts_with(".")) continue;
      if (auto n = OImapSync::InfoCartella(it->path().string()).Nome)
        nomi.emplace_back(fs::relative(it->path(), *dir).generic_string(), *n);
    }
    std::sort(nomi.begin(), nomi.end(), [](const auto& a, const auto& b) {
      return std::count(a.first.begin(), a.first.end(), '/') > std::count(b.first.begin(), b.first.end(), '/');
    });
    nomi.emplace_back("", *info.Nome);
    auto esito = SulServerAsync(
        *account,
        [&](OImapClient& c, std::stop_token t) {
          for (const auto& [k, n] : nomi) c.EliminaCartellaAsync(n, t);
        },
        token);
    if (esito) return esito;
  }
  {
    if (!AttendiBloccoMotore(token)) throw OperazioneAnnullata();
    BloccoTenuto tenuto{*this};
    Archivio().EliminaCartella(chiave);
    std::vector<OMailAzione> via;
    for (const auto& a : Archivio().Azioni().Tutte())
      if (VelAlberoCartelle::Dentro(a.Cartella, chiave) || (a.Destinazione && VelAlberoCartelle::Dentro(*a.Destinazione, chiave))) via.push_back(a);
    if (!via.empty()) Archivio().Azioni().Completate(via);
  }
  VelLog::Info(account->Indirizzo.value_or("") + ": cartella eliminata");
  PostaCambiata.Solleva();
  return std::nullopt;
}

}  // namespace vel
