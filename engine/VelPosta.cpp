#include "engine/VelPosta.h"

#include <functional>
#include <thread>

#include "core/VelLog.h"
#include "engine/VelAccounts.h"
#include "engine/VelCodaAzioni.h"
#include "engine/VelComune.h"
#include "engine/VelMappaRemota.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

std::optional<std::string> VelPosta::CestinoLocale(const std::string& radice, bool crea) {
  for (const auto& a : Account()) {
    const IVelAccountServer* server = protocolli_.Di(a);
    if (!server || !server->CestinoInLocale() || VelAlberoCartelle::RadiceDi(a) != radice) continue;
    if (const std::string* k = albero_.CartelleSpecialiDi(radice).Trova("\\Trash")) {
      // One the server knows is the server's Trash.
      const auto dir = albero_.DirectoryDi(*k);
      if (!dir) return std::nullopt;
      const auto nome = OImapSync::InfoCartella(*dir).Nome;
      if (nome && !nome->empty()) return std::nullopt;
      return *k;
    }
    return crea ? scrittura_.CartellaSpecialeQui(a, "\\Trash") : std::string();
  }
  return std::nullopt;
}

VelPosta::VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti)
    : VelPosta(std::move(fileAccount), cartellaArchivio, std::move(segreti), Opzioni{}) {}

VelPosta::VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti,
                   Opzioni opzioni)
    : VelNucleoPosta(std::move(fileAccount), cartellaArchivio, std::move(segreti), std::move(opzioni.Tempo)),
      connessioni_(*this, protocolli_, std::move(opzioni.Connessioni),
                   [this](const std::string& id, const std::string& host, const std::string& impronta) {
                     std::lock_guard g(bloccoAccount_);
                     for (auto& a : elencoAccount_) {
                       if (a.Id != id) continue;
                       if (!a.CertificatiAccettati) a.CertificatiAccettati = ODizionario<std::string>{};
                       a.CertificatiAccettati->Imposta(host, impronta);
                       gestioneAccount_.SalvaElenco();
                       break;
                     }
                   }),
      statoAccount_(*this, opzioni.StatoAccount),
      sincronizzazione_(
          *this, statoAccount_, protocolli_,
          {.FermaAllineamento = [this] { elenchi_.FermaAllineamento(); },
           .MandaAzioniAsync = [this](std::stop_token token) { ascolto_.MandaAzioniAsync(token); },
           .InviaInUscitaAsync = [this](std::stop_token token) { uscita_.InviaInUscitaAsync(token, false); }}),
      ascolto_(*this, connessioni_, statoAccount_, sincronizzazione_, protocolli_, opzioni.Ascolto),
      albero_(*this, {.Problema = [this](const std::string& id) { return statoAccount_.Problema(id); },
                      .CambiaAccount =
                          [this](const std::string& radice, const std::function<void(VelAccount&)>& cambia) {
                            std::lock_guard g(bloccoAccount_);
                            for (auto& a : elencoAccount_) {
                              if (VelAlberoCartelle::RadiceDi(a) != radice) continue;
                              cambia(a);
                              gestioneAccount_.SalvaElenco();
                              return true;
                            }
                            return false;
                          }}),
      letture_(*this, {.AvvisiMittente = [this](const OMailMessage& m) { return cautele_.AvvisiMittente(m); },
                       .BaseAvvisi = [this] { return cautele_.BaseAvvisi(); },
                       .InvitoDi = [this](int32_t id, const OMailMessage& m) { return inviti_.InvitoDi(id, m); }}),
      fileMessaggi_(*this, letture_),
      operazioni_(
          *this,
          {.CartelleSpeciali = [this](const std::string& radice) { return albero_.CartelleSpecialiDi(radice); },
           .CestinoLocale = [this](const std::string& radice, bool crea) { return CestinoLocale(radice, crea); }}),
      posticipate_(*this,
                   [this](const std::vector<int32_t>& ids) {
                     operazioni_.CambiaFlag(ids, OMailFlags::Letto, false, std::nullopt);
                   }),
      etichettatura_(*this, operazioni_,
                     {.CambiaAccount =
                          [this](const StringaN& id, const std::function<void(VelAccount&)>& cambia) {
                            std::lock_guard g(bloccoAccount_);
                            for (auto& a : elencoAccount_)
                              if (a.Id == id) cambia(a);
                            gestioneAccount_.SalvaElenco();
                          }}),
      regole_(*this, albero_, operazioni_, etichettatura_),
      archiviLocali_(*this, albero_,
                     {.RimuoviCartella = [this](const std::string& radice) { return RimuoviSospeso(radice); },
                      .EliminaPerSempre =
                          [this](const std::vector<int32_t>& ids) {
                            VelCodaAzioni coda(Archivio().Azioni());
                            int32_t n = 0;
                            for (int32_t id : ids) {
                              auto r = Archivio().Tabella().Trova(id);
                              if (!r) continue;
                              operazioni_.EliminaPerSempre(*r, coda);
                              ++n;
                            }
                            coda.Scrivi();
                            if (n > 0) operazioni_.Dimentica();
                            return n;
                          }}),
      news_(*this, connessioni_,
            {.Rispondi = [this](int32_t id) { return scrittura_.Rispondi(id, false); },
             .TogliBozza = [this](VelBozza& b) { scrittura_.TogliBozza(b); }}),
      catalogo_(*this),
      feed_(*this, std::move(opzioni.FeedSeguiti)),
      conversazioni_(*this),
      elenchi_(*this, albero_, posticipate_, conversazioni_,
               {.Sospeso =
                    [this](const std::function<void()>& durante) {
                      auto sospensione = SospendiSincronizzazione();
                      durante();
                    }}),
      cautele_(
          *this, albero_, letture_,
          {.Invia = [this](const VelBozza& bozza, std::stop_token token) { return uscita_.InviaAsync(bozza, token); }},
          std::move(opzioni.Cautele)),
      scrittura_(
          *this, protocolli_, news_,
          {
              .ApriMessaggio = [this](int32_t id) { return letture_.Apri(id); },
              .Certificati = [this]() -> VelCertificati& { return letture_.Certificati(); },
              .ChiaviPgp = [this]() -> VelChiaviPgp& { return letture_.ChiaviPgp(); },
              .DatiAllegato = [this](int32_t id, int32_t indice) { return fileMessaggi_.DatiAllegato(id, indice); },
              .CartelleSpecialiDi = [this](const std::string& radice) { return albero_.CartelleSpecialiDi(radice); },
              .DimenticaCartelleSpeciali = [this] { albero_.DimenticaCartelleSpeciali(); },
              .DirectoryDi = [this](const std::string& chiave) { return albero_.DirectoryDi(chiave); },
              .NomeCartellaLocale =
                  [](std::string_view uso) {
                    for (const auto& [nome, u] : CartelleLocali())
                      if (u == uso) return nome;
                    return std::string();
                  },
          }),
      uscita_(
          *this, connessioni_, protocolli_, news_, scrittura_,
          {.Segna = [this](int32_t id, OMailFlags flag) { operazioni_.CambiaFlag({id}, flag, true, std::nullopt); }},
          std::move(opzioni.Uscita)),
      inviti_(*this, scrittura_, uscita_, {.ApriMessaggio = [this](int32_t id) { return letture_.Apri(id); }}),
      notifiche_(*this),
      contatti_(*this,
                {.CartellaSpeciale = [this](const VelAccount& a,
                                            std::string_view uso) { return scrittura_.CartellaSpeciale(a, uso); },
                 .Ingannevole = [this](const OMailAddress& da) { return cautele_.Ingannevole(da); }},
                opzioni.Contatti),
      rubriche_(*this, connessioni_, contatti_, std::move(opzioni.RubricheCollegate)),
      chat_(*this, {.ApriMessaggio = [this](int32_t id) { return letture_.Apri(id); },
                    .SegnaLetti =
                        [this](const std::vector<int32_t>& ids) {
                          operazioni_.CambiaFlag(ids, OMailFlags::Letto, true, std::nullopt);
                        },
                    .CartellaSpeciale = [this](const VelAccount& a,
                                               std::string_view uso) { return scrittura_.CartellaSpeciale(a, uso); },
                    .PuoCifrare = [this](const VelBozza& bozza) { return scrittura_.PuoCifrare(bozza); },
                    .Invia = [this](const VelBozza& bozza,
                                    std::stop_token token) { return uscita_.InviaAsync(bozza, token); }}),
      gestioneAccount_(*this, connessioni_, protocolli_,
                       {.RimuoviCartella = [this](const std::string& cartella) { return RimuoviSospeso(cartella); }}),
      operazioniCartelle_(
          *this, albero_, protocolli_,
          {.GiroAsync = [this](const std::optional<std::string>& id,
                               std::stop_token token) { sincronizzazione_.GiroAsync(id, std::nullopt, token, true); }}),
      mappeRemote_(*this, albero_, statoAccount_, protocolli_),
      azioniRemote_(*this, mappeRemote_),
      protocolli_(
          {*this, connessioni_, statoAccount_, sincronizzazione_, albero_, mappeRemote_, azioniRemote_, etichettatura_},
          {std::move(opzioni.Imap), std::move(opzioni.Graph)}) {}

int32_t VelPosta::RimuoviSospeso(const std::string& cartella) {
  auto s = SospendiSincronizzazione();
  return Archivio().EliminaCartella(cartella);
}

VelPosta::~VelPosta() { Dispose(); }

VelPosta::Sospensione VelPosta::SospendiSincronizzazione() {
  sincronizzazione_.InterrompiSincronizzazione();
  AttendiBloccoMotore({});
  VelLog::Info("sincronizzazione sospesa");
  return Sospensione(this);
}

void VelPosta::Sospensione::Dispose() {
  VelPosta* p = std::exchange(posta_, nullptr);
  if (!p) return;
  p->RilasciaBloccoMotore();
  VelLog::Info("sincronizzazione ripresa");
}

void VelPosta::Dispose() {
  if (!ascolto_.Chiudi()) return;
  // Every stop is asked before the first wait: the walks over the archive end while the cycle lets go.
  archivio_->Interrompi();
  // The running cycle stops and lets go before the archive closes under it.
  sincronizzazione_.InterrompiSincronizzazione();
  AttendiBloccoMotore({});
  ascolto_.FineAscolti();
  archivio_->Dispose();  // the lock stays taken: a closed engine runs no more cycles
}

}  // namespace vel
