/*
 * Turns archive records into the rows and texts the windows show, and judges the outcome of
 * opening protected mail. Address parsing happens while a row is built, so a finished row holds
 * plain names. The functions keep no state between calls.
 */
#include "engine/elenchi/VelViste.h"

#include "core/OTesto.h"
#include "mailstore/mime/OMailAddress.h"

namespace vel {

namespace {
std::string SiNo(bool b) { return b ? "si" : "no"; }
}  // namespace

std::string VelCartellaVista::ToString() const {
  return NonLette > 0 ? Nome + " (" + std::to_string(NonLette) + ")" : Nome;
}

// Text that does not parse as an address is returned unchanged, so the row still shows something.
std::string RigaMessaggio::Mittente(const std::string& da) {
  auto a = OMailAddress::Uno(da);
  if (!a) return da;
  return a->Nome.empty() ? a->Indirizzo : a->Nome;
}

std::string RigaMessaggio::Destinatari(const std::optional<std::string>& a) {
  if (!a || a->empty()) return {};
  std::vector<std::string> nomi;
  for (const auto& x : OMailAddress::Elenco(*a)) nomi.push_back(x.Nome.empty() ? x.Indirizzo : x.Nome);
  return testo::Unisci(nomi, ", ");
}

RigaMessaggio RigaMessaggio::DaRecord(const OMailRecord& r, bool uscita) {
  RigaMessaggio m;
  m.Id = r.Id;
  m.Data = r.Data ? r.Data->Locale() : ODataOra::Minimo();
  m.A = Destinatari(r.A);
  // Reuses the recipients just built, so A must be filled before Da.
  m.Da = uscita ? m.A : Mittente(r.Da);
  m.Oggetto = r.Oggetto;
  m.Letto = Ha(r.Flag, OMailFlags::Letto);
  m.Etichette = r.Etichette;
  m.Allegati = Ha(r.Flag, OMailFlags::Allegati);
  m.Contrassegnata = Ha(r.Flag, OMailFlags::Contrassegnato);
  return m;
}

std::string RigaMessaggio::ToString() const {
  return "#" + std::to_string(Id) + " " + Da + ": " + Oggetto + (Letto ? "" : " [non letta]") +
         (NelFilo > 0 ? " [" + std::to_string(NelFilo) + " nel filo]" : "");
}

std::string VelEsitoRicerca::ToString() const {
  return std::to_string(Righe.size()) + "/" + std::to_string(Trovati) + (Completa ? " (completa)" : "") +
         (Errore ? ", " + *Errore : "");
}

// Plain mail without a problem passes, since signature and decryption count only when present.
bool VelSicurezza::Buona() const {
  if (Problema) return false;
  if (Firmato && (!FirmaValida || !Attendibile)) return false;
  return Cifrato ? Decifrato : true;
}

// Not the opposite of Buona: a valid signature that is not trusted makes both false, and so does
// one that fails only because its key is unknown.
bool VelSicurezza::Grave() const { return (Firmato && !FirmaValida && !ChiaveSconosciuta) || (Cifrato && !Decifrato); }

std::string VelSicurezza::ToString() const {
  return Metodo + ": cifrato " + SiNo(Cifrato) + ", decifrato " + SiNo(Decifrato) + ", firmato " + SiNo(Firmato) +
         ", valida " + SiNo(FirmaValida) + ", attendibile " + SiNo(Attendibile) +
         (Firmatario.empty() ? "" : ", da " + Firmatario) + (Problema ? ", " + *Problema : "");
}

}  // namespace vel
