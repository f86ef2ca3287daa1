#include "assistant/VelMcp.h"
#include "assistant/VelMcpLavoro.h"
#include "core/OTranslate.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/elenchi/VelViste.h"
#include "engine/messaggi/VelOperazioni.h"
#include "mailstore/archive/OFolderName.h"

namespace vel {

namespace {

std::string N(int64_t n) { return std::to_string(n); }

// The ids the archive holds, in the given order.
std::vector<int32_t> Note(VelNucleoPosta& nucleo, const std::vector<int32_t>& ids) {
  std::vector<int32_t> note;
  for (int32_t id : ids)
    if (nucleo.Archivio().Tabella().Trova(id)) note.push_back(id);
  return note;
}

// A folder key as the person knows it: its levels' names, the account first.
std::string Leggibile(const std::string& chiave) {
  std::string out;
  for (std::string_view livello : testo::Dividi(chiave, '/'))
    out += (out.empty() ? "" : " / ") + OFolderName::FromFs(livello);
  return out;
}

}  // namespace

VelMcp::Esito VelMcp::Elimina(const Jnode* a) {
  const auto ids = Ids(a);
  if (ids.empty()) return Esito::Fallito("ids is required (numbers from velmaris_list or velmaris_search).");
  const bool permanente = Testo(a, "permanent") == "true";
  struct Conti {
    size_t K = 0;
    int32_t D = 0, F = 0;
    bool Fatto = false;
  };
  // First what would go for good, then, for a deletion forever, the user's word before anything changes.
  auto conta = Lavoro("mcp elimina", [n = &nucleo_, o = &operazioni_, ids] {
    auto note = Note(*n, ids);
    std::vector<Definitivo> definitivi;
    for (int32_t id : note.empty() ? std::vector<int32_t>{} : o->QualiDefinitivi(note))
      if (auto r = n->Archivio().Tabella().Trova(id))
        definitivi.push_back({RigaMessaggio::Mittente(r->Da), r->Oggetto, Leggibile(r->Cartella),
                              r->Data ? r->Data->Locale() : ODataOra::Minimo()});
    return std::pair{note, definitivi};
  });
  const auto& [note, definitivi] = conta;
  const int32_t d = int32_t(definitivi.size());
  if (d > 0 && !permanente)
    return Esito::Fallito(N(d) +
                          " email(s) are already in the Trash (or the account has no Trash): deleting them is "
                          "forever, so Velmaris needs permanent=true. Nothing was deleted.");
  if (note.empty()) return Esito::Fallito("No email with those ids.");
  if (d > 0 && !(confermaDefinitiva_ && confermaDefinitiva_(definitivi, cliente_)))
    return Esito::Fallito(
        "The user did not confirm deleting forever: nothing was deleted. Do not retry unless the "
        "user asks.");
  auto c = Lavoro("mcp elimina", [n = &nucleo_, o = &operazioni_, ids] {
    Conti c;
    auto note = Note(*n, ids);
    c.K = note.size();
    if (!note.empty()) c.F = o->Elimina(note);
    return c;
  });
  if (c.K == 0) return Esito::Fallito("No email with those ids.");
  return Esito::Successo(N(int64_t(c.K) - c.F) + " moved to the Trash, " + N(c.F) + " deleted forever.");
}

VelMcp::Esito VelMcp::Sposta(const Jnode* a) {
  const auto ids = Ids(a);
  const std::string cartella(testo::Trim(Testo(a, "folder")));
  if (ids.empty() || cartella.empty())
    return Esito::Fallito("ids and folder are required (folder path from velmaris_folders).");
  if (!albero_.DirectoryDi(cartella)) return Esito::Fallito(mcp::kCartellaNonValida);
  const int32_t n = Lavoro("mcp sposta", [o = &operazioni_, ids, cartella] { return o->Sposta(ids, cartella); });
  if (size_t(n) == ids.size()) return Esito::Successo("Moved " + N(n) + " email(s) to " + cartella + ".");
  std::string t = "Moved " + N(n) + " of " + N(int64_t(ids.size())) +
                  " email(s): the others do not exist, are already there, or belong to another account (emails move "
                  "only inside their account).";
  return n > 0 ? Esito::Successo(t) : Esito::Fallito(t);
}

VelMcp::Esito VelMcp::Segna(const Jnode* a) {
  const auto ids = Ids(a);
  const std::string letto = Testo(a, "read"), stella = Testo(a, "starred");
  if (ids.empty() || (letto.empty() && stella.empty()))
    return Esito::Fallito("ids and at least one of read, starred are required.");
  const size_t note = Lavoro("mcp segna", [n = &nucleo_, o = &operazioni_, ids, letto, stella] {
    auto note = Note(*n, ids);
    if (note.empty()) return size_t(0);
    if (!letto.empty()) {
      const bool si = letto == "true";
      o->CambiaFlag(
          note, OMailFlags::Letto, si,
          si ? OTranslate::T("AnnullaLette", "Mail segnata come letta|{0} mail segnate come lette")
             : OTranslate::T("AnnullaNonLette", "Mail segnata come non letta|{0} mail segnate come non lette"));
    }
    if (!stella.empty()) {
      const bool si = stella == "true";
      o->CambiaFlag(note, OMailFlags::Contrassegnato, si,
                    si ? OTranslate::T("AnnullaContrassegnate", "Mail contrassegnata|{0} mail contrassegnate")
                       : OTranslate::T("AnnullaNonContrassegnate", "Contrassegno tolto|Contrassegno tolto a {0} mail"));
    }
    return note.size();
  });
  if (note == 0) return Esito::Fallito("No email with those ids.");
  return Esito::Successo("Done on " + N(int64_t(note)) + " email(s)" + (letto.empty() ? "" : ", read=" + letto) +
                         (stella.empty() ? "" : ", starred=" + stella) + ".");
}

}  // namespace vel
