// Checking a draft, composing it into message bytes, and storing the copies in the Sent and Drafts
// folders.
#include "engine/messaggi/VelScrittura.h"

#include <algorithm>
#include <filesystem>

#include "core/OFile.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/comune/VelComune.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/messaggi/VelFileMessaggi.h"
#include "engine/messaggi/VelFirma.h"
#include "engine/messaggi/VelLetture.h"
#include "engine/news/VelGruppiNews.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/mime/OMailComposer.h"
#include "protocols/imap/sync/OImapSync.h"
#include "protocols/net/ONetException.h"
#include "protocols/smtp/OSmtpClient.h"
#include "security/VelCertificati.h"
#include "security/VelChiaviPgp.h"
#include "security/openpgp/OPgpMime.h"
#include "security/smime/OSmime.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

bool StessoIndirizzo(std::string_view a, std::string_view b) { return OFolderName::UgualeSenzaCase(a, b); }

std::vector<OMailAddress> Indirizzi(const VelBozza& b) {
  std::vector<OMailAddress> v;
  for (const StringaN* campo : {&b.A, &b.Cc, &b.Ccn})
    for (auto& a : OMailAddress::Elenco(*campo)) v.push_back(std::move(a));
  return v;
}

// A file the user attached: a regular file only (a FIFO would block the send, a device never ends).
std::string LeggiAllegato(const std::string& percorso) {
  std::error_code ec;
  if (!fs::is_regular_file(percorso, ec)) throw OErrore(OGenereErrore::IO, "allegato non leggibile: " + percorso);
  auto dati = OFile::Leggi(percorso, ec);
  if (!dati) throw OErrore(OGenereErrore::IO, "allegato non leggibile: " + percorso);
  return *dati;
}

bool EsisteFile(const std::string& percorso) {
  std::error_code ec;
  return fs::is_regular_file(percorso, ec);
}

// The folder path under the account root, in logical names.
std::vector<std::string> LivelliDi(const std::string& cartella) {
  std::vector<std::string> v;
  auto pezzi = testo::Dividi(cartella, '/');
  for (size_t i = 1; i < pezzi.size(); ++i) v.push_back(OFolderName::FromFs(pezzi[i]));
  return v;
}

}  // namespace

VelScrittura::VelScrittura(VelNucleoPosta& nucleo, IVelScegliServer& protocolli, VelGruppiNews& news,
                           VelLetture& letture, VelFileMessaggi& fileMessaggi, VelAlberoCartelle& albero)
    : nucleo_(nucleo),
      protocolli_(protocolli),
      news_(news),
      letture_(letture),
      fileMessaggi_(fileMessaggi),
      albero_(albero) {}

bool VelScrittura::IndirizzoValido(std::string_view s) {
  const size_t at = s.find('@');
  if (at == std::string_view::npos || at == 0 || s.find('@', at + 1) != std::string_view::npos) return false;
  if (at + 3 >= s.size()) return false;  // "@" among the last three characters
  const size_t punto = s.find('.', at + 1);
  if (punto == std::string_view::npos || punto == at + 1) return false;
  for (unsigned char c : s)
    if (c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0) return false;
  if (s.find("\xc2\xa0") != std::string_view::npos || s.find("\xe3\x80\x80") != std::string_view::npos) return false;
  return !s.ends_with('.');
}

std::vector<std::string> VelScrittura::Destinatari(const VelBozza& bozza) {
  std::vector<std::string> r;
  for (const auto& a : Indirizzi(bozza)) {
    if (a.Indirizzo.empty()) continue;
    if (std::none_of(r.begin(), r.end(), [&](const std::string& x) { return StessoIndirizzo(x, a.Indirizzo); }))
      r.push_back(a.Indirizzo);
  }
  return r;
}

std::optional<std::string> VelScrittura::Controlla(const VelBozza& b) {
  if (!testo::Trim(b.Newsgroups.value_or("")).empty()) return news_.ControllaNews(b);
  auto account = nucleo_.AccountConId(b.AccountId.value_or(""));
  if (!account) return OTranslate::T("ScegliAccountInvio", "Scegli l'account con cui inviare.");
  const auto indirizzi = Indirizzi(b);
  if (indirizzi.empty()) return OTranslate::T("IndicaDestinatario", "Indica almeno un destinatario.");
  for (const auto& a : indirizzi)
    if (!IndirizzoValido(a.Indirizzo))
      return Testi::F(OTranslate::T("IndirizzoNonValido", "Indirizzo non valido: {0}"), a.Indirizzo);
  for (const auto& f : b.FileAllegati.value_or(std::vector<std::string>{}))
    if (!EsisteFile(f)) return Testi::F(OTranslate::T("AllegatoNonTrovato", "Allegato non trovato: {0}"), f);
  if (!b.Firma && !b.Cifra) return std::nullopt;
  return Metodo(b, *account).Problema;
}

std::vector<std::string> VelScrittura::SenzaChiave(const VelBozza& bozza) {
  std::vector<std::string> r;
  for (const auto& d : Destinatari(bozza))
    if (!letture_.ChiaviPgp().HaChiaveDi(d) && !letture_.Certificati().HaCertificatoDi(d)) r.push_back(d);
  return r;
}

bool VelScrittura::PuoCifrare(const VelBozza& bozza) {
  const auto d = Destinatari(bozza);
  if (d.empty()) return false;
  if (std::all_of(d.begin(), d.end(), [&](const std::string& x) { return letture_.ChiaviPgp().HaChiaveDi(x); }))
    return true;
  return std::all_of(d.begin(), d.end(),
                     [&](const std::string& x) { return letture_.Certificati().HaCertificatoDi(x); });
}

VelScrittura::SceltaProtezione VelScrittura::Metodo(const VelBozza& b, const VelAccount& account) {
  const std::string mio = account.Indirizzo.value_or("");
  const bool chiave = letture_.ChiaviPgp().MiaPer(mio).has_value(),
             certificato = letture_.Certificati().MioPer(mio).has_value();
  const std::string senzaCertificato =
      Testi::F(OTranslate::T("SmimeNessunCertificato",
                             "Per firmare serve un tuo certificato per {0}: importalo in Impostazioni → Sicurezza."),
               mio);
  if (b.Cifra) {
    const auto d = Destinatari(b);
    const bool tuttiPgp =
        std::all_of(d.begin(), d.end(), [&](const std::string& x) { return letture_.ChiaviPgp().HaChiaveDi(x); });
    const bool tuttiCert = std::all_of(d.begin(), d.end(),
                                       [&](const std::string& x) { return letture_.Certificati().HaCertificatoDi(x); });
    if (tuttiPgp && (chiave || !b.Firma)) return {std::nullopt, true, VelProtezione::OpenPgp};
    if (tuttiCert && (certificato || !b.Firma)) return {std::nullopt, true, VelProtezione::Smime};
    if (tuttiPgp || tuttiCert) return {senzaCertificato, false, VelProtezione::OpenPgp};
    return {Testi::F(OTranslate::T("MancaChiaveDestinatari",
                                   "Per cifrare serve la chiave OpenPGP o il certificato S/MIME di ogni destinatario. "
                                   "Manca per: {0}"),
                     testo::Unisci(SenzaChiave(b), ", ")),
            false, VelProtezione::OpenPgp};
  }
  if (chiave) return {std::nullopt, true, VelProtezione::OpenPgp};
  if (certificato) return {std::nullopt, true, VelProtezione::Smime};
  return {senzaCertificato, false, VelProtezione::OpenPgp};
}

std::string VelScrittura::Estensione(std::string_view tipo) {
  if (tipo == "image/jpeg") return ".jpg";
  if (tipo == "image/gif") return ".gif";
  if (tipo == "image/webp") return ".webp";
  return ".png";
}

VelScrittura::Composto VelScrittura::Componi(const VelBozza& b, bool formaBozza) {
  auto account = nucleo_.AccountConId(b.AccountId.value_or(""));
  if (!account) throw OArchivioException("account di invio non trovato");
  const std::string mio = account->Indirizzo.value_or("");
  OMailComposer c;
  c.Da = OMailAddress(account->Nome.value_or(""), mio);
  c.Oggetto = b.Oggetto.value_or("");
  c.Testo = b.Testo.value_or("");
  if (b.InRispostaA && !b.InRispostaA->empty()) c.InRispostaA = b.InRispostaA;
  c.A = OMailAddress::Elenco(b.A);
  c.Cc = OMailAddress::Elenco(b.Cc);
  c.Ccn = OMailAddress::Elenco(b.Ccn);
  c.Riferimenti = b.Riferimenti.value_or(std::vector<std::string>{});
  if (b.Chat) {
    c.Intestazioni.emplace_back("Chat-Version", "1.0");
    if (!b.ChatGruppo.value_or("").empty()) {
      c.Intestazioni.emplace_back("Chat-Group-ID", *b.ChatGruppo);
      c.Intestazioni.emplace_back("Chat-Group-Name", OMailComposer::Parole(b.ChatNomeGruppo.value_or("")));
    }
  } else {
    const auto preferenze = nucleo_.Preferenze();
    auto html = VelFirma::Componi(c.Testo.value_or(""), BloccoFirma(account, *preferenze),
                                  account->FirmaPropria ? std::string() : preferenze->FirmaHtml);
    if (html.Riuscito) {
      c.Html = html.Html;
      for (auto& img : html.Immagini)
        c.Allegati.push_back({"firma" + Estensione(img.Tipo), img.Tipo, img.Dati, img.ContentId});
    }
  }
  if (b.CalendarioIcs) c.Calendario = {*b.CalendarioIcs, b.CalendarioMetodo.value_or("REPLY")};
  const IVelAccountServer* server = protocolli_.Di(*account);
  c.ConCcn = formaBozza || (server && server->CcnNelMessaggio());
  for (const auto& f : b.FileAllegati.value_or(std::vector<std::string>{}))
    c.Allegati.push_back({fs::path(f).filename().string(), TipoMedia(f), LeggiAllegato(f), std::nullopt});
  for (const auto& a : b.AllegatiDaMessaggio.value_or(std::vector<VelAllegatoDaMessaggio>{}))
    c.Allegati.push_back({a.Nome.value_or(""), TipoMedia(a.Nome.value_or("")),
                          fileMessaggi_.DatiAllegato(a.Id, a.Indice), std::nullopt});
  std::string byte = c.Componi();
  if (!formaBozza) {
    if (nucleo_.Preferenze()->Autocrypt)
      if (auto mia = letture_.ChiaviPgp().MiaPer(mio))
        byte = OPgpMime::IntestazioneAutocrypt(mio, *mia, true) + "\r\n" + byte;
    if (b.Firma || b.Cifra) {
      auto scelta = Metodo(b, *account);
      if (!scelta.Usabile) throw OSmtpException(scelta.Problema.value_or(""), 0);
      const auto tutti = c.TuttiDestinatari();
      if (scelta.Tipo == VelProtezione::OpenPgp) {
        auto mia = letture_.ChiaviPgp().MiaPer(mio);
        std::vector<OPgpChiave> chiavi;
        if (b.Cifra) {
          for (const auto& d : tutti)
            if (auto k = letture_.ChiaviPgp().Di(d)) chiavi.push_back(*k);
          if (mia) chiavi.push_back(*mia);
        }
        const std::vector<std::string> copie{"Chat-"};
        byte = OPgpMime::Proteggi(byte, b.Firma && mia ? &*mia : nullptr, b.Cifra ? &chiavi : nullptr,
                                  b.Chat ? &copie : nullptr);
      } else {
        auto mioCert = letture_.Certificati().MioPer(mio);
        std::vector<OX509> certificati;
        if (b.Cifra) {
          for (const auto& d : tutti)
            if (auto x = letture_.Certificati().Di(d)) certificati.push_back(*x);
          if (mioCert) certificati.push_back(mioCert->first.SenzaChiave());
        }
        const bool firma = b.Firma && mioCert;
        byte = OSmime::Proteggi(byte, firma ? &mioCert->first : nullptr, firma ? &mioCert->second : nullptr,
                                b.Cifra ? &certificati : nullptr);
      }
    }
  }
  return {std::move(byte), c.TuttiDestinatari(), mio};
}

bool VelScrittura::SalvaInviataDaSolo(const VelAccount& account) {
  const std::string host = account.ServerImap.value_or("");
  return testo::FinisceIgnoraCase(host, "gmail.com") || testo::FinisceIgnoraCase(host, "googlemail.com");
}

std::optional<std::string> VelScrittura::CartellaSpeciale(const VelAccount& account, std::string_view uso) {
  const std::string indirizzo = account.Indirizzo.value_or("");
  if (indirizzo.empty()) return std::nullopt;
  const std::string radice = VelNucleoPosta::RadiceAccount(nucleo_.Archivio().Cartella(indirizzo, {}));
  const VelMappaSpeciali speciali = albero_.CartelleSpecialiDi(radice);
  if (const std::string* k = speciali.Trova(uso)) return *k;
  return std::nullopt;
}

std::string VelScrittura::CartellaSpecialeQui(const VelAccount& account, std::string_view uso) {
  if (auto k = CartellaSpeciale(account, uso)) return *k;
  const std::string indirizzo = account.Indirizzo.value_or("");
  const std::string nome = NomeCartellaLocale(uso);
  const std::string rel = nucleo_.Archivio().Cartella(indirizzo, {nome});
  OImapSync::SegnaCartellaLocale(nucleo_.Archivio().PercorsoAssoluto(rel), std::string(uso));
  albero_.DimenticaCartelleSpeciali();
  // POP3 keeps these folders here anyway: nothing to tell.
  // Said once, when the folder is made: it must stay long enough to be read.
  if (const IVelAccountServer* server = protocolli_.Di(account); !server || server->CartelleSulServer()) {
    const std::string mostrato = VelAlberoCartelle::NomeMostrato(nome, uso);
    nucleo_.Avvisa(
        uso == "\\Sent"
            ? Testi::F(OTranslate::T("InviateInLocale",
                                     "{0}: il server non ha una cartella Posta inviata, le copie dei messaggi "
                                     "inviati sono nella cartella «{1}» dell'archivio. Per usarne una del "
                                     "server: «Usa come» nel menu della cartella."),
                       indirizzo, mostrato)
        : uso == "\\Trash"
            ? Testi::F(OTranslate::T("CestinoInLocale",
                                     "{0}: il server non ha una cartella Cestino, le mail eliminate vanno nella "
                                     "cartella «{1}» dell'archivio. Per usarne una del server: «Usa come» nel menu "
                                     "della cartella."),
                       indirizzo, mostrato)
            : Testi::F(OTranslate::T("BozzeInLocale",
                                     "{0}: il server non ha una cartella Bozze, le bozze sono nella cartella "
                                     "«{1}» dell'archivio. Per usarne una del server: «Usa come» nel menu della "
                                     "cartella."),
                       indirizzo, mostrato));
  }
  return CartellaSpeciale(account, uso).value_or(rel);
}

void VelScrittura::CopiaInInviataAsync(const VelAccount& account, const std::string& segreto, const std::string& byte,
                                       std::stop_token token) {
  IVelAccountServer* server = protocolli_.Di(account);
  if (SalvaInviataDaSolo(account) || (server && server->SpedisceDaSe())) return;
  const std::optional<std::string> inviata = CartellaSpecialeQui(account, "\\Sent");
  const std::string indirizzo = account.Indirizzo.value_or("");
  const auto messageId = OMailMessage::AnalizzaIntestazioni(byte).MessageId;
  // A copy already filed under this Message-ID (a pass finishing a send that a crash cut short).
  auto giaLocale = [&] {
    if (!messageId) return false;
    std::vector<int32_t> ids;
    nucleo_.Archivio().Tabella().PerOgniFissi(*inviata, [&](const OMailFissi& r) { ids.push_back(r.Id); });
    for (int32_t id : ids)
      if (OMailMessage::AnalizzaIntestazioni(nucleo_.Archivio().LeggiIntestazioni(id, 65536)).MessageId == messageId)
        return true;
    return false;
  };
  uint32_t uid = 0;
  std::optional<std::string> nomeServer;
  if (auto dir = albero_.DirectoryDi(*inviata)) nomeServer = OImapSync::InfoCartella(*dir).Nome;
  if (nomeServer && server) uid = server->CopiaInviataAsync(account, segreto, *nomeServer, byte, messageId, token);
  if (giaLocale()) return;
  nucleo_.Archivio().Salva(indirizzo, LivelliDi(*inviata), byte, uid, OMailFlags::Letto, true, std::nullopt);
}

std::optional<std::string> VelScrittura::SalvaBozzaAsync(VelBozza& bozza, std::stop_token token) {
  auto account = nucleo_.AccountConId(bozza.AccountId.value_or(""));
  if (!account) return std::string("Scegli l'account.");
  std::optional<std::string> bozze = CartellaSpeciale(*account, "\\Drafts");
  const bool qui = !bozze;  // none on the server: the archive's own, never sent there
  if (qui) bozze = CartellaSpecialeQui(*account, "\\Drafts");
  const std::string byte = Componi(bozza, true).Byte;
  const std::string indirizzo = account->Indirizzo.value_or("");
  uint32_t uid = 0;
  std::optional<std::string> segreto =
      nucleo_.Segreti ? nucleo_.Segreti->Leggi(account->ChiaveSegreto()) : std::nullopt;
  std::optional<std::string> nomeServer;
  if (auto dir = albero_.DirectoryDi(*bozze)) nomeServer = OImapSync::InfoCartella(*dir).Nome;
  // A draft to be encrypted stays here: the server would hold it readable.
  if (!bozza.Cifra && segreto)
    if (IVelAccountServer* server = protocolli_.Di(*account))
      uid = server->BozzaAsync(*account, *segreto, byte, {qui, nomeServer}, token);
  auto r = nucleo_.Archivio().Salva(indirizzo, LivelliDi(*bozze), byte, uid, OMailFlags::Letto | OMailFlags::Bozza,
                                    true, std::nullopt);
  TogliBozza(bozza);
  bozza.BozzaId = r.Id;
  nucleo_.PostaCambiata.Solleva();
  return std::nullopt;
}

}  // namespace vel
