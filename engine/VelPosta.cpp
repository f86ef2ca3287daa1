/*
 * Assembles the mail engine from its parts, passes calls from parts built early to parts built
 * later, and shuts the whole down in a fixed order. The parts receive this object both as the
 * shared core and as the small interfaces they call back through. Those callbacks lead to members
 * that may not exist yet while construction is under way, so a part must not use them from its own
 * constructor. Closing runs once, from Dispose or the destructor, and ends with the engine lock
 * still held.
 */
#include "engine/VelPosta.h"

#include "core/VelLog.h"
#include "engine/account/VelAccounts.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/comune/VelComune.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

// No value means the account keeps no local Trash, or that radice belongs to no such account. An
// empty string means that it would use one but none exists and crea is false. Otherwise the result
// is the folder's key, created on request.
std::optional<std::string> VelPosta::CestinoLocale(const std::string& radice, bool crea) {
  for (const auto& a : Account()) {
    const IVelAccountServer* server = protocolli_.Di(a);
    if (!server || !server->CestinoInLocale() || VelAlberoCartelle::RadiceDi(a) != radice) continue;
    if (const std::string* k = albero_.CartelleSpecialiDi(radice).Trova("\\Trash")) {
      // One the server knows is the server's Trash.
      const auto dir = albero_.DirectoryDi(*k);
      if (!dir) return std::nullopt;
      // A recorded server name is the sign that the folder exists on the server; a purely local
      // one has none.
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

// Members are initialised in the order the header declares them, not the order written here, so a
// new part has to be placed correctly there and listed here to match. Each std::move takes a
// different field of opzioni, leaving the others intact for later parts.
VelPosta::VelPosta(std::string fileAccount, const std::string& cartellaArchivio, std::shared_ptr<IVelSegreti> segreti,
                   Opzioni opzioni)
    : VelNucleoPosta(std::move(fileAccount), cartellaArchivio, std::move(segreti), std::move(opzioni.Tempo)),
      connessioni_(*this, *this, std::move(opzioni.Connessioni)),
      statoAccount_(*this, opzioni.StatoAccount),
      sincronizzazione_(*this, statoAccount_, *this, *this),
      ascolto_(*this, connessioni_, statoAccount_, sincronizzazione_, *this, opzioni.Ascolto),
      albero_(*this, statoAccount_),
      letture_(*this, *this),
      fileMessaggi_(*this, letture_),
      operazioni_(*this, albero_, *this),
      posticipate_(*this, operazioni_),
      etichettatura_(*this, operazioni_),
      regole_(*this, albero_, operazioni_, etichettatura_),
      archiviLocali_(*this, albero_, sincronizzazione_, operazioni_),
      news_(*this, connessioni_, *this),
      catalogo_(*this),
      feed_(*this, std::move(opzioni.FeedSeguiti)),
      conversazioni_(*this),
      elenchi_(*this, albero_, posticipate_, conversazioni_, sincronizzazione_),
      cautele_(*this, albero_, letture_, *this, std::move(opzioni.Cautele)),
      scrittura_(*this, *this, news_, letture_, fileMessaggi_, albero_),
      uscita_(*this, connessioni_, *this, news_, scrittura_, operazioni_, std::move(opzioni.Uscita)),
      inviti_(*this, scrittura_, uscita_, letture_),
      notifiche_(*this),
      contatti_(*this, scrittura_, cautele_, opzioni.Contatti),
      rubriche_(*this, connessioni_, contatti_, std::move(opzioni.RubricheCollegate)),
      chat_(*this, letture_, operazioni_, scrittura_, uscita_),
      gestioneAccount_(*this, connessioni_, *this, sincronizzazione_),
      operazioniCartelle_(*this, albero_, *this, sincronizzazione_),
      mappeRemote_(*this, albero_, statoAccount_, *this),
      azioniRemote_(*this, mappeRemote_),
      protocolli_(
          {*this, connessioni_, statoAccount_, sincronizzazione_, albero_, mappeRemote_, azioniRemote_, etichettatura_},
          {std::move(opzioni.Imap), std::move(opzioni.Graph)}) {}

void VelPosta::FermaAllineamento() { elenchi_.FermaAllineamento(); }
void VelPosta::MandaAzioniAsync(std::stop_token token) { ascolto_.MandaAzioniAsync(token); }
void VelPosta::InviaInUscitaAsync(std::stop_token token) { uscita_.InviaInUscitaAsync(token, false); }
std::vector<std::string> VelPosta::AvvisiMittente(const OMailMessage& m) { return cautele_.AvvisiMittente(m); }
uint64_t VelPosta::BaseAvvisi() { return cautele_.BaseAvvisi(); }
std::optional<VelInvito> VelPosta::InvitoDi(int32_t id, const OMailMessage& m) { return inviti_.InvitoDi(id, m); }
VelBozza VelPosta::Rispondi(int32_t id) { return scrittura_.Rispondi(id, false); }
void VelPosta::TogliBozza(VelBozza& bozza) { scrittura_.TogliBozza(bozza); }
VelRisultatoInvio VelPosta::InviaAsync(const VelBozza& bozza, std::stop_token token) {
  return uscita_.InviaAsync(bozza, token);
}

// Does nothing more if Dispose was already called, and otherwise closes the engine while its
// members still exist.
VelPosta::~VelPosta() { Dispose(); }

void VelPosta::Dispose() {
  // Chiudi answers false once closing has begun, which makes a second call return here.
  if (!ascolto_.Chiudi()) return;
  // Every stop is asked before the first wait: the walks over the archive end while the cycle lets go.
  archivio_->Interrompi();
  // The running cycle stops and lets go before the archive closes under it.
  sincronizzazione_.InterrompiSincronizzazione();
  // An empty token can never ask for a stop, so this wait is not cut short by cancellation.
  AttendiBloccoMotore({});
  ascolto_.FineAscolti();
  archivio_->Dispose();  // the lock stays taken: a closed engine runs no more cycles
}

}  // namespace vel
