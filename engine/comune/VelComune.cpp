/*
 * Turns failures into decisions and into words for the user, and holds two small lookups, media
 * types by file extension and local folders by use. The failure functions rethrow the stored
 * exception and let the catch clauses sort it by type, so each needs a non-null pointer. Spiega
 * sorts twice: first by who reported the failure, then by its kind.
 */
#include "engine/comune/VelComune.h"

#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "protocols/imap/OImapException.h"
#include "protocols/net/ONetException.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {

bool GuastoDiRete(const std::exception_ptr& errore) {
  try {
    std::rethrow_exception(errore);
  } catch (const oauth2::OOAuth2Exception&) {
    return true;  // a refused or failed token refresh
  } catch (const OImapException& x) {
    // From the IMAP client every kind counts except a cancellation and an unexpected error, so a
    // server's refusal counts too; other errors must pass DiRete.
    return x.Genere() != OGenereErrore::Annullato && x.Genere() != OGenereErrore::Imprevisto;
  } catch (const OErrore& x) {
    return DiRete(x.Genere());
  } catch (...) {
    return false;
  }
}

std::string NomeGuasto(const std::exception_ptr& errore) {
  try {
    std::rethrow_exception(errore);
  } catch (const std::exception& e) {
    return NomeTipo(e);
  } catch (...) {
    // What was thrown is not a std::exception, so there is no type name to ask for.
    return "eccezione";
  }
}

// The answer becomes more general step by step: sign-in errors, the IMAP server's own reply, then
// the kind of link failure. rifiutato is used only for a TLS failure.
std::string Spiega(const std::exception_ptr& errore, const VelAccount& account,
                   const std::optional<VelCertificato>& rifiutato) {
  std::string server = account.ServerImap.value_or("");
  try {
    std::rethrow_exception(errore);
  } catch (const oauth2::OOAuth2Exception& e) {
    return oauth2::SpiegaOAuth(e.what());
  } catch (const OImapException& e) {
    // A link failure skips this block, leaves the handler and is sorted by kind in the second try.
    if (!DiRete(e.Genere())) {
      std::string risposta = e.Risposta().value_or("");
      // Either phrase, in upper or lower case, marks a refused login. Any other reply is shown to
      // the user as the server gave it, or as the exception's text when the reply is empty.
      bool rifiuto = testo::TrovaIgnoraCase(risposta, "AUTHENTICATIONFAILED") != std::string::npos ||
                     testo::TrovaIgnoraCase(risposta, "Invalid credentials") != std::string::npos;
      if (!rifiuto) return Testi::F(Testi::ServerHaRisposto(), risposta.empty() ? std::string(e.what()) : risposta);
      // The sign-in method is checked before the host name: someone who already signs in with
      // Google needs to repeat that, while a password user on the same host is told to switch to
      // it.
      switch (account.Autenticazione) {
        case VelAutenticazione::Google:
          return OTranslate::T("GoogleRifiuta", "Google ha rifiutato l'accesso: ripeti \"Accedi con Google\".");
        case VelAutenticazione::Microsoft:
          return OTranslate::T("MicrosoftRifiuta",
                               "Microsoft ha rifiutato l'accesso: ripeti \"Accedi con Microsoft\". Per un account di "
                               "lavoro può darsi che l'amministratore abbia disattivato IMAP o non abbia ancora "
                               "approvato Velmaris.");
        default: break;
      }
      // Compared by ending, so "outlook.office365.com" matches the first name and "imap.gmail.com"
      // the one further down.
      if (testo::FinisceIgnoraCase(server, "office365.com") || testo::FinisceIgnoraCase(server, "outlook.com"))
        return OTranslate::T("MicrosoftNoPassword",
                             "Microsoft non accetta più la password per IMAP: usa \"Accedi con Microsoft\".");
      if (testo::FinisceIgnoraCase(server, "gmail.com"))
        return OTranslate::T("GmailRifiutaPassword",
                             "Gmail rifiuta la password: usa \"Accedi con Google\" (o una password per le app).");
      return Testi::UtentePasswordErrati();
    }
    // A link failure the IMAP client reported in its own words: told by its kind below.
  } catch (const std::exception&) {
  } catch (...) {
    return "errore sconosciuto";
  }
  // Needs no catch for other types, because the first try has already returned for anything that
  // is not a std::exception.
  try {
    std::rethrow_exception(errore);
  } catch (const std::exception& e) {
    switch (GenereDi(e)) {
      case OGenereErrore::TempoScaduto: return OTranslate::T("ServerNonRisponde", "Il server non risponde.");
      case OGenereErrore::IO:
        return Testi::F(OTranslate::T("ServerNonRaggiungibile", "Server {0} non raggiungibile."), server);
      case OGenereErrore::Tls:
        // Checked before the certificate: a port that speaks no TLS has the same kind, but the
        // cure is another port setting.
        if (dynamic_cast<const OTlsAssente*>(&e))
          return Testi::F(OTranslate::T("PortaSenzaTls",
                                        "Il server {0} non parla TLS su questa porta: scegli STARTTLS o la porta "
                                        "per TLS."),
                          server);
        // With the refused certificate at hand, the message names its host and problem; without it
        // only the general sentence is left.
        if (rifiutato)
          return Testi::F(OTranslate::T("CertificatoServerNonValido", "Certificato del server {0} non valido: {1}."),
                          rifiutato->Host, rifiutato->Problema);
        return OTranslate::T("ConnessioneSicuraNonRiuscita",
                             "Connessione sicura non riuscita: certificato del server non valido.");
      default: return e.what();
    }
  }
}

// Goes by the last extension alone, in any case: "Report.PDF" gives application/pdf, while
// "a.tar.gz" is looked up as ".gz", which the table lacks, and gives application/octet-stream.
std::string TipoMedia(std::string_view nome) {
  static const std::vector<std::pair<std::string_view, std::string_view>> tipi{
      {".7z", "application/x-7z-compressed"},
      {".csv", "text/csv"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".eml", "message/rfc822"},
      {".gif", "image/gif"},
      {".htm", "text/html"},
      {".html", "text/html"},
      {".ics", "text/calendar"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".json", "application/json"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {".odt", "application/vnd.oasis.opendocument.text"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain"},
      {".webp", "image/webp"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xml", "application/xml"},
      {".zip", "application/zip"}};
  // The path is cut off first, with either slash, so a dot in a folder name is not taken for an
  // extension: "v1.2/readme" has none.
  const size_t barra = nome.find_last_of("/\\");
  const std::string_view file = barra == std::string_view::npos ? nome : nome.substr(barra + 1);
  const size_t punto = file.rfind('.');
  if (punto == std::string_view::npos) return "application/octet-stream";
  // The table's extensions are lower case and keep their dot, so the key is brought to the same
  // form.
  const std::string est = testo::Minuscolo(file.substr(punto));
  for (const auto& [e, t] : tipi)
    if (e == est) return std::string(t);
  return "application/octet-stream";
}

// Pairs of folder name and use, INBOX first and then the folders of VelAlberoCartelle. The list is
// built once, at the first call, and the returned reference stays valid afterwards.
const std::vector<std::pair<std::string, std::string>>& CartelleLocali() {
  static const std::vector<std::pair<std::string, std::string>> v = [] {
    std::vector<std::pair<std::string, std::string>> v{{"INBOX", "\\Inbox"}};
    for (const auto& c : VelAlberoCartelle::CartelleProprie()) v.push_back(c);
    return v;
  }();
  return v;
}

// The use must match exactly, case included: "\Inbox" gives "INBOX", and a use not in the list
// gives an empty string.
std::string NomeCartellaLocale(std::string_view uso) {
  for (const auto& [nome, u] : CartelleLocali())
    if (u == uso) return nome;
  return std::string();
}

}  // namespace vel
