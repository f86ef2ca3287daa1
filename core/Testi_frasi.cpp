// The shared sentences: key = function name, Italian default in the code.
#include "core/Testi.h"

namespace vel {

std::string Testi::FilePstNonLeggibile() {
  return OTranslate::T("FilePstNonLeggibile", "Il file non si può leggere: {0}");
}
std::string Testi::BackupNonRiuscito() { return OTranslate::T("BackupNonRiuscito", "Backup non riuscito:"); }
std::string Testi::Ricevi() { return OTranslate::T("Ricevi", "Ricevi"); }
std::string Testi::SincronizzazioneInterrotta() {
  return OTranslate::T("SincronizzazioneInterrotta", "Sincronizzazione interrotta: riparte al prossimo controllo.");
}
std::string Testi::NonConfigurazione() {
  return OTranslate::T("NonConfigurazione", "Il file non è una configurazione di Velmaris.");
}
std::string Testi::MessaggioNonSulDisco() {
  return OTranslate::T("MessaggioNonSulDisco", "(messaggio non disponibile sul disco)");
}
std::string Testi::CalendarioNonScaricato() {
  return OTranslate::T("CalendarioNonScaricato", "Calendario non scaricato: {0}");
}
std::string Testi::UtentePasswordErrati() {
  return OTranslate::T("UtentePasswordErrati", "Utente o password non corretti.");
}
std::string Testi::CollegamentoNonRiuscito() {
  return OTranslate::T("CollegamentoNonRiuscito", "Collegamento non riuscito: {0}");
}
std::string Testi::ServerHaRisposto() { return OTranslate::T("ServerHaRisposto", "Il server ha risposto: {0}"); }
std::string Testi::MessaggioNonAccettato() {
  return OTranslate::T("MessaggioNonAccettato", "Il server non ha accettato il messaggio: {0}");
}
std::string Testi::InvioInCoda() {
  return OTranslate::T(
      "InvioInCoda",
      "Server di invio non raggiungibile: il messaggio è nella Posta in uscita e partirà appena possibile.");
}
std::string Testi::UscitaRifiutato() {
  return OTranslate::T("UscitaRifiutato", "Un messaggio in uscita è stato rifiutato dal server: {0}");
}
std::string Testi::InviatoMa() { return OTranslate::T("InviatoMa", "Inviato, ma {0}"); }
std::string Testi::CredenzialiMancanti() {
  return OTranslate::T("CredenzialiMancanti", "Credenziali mancanti: riapri l'account nelle Impostazioni.");
}
std::string Testi::CertificatoPasswordErrata() {
  return OTranslate::T("CertificatoPasswordErrata", "Password errata, o il file non è un certificato .p12 / .pfx.");
}
std::string Testi::CertificatoNonValido() {
  return OTranslate::T("CertificatoNonValido", "Il file non è un certificato valido (.cer, .crt o .pem).");
}
std::string Testi::ChiaveNonValida() {
  return OTranslate::T("ChiaveNonValida", "Il file non contiene chiavi OpenPGP valide.");
}
std::string Testi::NotaNonLeggibile() { return OTranslate::T("NotaNonLeggibile", "non leggibile"); }
std::string Testi::OAuthNonAttivo() {
  return OTranslate::T("OAuthNonAttivo", "\"Accedi con {0}\" non è attivo in questa versione di Velmaris");
}
std::string Testi::ArchivioVerificaFallita() {
  return OTranslate::T("ArchivioVerificaFallita", "Verifica della copia non riuscita:");
}
std::string Testi::ArchivioSpostamentoInterrotto() {
  return OTranslate::T("ArchivioSpostamentoInterrotto",
                       "Spostamento interrotto: la posta è rimasta nella cartella di prima.");
}
std::string Testi::IndicizzazioneInterrotta() {
  return OTranslate::T("IndicizzazioneInterrotta", "Indicizzazione interrotta: riprende al prossimo avvio");
}
std::string Testi::FeedNonValido() {
  return OTranslate::T("FeedNonValido", "All'indirizzo non c'è un feed RSS o Atom valido.");
}
std::string Testi::FeedIrraggiungibile() {
  return OTranslate::T("FeedIrraggiungibile", "Non riesco a raggiungere {0}: controlla la connessione e l'indirizzo.");
}
std::string Testi::NewsServerNonRaggiungibile() {
  return OTranslate::T("NewsServerNonRaggiungibile",
                       "Il server dei newsgroup {0} non risponde o rifiuta l'accesso: {1}");
}
std::string Testi::NewsGruppoInesistente() {
  return OTranslate::T("NewsGruppoInesistente", "Il gruppo {0} non esiste più sul server.");
}
std::string Testi::NewsArticoloRifiutato() {
  return OTranslate::T("NewsArticoloRifiutato", "Il server non ha accettato l'articolo: {0}");
}
std::string Testi::PermessoRubricaScaduto() {
  return OTranslate::T("PermessoRubricaScaduto",
                       "Il permesso per la rubrica è scaduto o è stato revocato: scollegala e collegala di nuovo.");
}
std::string Testi::IrcNonRaggiungibile() {
  return OTranslate::T("IrcNonRaggiungibile", "Il server IRC {0} non risponde o rifiuta l'accesso: {1}");
}
std::string Testi::XmppNonRaggiungibile() {
  return OTranslate::T("XmppNonRaggiungibile", "Il server XMPP di {0} non risponde o rifiuta l'accesso: {1}");
}
std::string Testi::TroppoGrandePerGraph() {
  return OTranslate::T(
      "TroppoGrandePerGraph",
      "Il messaggio è troppo grande per l'invio con Microsoft Graph (al massimo circa {0} MB con gli allegati).");
}
std::string Testi::NessunaCartellaInviataJmap() {
  return OTranslate::T("NessunaCartellaInviataJmap",
                       "Il server JMAP non ha una cartella Posta inviata: il messaggio non può partire.");
}
std::string Testi::MatrixNonRaggiungibile() {
  return OTranslate::T("MatrixNonRaggiungibile", "Il server Matrix di {0} non risponde o rifiuta l'accesso: {1}");
}
std::string Testi::MatrixTokenScaduto() {
  return OTranslate::T(
      "MatrixTokenScaduto",
      "La sessione di Velmaris su Matrix non vale più: scrivi di nuovo la password e «Salva e prova».");
}

}  // namespace vel
