/*
 * Builds an email from the assistant's arguments, then saves it as a draft or sends it. Bozza and
 * Invia share Prepara, which starts from an existing draft, a reply, a forward or a blank email,
 * adds the named files after FileAllegabile has passed them, and lays the given fields over the
 * result. The user is asked about the finished email: before a send in every case, before a save
 * only when files from this computer were named.
 */
#include <filesystem>

#include "assistant/VelMcp.h"
#include "assistant/VelMcpLavoro.h"
#include "core/OTesto.h"
#include "core/VelPaths.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelScrittura.h"
#include "engine/messaggi/VelUscita.h"
#include "platform/OProtezioneDati.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) { return std::string(testo::Trim(s)); }
std::string TrimFine(const std::string& s) { return std::string(testo::TrimFine(s)); }

// Where no assistant may take a file from, whatever the path says: the system's virtual folders
// (a read there can block or never end) and every dot-folder of the home (keys, tokens, settings).
bool Privato(const fs::path& reale) {
  // The path must already be resolved, since Contiene compares normal paths and follows no links.
  for (const char* c : {"/proc", "/sys", "/dev"})
    if (VelMcp::Contiene(c, reale)) return true;
  std::error_code ec;
  const fs::path home = fs::weakly_canonical(VelPaths::Home(), ec);
  if (ec || home.empty() || home == "/" || !VelMcp::Contiene(home, reale)) return false;
  // Looks at the first step below the home: ~/.ssh/id gives ".ssh" and is refused, ~/docs/a.pdf
  // gives "docs" and passes this test.
  const fs::path resto = reale.lexically_relative(home);
  return !resto.empty() && resto != "." && resto.begin()->string().starts_with(".");
}

}  // namespace

std::optional<std::string> VelMcp::FileAllegabile(const std::string& percorso, std::string& reale) const {
  if (percorso.empty() || percorso[0] != '/') return "attachments need absolute paths: " + percorso;
  std::error_code ec;
  // Links and ".." are resolved before any folder test, so a link in an ordinary folder is judged
  // by the file it points to. The file must exist for this to succeed.
  const fs::path vero = fs::canonical(percorso, ec);
  if (ec) return "Attachment not found: " + percorso;
  const std::string vietato = "Velmaris does not attach files from this folder: " + percorso;
  if (Privato(vero)) return vietato;
  for (const auto& c : CartelleVietate) {
    // The weak form also resolves a folder that does not exist yet.
    const fs::path v = fs::weakly_canonical(c, ec);
    if (!ec && !v.empty() && Contiene(v, vero)) return vietato;
  }
  // A folder, a pipe or a device is no attachment (a pipe would also block the send).
  if (!fs::is_regular_file(vero, ec)) return "Attachment is not a regular file: " + percorso;
  // Set only on success; callers attach this path, not the one they were given.
  reale = vero.string();
  return std::nullopt;
}

std::vector<fs::path> VelMcp::CartelleDelProgramma(std::string_view cartellaArchivio) {
  // The secrets' key file lives apart from the configuration (inside the profile when one is in force).
  return {VelPaths::CartellaConfig(), VelPaths::CartellaDatiPredefinita(), VelPaths::CartellaArchivio(cartellaArchivio),
          VelPaths::Stato(), OProtezioneDati::FileChiave().parent_path()};
}

std::string VelMcp::Mittente(const VelBozza& bozza) const {
  const std::string id = bozza.AccountId.value_or("");
  for (const auto& a : nucleo_.Account())
    if (a.Id.value_or("") == id) return a.Indirizzo.value_or("");
  return id;
}

// Returns either a draft or a Problema, never both. When several ids are given, draft_id wins over
// reply_to_id, and that over forward_id.
VelMcp::Preparata VelMcp::Prepara(const Jnode* a) {
  Preparata p;
  auto fallisce = [&p](std::string t) {
    p.Bozza.reset();
    p.Problema = std::move(t);
    return p;
  };
  const std::string corpo = Testo(a, "body");
  const std::string per = Trim(Testo(a, "to")), cc = Trim(Testo(a, "cc")), oggetto = Trim(Testo(a, "subject")),
                    account = Trim(Testo(a, "account"));
  const int32_t bozzaId = Intero(a, "draft_id"), rispostaId = Intero(a, "reply_to_id"),
                inoltroId = Intero(a, "forward_id");
  const bool vuoto = testo::Trim(corpo).empty();

  VelBozza b;
  if (bozzaId > 0) {
    // The job captures a pointer to the engine's part and the id by value, nothing of this stack
    // frame: the wait can time out, and the job may then still run after Prepara has gone.
    auto aperta = Lavoro("mcp bozza", [s = &scrittura_, bozzaId]() -> std::optional<VelBozza> {
      if (!s->EBozza(bozzaId)) return std::nullopt;
      return s->ApriBozza(bozzaId);
    });
    if (!aperta)
      return fallisce("Email " + std::to_string(bozzaId) +
                      " is not a draft: draft_id takes an email of the Drafts folder.");
    b = std::move(*aperta);
    // An existing draft keeps its text when no body is given; otherwise the new body replaces it
    // whole.
    if (!vuoto) b.Testo = TrimFine(corpo);
  } else {
    if (vuoto) return fallisce("body is required.");
    if (rispostaId > 0) {
      const bool tutti = Testo(a, "reply_all") == "true";
      b = Lavoro("mcp risposta", [s = &scrittura_, rispostaId, tutti] { return s->Rispondi(rispostaId, tutti); });
    } else if (inoltroId > 0) {
      b = Lavoro("mcp inoltro", [s = &scrittura_, inoltroId] { return s->Inoltra(inoltroId); });
    } else {
      b = scrittura_.NuovaBozza(std::nullopt);
    }
    // The new body goes before the text the engine prepared for a reply or forward. No line break
    // is put between them.
    b.Testo = TrimFine(corpo) + b.Testo.value_or("");
  }

  // Files the draft already carries stay, and the named ones are added after them.
  std::vector<std::string> file = b.FileAllegati.value_or(std::vector<std::string>{});
  for (const auto& t : Valori(a, "attachments").value_or(std::vector<std::string>{})) {
    const std::string percorso = Trim(t);
    if (percorso.empty()) continue;
    std::string reale;
    if (auto problema = FileAllegabile(percorso, reale)) return fallisce(*problema);
    file.push_back(reale);
    p.FileDalDisco = true;
  }
  b.FileAllegati = file;

  // Only non-empty arguments replace a field, so a reply keeps the recipients and subject prepared
  // for it. A given cc replaces the old list and does not extend it.
  if (!per.empty()) b.A = per;
  if (!cc.empty()) b.Cc = cc;
  if (!oggetto.empty()) b.Oggetto = oggetto;
  if (!account.empty()) {
    std::optional<std::string> scelto;
    // Matched by address without regard to case, among active accounts only.
    for (const auto& x : nucleo_.Account())
      if (x.Attivo && testo::UgualeIgnoraCase(x.Indirizzo.value_or(""), account)) scelto = x.Id.value_or("");
    if (!scelto) return fallisce("No active account " + account + " in Velmaris (velmaris_folders lists them).");
    b.AccountId = *scelto;
  }
  // Tested after the overrides, so recipients from a reply or an opened draft are enough, and a
  // blind copy alone counts too. Drafts need a recipient as well.
  if (testo::Trim(b.A.value_or("") + b.Cc.value_or("") + b.Ccn.value_or("")).empty())
    return fallisce("to is required for a new email.");
  // Also stops a chosen account that has no id.
  if (b.AccountId.value_or("").empty()) return fallisce("No active email account in Velmaris.");
  p.Bozza = std::move(b);
  return p;
}

// Without a confirm callback, a draft with files from this computer is treated as refused.
VelMcp::Esito VelMcp::Bozza(const Jnode* a) {
  Preparata p = Prepara(a);
  if (!p.Bozza) return Esito::Fallito(p.Problema);
  const std::string mittente = Mittente(*p.Bozza);
  // A saved draft is uploaded to the server: files from this computer go only with the user's word.
  if (p.FileDalDisco && !(conferma_ && conferma_(*p.Bozza, mittente, cliente_, true)))
    return Esito::Fallito("The user did not confirm: the draft was NOT saved. Do not retry unless the user asks.");
  if (auto errore = scrittura_.SalvaBozzaAsync(*p.Bozza, {})) return Esito::Fallito("Draft not saved: " + *errore);
  return Esito::Successo("Draft saved in the Drafts folder of " + mittente +
                         ": the user can review and send it from Velmaris.");
}

VelMcp::Esito VelMcp::Invia(const Jnode* a) {
  Preparata p = Prepara(a);
  if (!p.Bozza) return Esito::Fallito(p.Problema);
  const std::string mittente = Mittente(*p.Bozza);
  // The question shows the same draft that is passed to InviaAsync, with no change in between;
  // keep any new edit of the draft before it.
  if (!(conferma_ && conferma_(*p.Bozza, mittente, cliente_, false)))
    return Esito::Fallito("The user did not confirm: the email was NOT sent. Do not retry unless the user asks.");
  const VelRisultatoInvio r = uscita_.InviaAsync(*p.Bozza, {});
  switch (r.Esito) {
    case VelEsitoInvio::Inviato: return Esito::Successo("Sent from " + mittente + ".");
    // Reported as success because the email will still leave: a failure here could lead the
    // assistant to send it twice.
    case VelEsitoInvio::InCoda:
      return Esito::Successo("Confirmed by the user and queued in the Outbox of " + mittente +
                             ": Velmaris sends it as soon as the server answers. " + r.Messaggio);
    case VelEsitoInvio::Programmato: return Esito::Successo("Scheduled. " + r.Messaggio);
    // An outcome not named above counts as not sent.
    default: return Esito::Fallito("Not sent: " + r.Messaggio);
  }
}

}  // namespace vel
