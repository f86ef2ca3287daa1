#pragma once
// Texts shared by several components and the choice lists several windows show. Every read goes
// through the translation lookup again, so nothing here is cached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/OFormato.h"
#include "core/OTranslate.h"

namespace vel {

struct Testi {
  template <typename... A>
  static std::string F(std::string_view formato, A&&... args) {
    return formato::Componi(OTranslate::Cultura(), formato, {OArg(std::forward<A>(args))...});
  }

  static std::string NomeSuono(std::string_view nome);
  static std::string Anticipo(int64_t minuti);
  // "1 mail", "{0:N0} mail" and "1 account di posta", "{0} account di posta" in the language's forms.
  static std::string NumeroMail(int64_t n);
  static std::string NumeroAccount(int64_t n);

  static std::vector<std::pair<std::string, int>> Rimandi();
  static std::vector<std::string> Ripetizioni();
  static std::vector<std::pair<std::string, std::optional<int>>> Promemorie();
  static std::vector<std::string> SezioniImpostazioni();

  static std::string FilePstNonLeggibile();
  static std::string BackupNonRiuscito();
  static std::string Ricevi();
  static std::string SincronizzazioneInterrotta();
  static std::string NonConfigurazione();
  static std::string MessaggioNonSulDisco();
  static std::string CalendarioNonScaricato();
  static std::string UtentePasswordErrati();
  static std::string CollegamentoNonRiuscito();
  static std::string ServerHaRisposto();
  static std::string MessaggioNonAccettato();
  static std::string InvioInCoda();
  static std::string UscitaRifiutato();
  static std::string InviatoMa();
  static std::string CredenzialiMancanti();
  static std::string CertificatoPasswordErrata();
  static std::string CertificatoNonValido();
  static std::string ChiaveNonValida();
  static std::string NotaNonLeggibile();
  static std::string OAuthNonAttivo();
  static std::string ArchivioVerificaFallita();
  static std::string ArchivioSpostamentoInterrotto();
  static std::string IndicizzazioneInterrotta();
  static std::string FeedNonValido();
  static std::string FeedIrraggiungibile();
  static std::string NewsServerNonRaggiungibile();
  static std::string NewsGruppoInesistente();
  static std::string NewsArticoloRifiutato();
  static std::string PermessoRubricaScaduto();
  static std::string IrcNonRaggiungibile();
  static std::string XmppNonRaggiungibile();
  static std::string TroppoGrandePerGraph();
  static std::string NessunaCartellaInviataJmap();
  static std::string MatrixNonRaggiungibile();
  static std::string MatrixTokenScaduto();
};

}  // namespace vel
