// The attachment catalogue and its cache, and the archive's space analysis.
#include "engine/elenchi/VelCatalogoAllegati.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OHex.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "engine/comune/VelNucleoPosta.h"
#include "mailstore/archive/OTokenizer.h"
#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// Lists the archive's attachments and measures what takes up its space. CatalogoAllegati drives
// the catalogue: it reads the cache, compares each record's stamp with the cached one, parses
// through AllegatiDi just the messages that differ, and writes the cache again when something
// changed. FiltraAllegati and AllegatiDoppi work on such a list and touch no file. The space
// figures come straight from the message table and use neither the cache nor blocco_.
std::string TestoData(const std::optional<ODataOra>& d) { return d ? d->Iso() : "-"; }

std::string Impronta(std::string_view dati) {
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Eight bytes of the SHA-256 digest make 16 hexadecimal digits, and the text for a failed digest
  // has the same length.
  if (EVP_Digest(dati.data(), dati.size(), h, &n, EVP_sha256(), nullptr) != 1) return std::string(16, '0');
  return OHex::Testo(h, 8, true);
}

// Blanks around and a leading "+" allowed.
template <class T>
std::optional<T> Intero(std::string_view s) {
  s = testo::Trim(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto v = numeri::LeggiInt64(s);
  // Values out of range are refused rather than cut: 3000000000 is none as int32_t but valid as
  // int64_t.
  if (!v || *v < int64_t(std::numeric_limits<T>::min()) || *v > int64_t(std::numeric_limits<T>::max()))
    return std::nullopt;
  return T(*v);
}

// A tab or line break in a file name would split its cache line into more fields or lines, so each
// becomes a blank before writing.
std::string SenzaSeparatori(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

std::optional<ODataOra> Locale(const std::optional<ODataOraOffset>& d) {
  if (!d) return std::nullopt;
  return d->Locale();
}

}  // namespace

std::string VelVoceAllegato::ToString() const {
  return std::to_string(Id) + "#" + std::to_string(Indice) + " " + Nome + " (" + std::to_string(Byte) + " byte, " +
         Impronta + ") " + TestoData(Data) + " " + Da + " " + Oggetto + " [" + Cartella + "]";
}
std::string VelMailGrande::ToString() const {
  return std::to_string(Id) + " " + std::to_string(Byte) + " byte " + TestoData(Data) + " " + Da + " " + Oggetto +
         " [" + Cartella + "]";
}
std::string VelMittenteSpazio::ToString() const {
  return Nome + " <" + Indirizzo + "> " + std::to_string(Mail) + " mail, " + std::to_string(Byte) + " byte";
}
std::string VelAllegatoDoppio::ToString() const {
  // A file of 1000 bytes found in messages 4, 7 and 9 ends in "1000 byte x3 (4,7,9) spreco 2000".
  std::string s = Nome + " " + std::to_string(Byte) + " byte x" + std::to_string(Mail.size()) + " (";
  for (size_t i = 0; i < Mail.size(); ++i) s += (i ? "," : "") + std::to_string(Mail[i]);
  return s + ") spreco " + std::to_string(Spreco);
}

std::string VelCatalogoAllegati::FileCatalogo() const {
  return (fs::path(nucleo_.Archivio().Radice()) / ".omail" / "allegati.cache").string();
}

VelCatalogoAllegati::Catalogo_t VelCatalogoAllegati::LeggiCatalogo() const {
  Catalogo_t out;
  try {
    std::ifstream f(FileCatalogo(), std::ios::binary);
    if (!f) return out;
    std::string riga;
    while (std::getline(f, riga)) {
      auto campi = testo::Dividi(riga, '\t');
      if (campi.size() < 2) continue;
      auto id = Intero<int32_t>(campi[0]);
      auto tick = Intero<int64_t>(campi[1]);
      if (!id || !tick) continue;
      // The first line of an id makes its entry and sets the stamp; later lines of the same id
      // only add attachments.
      auto [it, nuovo] = out.try_emplace(*id, *tick, std::vector<VoceCatalogo>{});
      // A line with just id and stamp stands for a message in which no attachment was found, so it
      // is not parsed again while its stamp holds.
      if (campi.size() < 6) continue;
      auto indice = Intero<int32_t>(campi[2]);
      auto byte = Intero<int64_t>(campi[3]);
      if (!indice || !byte) continue;
      it->second.second.push_back(VoceCatalogo{std::string(campi[5]), std::string(campi[4]), *byte, *indice});
    }
    // A read error gives up the lines already read too; with an empty map the messages are simply
    // parsed again.
    if (f.bad()) return {};
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

void VelCatalogoAllegati::ScriviCatalogo(const Catalogo_t& catalogo) const {
  const fs::path file = FileCatalogo();
  OCartelle::CreaPrivate(file.parent_path());
  OAtomicFile::Scrivi(
      file,
      [&](std::ostream& o) {
        for (const auto& [id, voce] : catalogo) {
          const auto& [tick, allegati] = voce;
          if (allegati.empty()) {
            o << id << '\t' << tick << '\n';
            continue;
          }
          for (const auto& a : allegati)
            o << id << '\t' << tick << '\t' << a.Indice << '\t' << a.Byte << '\t' << a.Impronta << '\t'
              << SenzaSeparatori(a.Nome) << '\n';
        }
      },
      true);
}

std::vector<VoceCatalogo> VelCatalogoAllegati::AllegatiDi(int32_t id) {
  std::vector<VoceCatalogo> out;
  std::string byte;
  try {
    byte = nucleo_.Archivio().Leggi(id);
  } catch (const std::exception&) {
    return out;
  }
  const auto m = OMailMessage::Analizza(byte);
  out.reserve(m.Allegati.size());
  for (size_t i = 0; i < m.Allegati.size(); ++i) {
    const auto& a = m.Allegati[i];
    out.push_back(VoceCatalogo{a.Nome, Impronta(a.Dati), int64_t(a.Dati.size()), int32_t(i)});
  }
  return out;
}

std::vector<VelVoceAllegato> VelCatalogoAllegati::CatalogoAllegati(
    std::stop_token token, const std::function<void(int32_t, int32_t)>& progresso) {
  // Held for the whole run, progress calls included: a callback that starts another catalogue on
  // this object would deadlock.
  std::lock_guard g(blocco_);
  const Catalogo_t vecchio = LeggiCatalogo();
  std::vector<OMailRecord> record;
  nucleo_.Archivio().Tabella().PerOgni([](const OMailFissi& r) { return Ha(r.Flag, OMailFlags::Allegati); },
                                       [&](const OMailRecord& r) { record.push_back(r); });
  std::sort(record.begin(), record.end(), [](const OMailRecord& a, const OMailRecord& b) { return a.Id < b.Id; });
  Catalogo_t nuovo;
  std::vector<VelVoceAllegato> out;
  bool cambiato = false;
  const int32_t totale = int32_t(record.size());
  for (int32_t i = 0; i < totale; ++i) {
    // Checked before each message and ahead of the write below, so a cancelled run leaves the
    // cache file as it was.
    LanciaSeAnnullato(token);
    const OMailRecord& r = record[size_t(i)];
    std::vector<VoceCatalogo> allegati;
    if (auto it = vecchio.find(r.Id); it != vecchio.end() && it->second.first == r.ModificaTick) {
      allegati = it->second.second;
    } else {
      allegati = AllegatiDi(r.Id);
      cambiato = true;
    }
    const auto data = Locale(r.Data);
    for (const auto& a : allegati)
      out.push_back(VelVoceAllegato{r.Id, a.Indice, a.Nome, a.Byte, a.Impronta, data, r.Da, r.Oggetto, r.Cartella});
    // The attachments are moved away here, so the loop that copies them into the result has to
    // come first.
    nuovo.emplace(r.Id, std::make_pair(r.ModificaTick, std::move(allegati)));
    // With 450 messages the calls come at 200 and 400 and none at the end, so the caller must not
    // wait for done to reach the total.
    if (progresso && (i + 1) % 200 == 0) progresso(i + 1, totale);
  }
  // The size test catches removals: when messages have only gone, nothing is parsed and cambiato
  // stays false, yet their lines must leave the file.
  if (cambiato || nuovo.size() != vecchio.size()) ScriviCatalogo(nuovo);
  std::sort(out.begin(), out.end(), AllegatoPiuRecente);
  return out;
}

// Dated entries come before undated ones, then newer dates, higher ids and lower indexes. The last
// two settle equal dates, so the unstable sort gives the same list each time.
bool VelCatalogoAllegati::AllegatoPiuRecente(const VelVoceAllegato& a, const VelVoceAllegato& b) {
  if (a.Data.has_value() != b.Data.has_value()) return a.Data.has_value();
  if (a.Data && *a.Data != *b.Data) return *a.Data > *b.Data;
  if (a.Id != b.Id) return a.Id > b.Id;
  return a.Indice < b.Indice;
}

std::vector<VelVoceAllegato> VelCatalogoAllegati::FiltraAllegati(const std::vector<VelVoceAllegato>& elenco,
                                                                 const std::string& testo) {
  std::vector<std::string> parole;
  for (auto p : testo::Dividi(testo, ' ')) {
    p = testo::Trim(p);
    if (!p.empty()) parole.push_back(OTokenizer::Normalizza(p));
  }
  if (parole.empty()) return elenco;
  std::vector<VelVoceAllegato> out;
  for (const auto& v : elenco) {
    const std::string nome = OTokenizer::Normalizza(v.Nome), da = OTokenizer::Normalizza(v.Da),
                      oggetto = OTokenizer::Normalizza(v.Oggetto);
    // Each word may be found in a different field: "rossi fattura" keeps an attachment whose
    // sender holds the first word and whose name holds the second.
    const bool tutte = std::all_of(parole.begin(), parole.end(), [&](const std::string& p) {
      return nome.find(p) != std::string::npos || da.find(p) != std::string::npos ||
             oggetto.find(p) != std::string::npos;
    });
    if (tutte) out.push_back(v);
  }
  return out;
}

std::pair<int64_t, int32_t> VelCatalogoAllegati::SpazioArchivio() {
  int64_t byte = 0;
  int32_t mail = 0;
  nucleo_.Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) {
    byte += r.Dimensione;
    ++mail;
  });
  return {byte, mail};
}

bool VelCatalogoAllegati::PiuGrandePrima(const VelMailGrande& a, const VelMailGrande& b) {
  if (a.Byte != b.Byte) return a.Byte > b.Byte;
  return a.Id > b.Id;
}

std::vector<VelMailGrande> VelCatalogoAllegati::MailPiuGrandi(int32_t n) {
  // Chosen by size and id alone; the texts are read for the chosen ones.
  // (size, id): larger first, then the newer id, as PiuGrandePrima orders.
  std::vector<std::pair<int64_t, int32_t>> tutte;
  nucleo_.Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) { tutte.emplace_back(r.Dimensione, r.Id); });
  // A negative n counts as 0, and n is cut to the number of messages so that partial_sort stays
  // within the vector.
  const size_t k = std::min(tutte.size(), size_t(std::max(n, 0)));
  std::partial_sort(tutte.begin(), tutte.begin() + ptrdiff_t(k), tutte.end(), std::greater<>());
  tutte.resize(k);
  std::vector<int32_t> ids;
  for (const auto& [byte, id] : tutte) ids.push_back(id);
  std::unordered_map<int32_t, OMailRecord> record;
  // The records go into a map and are picked by id below, so the size order holds whatever order
  // ConOgni visits them in.
  nucleo_.Archivio().Tabella().ConOgni(ids, [&](const OMailRecord& r) { record.emplace(r.Id, r); });
  std::vector<VelMailGrande> out;
  for (int32_t id : ids) {
    auto it = record.find(id);
    if (it == record.end()) continue;  // removed meanwhile
    const OMailRecord& r = it->second;
    out.push_back(VelMailGrande{r.Id, r.Dimensione, std::nullopt, r.Da, r.Oggetto, r.Cartella});
    if (r.Data) out.back().Data = r.Data->Locale();
  }
  return out;
}

bool VelCatalogoAllegati::MittentePiuPesante(const VelMittenteSpazio& a, const VelMittenteSpazio& b) {
  return a.Byte > b.Byte;
}

std::vector<VelMittenteSpazio> VelCatalogoAllegati::MittentiPiuPesanti(int32_t n) {
  std::vector<std::tuple<int32_t, std::string, int64_t>> mittenti;
  nucleo_.Archivio().Tabella().PerOgni([&](const OMailRecord& r) { mittenti.emplace_back(r.Id, r.Da, r.Dimensione); });
  // In archive order: the first spelling and name met are the oldest message's.
  std::sort(mittenti.begin(), mittenti.end());
  std::vector<VelMittenteSpazio> out;
  std::unordered_map<std::string, size_t> perChiave;
  for (const auto& [id, da, byte] : mittenti) {
    const auto a = OMailAddress::Uno(da);
    // Senders are grouped by address, or by the raw text when no address can be read from it; an
    // empty sender is left out.
    const std::string chiave = a && !a->Indirizzo.empty() ? a->Indirizzo : da;
    if (chiave.empty()) continue;
    // out.size() is the place a new sender is about to take; for a known one emplace changes
    // nothing and returns the earlier place.
    auto [it, nuovo] = perChiave.emplace(utf8::MinuscoloInvariante(chiave), out.size());
    if (nuovo) out.push_back(VelMittenteSpazio{chiave, "", 0, 0});
    auto& m = out[it->second];
    m.Byte += byte;
    ++m.Mail;
    // A message without a name does not fix it as empty: the sender's next message that has one
    // supplies it.
    if (m.Nome.empty() && a) m.Nome = a->Nome;
  }
  std::stable_sort(out.begin(), out.end(), MittentePiuPesante);
  if (out.size() > size_t(std::max(n, 0))) out.resize(size_t(std::max(n, 0)));
  return out;
}

bool VelCatalogoAllegati::PiuSpreco(const VelAllegatoDoppio& a, const VelAllegatoDoppio& b) {
  return a.Spreco > b.Spreco;
}

std::vector<VelAllegatoDoppio> VelCatalogoAllegati::AllegatiDoppi(const std::vector<VelVoceAllegato>& catalogo) {
  struct Gruppo {
    // Points into the caller's catalogue, which has to stay in place until the results are built.
    const VelVoceAllegato* Primo;
    std::vector<int32_t> Mail;
  };
  std::vector<Gruppo> gruppi;
  std::unordered_map<std::string, size_t> perChiave;
  for (const auto& v : catalogo) {
    // Empty attachments would share one key and look like copies, though they waste nothing.
    if (v.Byte == 0) continue;
    auto [it, nuovo] = perChiave.emplace(v.Impronta + ":" + std::to_string(v.Byte), gruppi.size());
    if (nuovo) gruppi.push_back(Gruppo{&v, {}});
    auto& mail = gruppi[it->second].Mail;
    // A file attached twice to one message counts once, so it takes a second message to make a
    // duplicate.
    if (std::find(mail.begin(), mail.end(), v.Id) == mail.end()) mail.push_back(v.Id);
  }
  std::vector<VelAllegatoDoppio> out;
  for (auto& g : gruppi) {
    if (g.Mail.size() < 2) continue;
    // One copy is needed and the others are waste: 1000 bytes in 3 messages give 2000.
    const int64_t spreco = g.Primo->Byte * int64_t(g.Mail.size() - 1);
    out.push_back(VelAllegatoDoppio{g.Primo->Nome, g.Primo->Byte, std::move(g.Mail), spreco});
  }
  std::stable_sort(out.begin(), out.end(), PiuSpreco);
  return out;
}

}  // namespace vel
