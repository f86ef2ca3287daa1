#include "import/VelSceltaTb.h"

#include <fmt/format.h>

#include "engine/messaggi/VelAllegati.h"

namespace vel {

namespace {
std::string Opz(const std::optional<std::string>& s) { return s ? *s : "(nessuno)"; }
template <typename T>
std::string Lista(const std::vector<T>& v) {
  std::string out;
  for (const auto& x : v) out += (out.empty() ? "" : ", ") + x.ToString();
  return out;
}
}  // namespace

std::string VelProfiloTb::ToString() const {
  return fmt::format("VelProfiloTb {{ Nome = {}, Percorso = {}, Predefinito = {}, InUso = {} }}", Nome, Percorso,
                     Predefinito, InUso);
}

std::string VelAccountTb::ToString() const {
  return fmt::format(
      "VelAccountTb {{ Indirizzo = {}, Nome = {}, Tipo = {}, Server = {}, Porta = {}, IndiceSicurezza = {}, "
      "ServerSmtp = {}, PortaSmtp = {}, IndiceSicurezzaSmtp = {}, GiaPresente = {}, Nota = {}, Cartella = {} }}",
      Indirizzo, Nome, Tipo, Server, Porta, IndiceSicurezza, Opz(ServerSmtp), PortaSmtp, IndiceSicurezzaSmtp,
      GiaPresente, Nota, Opz(Cartella));
}

std::string VelCartellaTb::Dimensione() const { return VelAllegati::Dimensione(Byte); }

std::string VelCartellaTb::ToString() const {
  return fmt::format(
      "VelCartellaTb {{ Chiave = {}, Account = {}, Nome = {}, Tipo = {}, Byte = {}, Scelta = {}, Nota = {} }}", Chiave,
      Account, Nome, Tipo, Byte, Scelta, Nota);
}

std::string VelSceltaTb::ToString() const {
  return fmt::format(
      "VelSceltaTb {{ Account = [{}], ConPosta = {}, CartelleLocali = {}, Rubrica = {}, PostaDi = [{}] }}",
      Lista(Account), ConPosta, CartelleLocali, Rubrica, Lista(PostaDi));
}

std::string VelTrovatoTb::ToString() const {
  return fmt::format("VelTrovatoTb {{ Profilo = {}, Account = {}, Contatti = {}, Cartelle = {}, Byte = {} }}",
                     Profilo.ToString(), Account, Contatti, Cartelle, Byte);
}

std::string VelRubricaTb::ToString() const {
  return fmt::format("VelRubricaTb {{ Nome = {}, File = {}, Contatti = {}, Raccolti = {}, Scelta = {}, Nota = {} }}",
                     Nome, File, Contatti, Raccolti, Scelta, Nota);
}

}  // namespace vel
