/*
 * Finds a client id for each provider, in the environment first and in the built-in JSON second,
 * and turns it into a preset. MicrosoftDa and GoogleDa hold the rules; the versions without
 * parameters pass them the embedded resource. The environment is read again on every call and no
 * result is kept. Apart from that, SpiegaOAuth searches an error message for known codes and swaps
 * it for a translated sentence.
 */
#include "protocols/oauth2/VelOAuthClienti.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"

namespace vel::oauth2 {

namespace detail {
std::optional<std::string_view> RisorsaClienti();
}

namespace {

using json = nlohmann::json;

// Absent, empty or blank counts as not set.
std::optional<std::string> Variabile(const char* nome) {
  const char* v = std::getenv(nome);
  if (!v || testo::Trim(v).empty()) return std::nullopt;
  // Returned with its outer blanks; trimming is left to the caller.
  return std::string(v);
}

std::optional<std::string> Stringa(const json& oggetto, const char* nome) {
  if (!oggetto.is_object()) return std::nullopt;
  auto it = oggetto.find(nome);
  // A null or a number counts as absent, since get<std::string>() would throw on it.
  if (it == oggetto.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool Impostato(const std::optional<std::string>& id) {
  // Four characters are needed for a placeholder: "xxx" still counts as an id.
  return id && !testo::Trim(*id).empty() && id->compare(0, 4, "xxxx") != 0;
}

}  // namespace

std::optional<OOAuth2Fornitore> VelOAuthClienti::MicrosoftDa(std::optional<std::string_view> risorsa) {
  auto id = Variabile("VELMARIS_MICROSOFT_CLIENT_ID");
  if (!id && risorsa) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so the id
    // stays empty.
    auto radice = json::parse(*risorsa, nullptr, false);
    if (radice.is_object() && radice.contains("microsoft")) id = Stringa(radice["microsoft"], "idClient");
  }
  if (!Impostato(id)) return std::nullopt;
  return OOAuth2Fornitore::Microsoft(std::string(testo::Trim(*id)), "common");
}

std::optional<OOAuth2Fornitore> VelOAuthClienti::GoogleDa(std::optional<std::string_view> risorsa) {
  auto id = Variabile("VELMARIS_GOOGLE_CLIENT_ID");
  auto segreto = Variabile("VELMARIS_GOOGLE_CLIENT_SECRET");
  if (!id) {
    // Id and secret must come from the same source, so a secret set without its id is dropped.
    segreto.reset();
    if (!risorsa) return std::nullopt;
    auto radice = json::parse(*risorsa);
    // "installed" wins by being present: when it is empty, "google" is not tried.
    if (radice.is_object() && radice.contains("installed")) {
      id = Stringa(radice["installed"], "client_id");
      segreto = Stringa(radice["installed"], "client_secret");
    } else if (radice.is_object() && radice.contains("google")) {
      id = Stringa(radice["google"], "idClient");
      segreto = Stringa(radice["google"], "segretoClient");
    }
  }
  if (!Impostato(id)) return std::nullopt;
  return OOAuth2Fornitore::Google(*id, segreto);
}

std::optional<OOAuth2Fornitore> VelOAuthClienti::Microsoft() { return MicrosoftDa(detail::RisorsaClienti()); }
std::optional<OOAuth2Fornitore> VelOAuthClienti::Google() { return GoogleDa(detail::RisorsaClienti()); }

std::string SpiegaOAuth(const std::string& messaggio) {
  // These codes are looked for first, wherever they stand: "AADSTS65001 poi AADSTS53000" gets this
  // sentence, not the next one.
  for (const char* codice : {"AADSTS53000", "AADSTS53001", "AADSTS53002", "AADSTS53003"})
    if (messaggio.find(codice) != std::string::npos)
      return formato::Componi(
          OTranslate::Cultura(),
          OTranslate::T(
              "AccessoBloccatoAzienda",
              "L'azienda non permette l'accesso alla posta da questo computer o da questa app (criteri di "
              "accesso condizionale di Microsoft 365, {0}). La password era giusta: chiedi all'amministratore "
              "IT di approvare l'app Velmaris o di registrare questo computer."),
          {codice});
  for (const char* codice : {"AADSTS65001", "AADSTS90094", "AADSTS90095"})
    if (messaggio.find(codice) != std::string::npos)
      return formato::Componi(
          OTranslate::Cultura(),
          OTranslate::T("ServeConsensoAmministratore",
                        "L'azienda chiede che un amministratore approvi Velmaris prima di usarlo ({0}). Chiedi "
                        "all'amministratore IT di Microsoft 365 di dare il consenso all'app Velmaris per tutta "
                        "l'organizzazione."),
          {codice});
  return messaggio;
}

}  // namespace vel::oauth2
