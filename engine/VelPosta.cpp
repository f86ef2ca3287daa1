#include "engine/VelPosta.h"

#include <thread>

#include "core/VelLog.h"
#include "engine/VelAccounts.h"
#include "engine/VelCodaAzioni.h"

namespace vel {

const std::vector<std::pair<std::string, std::string>> VelPosta::CartelleLocali{
    {"INBOX", "\\Inbox"}, {"Posta inviata", "\\Sent"}, {"Bozze", "\\Drafts"}, {"Cestino", "\\Trash"}};

VelPosta::VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti)
    : VelPosta(std::move(fileAccount), cartellaArchivio, std::move(segreti), Opzioni{}) {}

VelPosta::VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti,
                   Opzioni opzioni)
    : VelNucleoPosta(std::move(fileAccount), cartellaArchivio, std::move(segreti), std::move(opzioni.Tempo)),
      connessioni_(*this, std::move(opzioni.Connessioni),
                   [this](const std::string& id, const std::string& host, const std::string& impronta) {
                     std::lock_guard g(bloccoAccount_);
                     for (auto& a : elencoAccount_) {
                       if (a.Id != id) continue;
                       if (!a.CertificatiAccettati) a.CertificatiAccettati = ODizionario<std::string>{};
                       a.CertificatiAccettati->Imposta(host, impronta);
                       SalvaElenco();
                       break;
                     }
                   }),
      regolazioni_(std::move(opzioni.Posta)),
      albero_(*this, {.Problema = [this](const std::string& id) { return Problema(id); },
                      .CambiaAccount =
                          [this](const std::string& radice, const std::function<void(VelAccount&)>& cambia) {
                            std::lock_guard g(bloccoAccount_);
                            for (auto& a : elencoAccount_) {
                              if (VelAlberoCartelle::RadiceDi(a) != radice) continue;
                              cambia(a);
                              SalvaElenco();
                              return true;
                            }
                            return false;
                          }}),
      letture_(*this, {.AvvisiMittente = [this](const OMailMessage& m) { return cautele_.AvvisiMittente(m); },
                       .InvitoDi = [this](int32_t id, const OMailMessage& m) { return inviti_.InvitoDi(id, m); }}),
      fileMessaggi_(*this, letture_),
      operazioni_(*this, {.CartelleSpeciali =
                              [this](const std::string& radice) { return albero_.CartelleSpecialiDi(radice); }}),
      posticipate_(*this,
                   [this](const std::vector<int32_t>& ids) {
                     operazioni_.CambiaFlag(ids, OMailFlags::Letto, false, std::nullopt);
                   }),
      archiviLocali_(*this, albero_,
                     {.RimuoviCartella =
                          [this](const std::string& radice) {
                            return Rimozione{*this, radice}.Esegui();
                          },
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
             .TogliBozza = [this](VelBozza& b) { scrittura_.TogliBozza(b); },
             .TipoMedia = &VelScrittura::TipoMedia}),
      catalogo_(*this),
      feed_(*this, std::move(opzioni.Feed)),
      conversazioni_(*this),
      cautele_(
          *this, albero_, letture_,
          {.Invia = [this](const VelBozza& bozza, std::stop_token token) { return uscita_.InviaAsync(bozza, token); }},
          std::move(opzioni.Cautele)),
      scrittura_(
          *this, connessioni_, news_,
          {.ApriMessaggio = [this](int32_t id) { return letture_.Apri(id); },
           .Certificati = [this]() -> VelCertificati& { return letture_.Certificati(); },
           .ChiaviPgp = [this]() -> VelChiaviPgp& { return letture_.ChiaviPgp(); },
           .DatiAllegato = [this](int32_t id, int32_t indice) { return fileMessaggi_.DatiAllegato(id, indice); },
           .RadiceAccount = &VelNucleoPosta::RadiceAccount,
           .CartelleSpecialiDi = [this](const std::string& radice) { return albero_.CartelleSpecialiDi(radice); },
           .DimenticaCartelleSpeciali = [this] { albero_.DimenticaCartelleSpeciali(); },
           .DirectoryDi = [this](const std::string& chiave) { return albero_.DirectoryDi(chiave); },
           .NomeCartellaLocale =
               [](std::string_view uso) {
                 for (const auto& [nome, u] : CartelleLocali)
                   if (u == uso) return nome;
                 return std::string();
               },
           .BozzaRemotaAsync =
               [this](const VelAccount& account, const std::string& segreto, std::string_view byte,
                      std::stop_token token) {
                 if (account.Protocollo == VelProtocollo::Jmap)
                   return jmap_.BozzaJmapAsync(account, segreto, byte, token);
                 return graph_.BozzaGraphAsync(account, segreto, byte, token);
               },
           .GuastoDiRete = &VelPosta::GuastoDiRete,
           .NomeGuasto = &VelPosta::NomeGuasto}),
      uscita_(*this, connessioni_, news_, scrittura_,
              {.SpedisciRemotaAsync =
                   [this](const VelAccount& account, const std::string& segreto, const std::string& mittente,
                          const std::vector<std::string>& destinatari, std::string_view byte, std::stop_token token) {
                     if (account.Protocollo == VelProtocollo::Jmap)
                       jmap_.SpedisciJmapAsync(account, segreto, mittente, destinatari, byte, token);
                     else graph_.SpedisciGraphAsync(account, segreto, byte, token);
                   },
               .Segna = [this](int32_t id, OMailFlags flag) { operazioni_.CambiaFlag({id}, flag, true, std::nullopt); },
               .GuastoDiRete = &VelPosta::GuastoDiRete,
               .NomeGuasto = &VelPosta::NomeGuasto},
              std::move(opzioni.Uscita)),
      inviti_(*this, scrittura_, uscita_,
              {.ApriMessaggio = [this](int32_t id) { return letture_.Apri(id); },
               .RadiceAccount = &VelNucleoPosta::RadiceAccount}),
      notifiche_(*this),
      contatti_(*this,
                {.CartellaSpeciale = [this](const VelAccount& a,
                                            std::string_view uso) { return scrittura_.CartellaSpeciale(a, uso); }},
                opzioni.Contatti),
      rubriche_(*this, connessioni_, contatti_, std::move(opzioni.Rubriche)),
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
      mappeRemote_(*this, albero_,
                   {.Spiega = &VelPosta::Spiega,
                    .SegnaProblema = [this](const VelAccount& a,
                                            const std::optional<std::string>& testo) { SegnaProblema(a, testo); }}),
      pop_(*this, connessioni_, mappeRemote_,
           {.CartelleLocali = []() -> const auto& { return CartelleLocali; },
            .GuastoDiRete = &VelPosta::GuastoDiRete,
            .Spiega = &VelPosta::Spiega,
            .SegnaProblema = [this](const VelAccount& a,
                                    const std::optional<std::string>& testo) { SegnaProblema(a, testo); }}),
      azioniRemote_(*this, mappeRemote_,
                    {.NuovoJmapAsync =
                         [this](const VelAccount& a, const std::string& segreto, std::stop_token token) {
                           return jmap_.NuovoJmapAsync(a, segreto, token);
                         },
                     .NuovoGraph = [this](const VelAccount& a,
                                          const std::string& segreto) { return graph_.NuovoGraph(a, segreto); },
                     .NomeGuasto = &VelPosta::NomeGuasto}),
      jmap_(*this, connessioni_, albero_, mappeRemote_, azioniRemote_,
            {.SegnaProblema = [this](const VelAccount& a,
                                     const std::optional<std::string>& testo) { SegnaProblema(a, testo); }}),
      graph_(*this, connessioni_, mappeRemote_, azioniRemote_,
             {.SegnaProblema = [this](const VelAccount& a,
                                      const std::optional<std::string>& testo) { SegnaProblema(a, testo); }},
             std::move(opzioni.Graph)) {}

VelPosta::~VelPosta() { Dispose(); }

VelPosta::Sospensione VelPosta::SospendiSincronizzazione() {
  InterrompiSincronizzazione();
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
  if (chiuso_.exchange(true)) return;
  FermaAscolto();
  // The running cycle stops and lets go before the archive closes under it.
  InterrompiSincronizzazione();
  AttendiBloccoMotore({});
  FineAscolti();
  archivio_->Dispose();  // the lock stays taken: a closed engine runs no more cycles
}

}  // namespace vel
