#include "import/VelImportaOutlook.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/OFd.h"
#include "core/OFormato.h"
#include "core/OHex.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelFili.h"
#include "core/VelLetturaAnticipata.h"
#include "core/VelLog.h"
#include "core/VelPaths.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/contatti/VelContatti.h"
#include "engine/elenchi/VelArchiviLocali.h"
#include "import/formati/pst/OPstEml.h"
#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstHeap.h"
#include "import/formati/pst/OPstProprieta.h"
#include "import/formati/pst/OPstReader.h"

namespace fs = std::filesystem;

namespace vel {
namespace {

using Orologio = std::chrono::steady_clock;

std::string SenzaEstensione(const fs::path& p) { return p.stem().string(); }

// The message store's record key, or empty.
std::string RecordKey(OPstFile& f) {
  try {
    auto nodo = OPstNodoDati::Di(f, OPstReader::kNidArchivio);
    if (!nodo) return {};
    auto p = OPstProprieta::Leggi(*nodo, std::nullopt);
    auto it = p.find(0x0FF9);
    if (it != p.end() && it->second.Valore.Byte()) return it->second.Valore.Byte()->Dati;
  } catch (const OPstException&) {
  }
  return {};
}

// The folder levels of `c` below the top of the user's folders.
std::vector<std::string> Livelli(const OPstCartella& c, const OPstCartella& top) {
  std::vector<std::string> p = c.Percorso();
  size_t salta = std::min(p.size(), top.Percorso().size());
  return std::vector<std::string>(p.begin() + long(salta), p.end());
}

// A Message-ID that could end or forge a line of the state file gets no line of its own.
bool Riga(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// One message as the reader thread hands it over, read and converted.
struct Anticipato {
  enum Genere { Registrato, Illeggibile, Contatto, Altro, Posta } Tipo = Altro;
  size_t Cartella = 0;
  uint32_t Nid = 0;
  std::string RigaNid;
  std::optional<VelContattoRubrica> Rubrica;
  std::optional<std::string> RigaId;
  std::string Nudo;
  std::optional<OPstMessaggio> DaConvertire;  // read, for the converting thread
  std::string Eml;
  std::optional<OMailStore::Analisi> Analisi;  // the archive's part of the save that needs no order
  OMailFlags Flag = OMailFlags::Nessuno;
  bool NonConvertito = false;
};

// Messages go from thread to thread a few at a time: one hand-over (and one wake-up) per group,
// not per message.
using Lotto = std::vector<Anticipato>;
constexpr size_t kLottoMessaggi = 8;
constexpr size_t kLottoByte = 4u << 20;
// A few groups apart: at most about 24 MB read ahead on each side.
using CodaLotti = VelLetturaAnticipata<Lotto, 4>;

}  // namespace

std::string VelImportaOutlook::Tipo(std::string_view classe) {
  if (classe.empty() || testo::IniziaIgnoraCase(classe, "IPF.Note") || testo::IniziaIgnoraCase(classe, "IPF.Imap"))
    return "posta";
  if (testo::IniziaIgnoraCase(classe, "IPF.Contact")) return "contatti";
  return "altro";
}

std::string VelImportaOutlook::Descrizione(std::string_view classe) {
  static const std::pair<std::string_view, std::string_view> nomi[] = {{"IPF.APPOINTMENT", "calendario"},
                                                                       {"IPF.TASK", "attività"},
                                                                       {"IPF.STICKYNOTE", "note"},
                                                                       {"IPF.JOURNAL", "diario"}};
  for (auto [p, n] : nomi)
    if (testo::IniziaIgnoraCase(classe, p)) return std::string(n);
  return std::string(classe);
}

std::string VelImportaOutlook::ChiaveFile(const fs::path& percorso, std::string_view recordKey) {
  std::string k = utf8::MinuscoloInvariante(percorso.filename().string());
  std::replace(k.begin(), k.end(), ':', '_');
  if (!recordKey.empty()) k += "#" + OHex::Testo(recordKey);
  return k;
}

fs::path VelImportaOutlook::FileImpronte() const {
  return fs::path(parti_.Nucleo.Archivio().Radice()) / ".omail" / "outlook.id";
}

std::unordered_set<std::string> VelImportaOutlook::Impronte() const {
  auto righe = VelFileStato::Righe(FileImpronte());
  return std::unordered_set<std::string>(std::make_move_iterator(righe.begin()), std::make_move_iterator(righe.end()));
}

void VelImportaOutlook::DimenticaImportazioni() const {
  std::error_code ec;
  fs::remove(FileImpronte(), ec);
}

bool VelImportaOutlook::Aperto(const fs::path&) { return false; }

VelFilePst VelImportaOutlook::Descrivi(const fs::path& percorso) {
  VelFilePst f;
  f.Percorso = percorso.string();
  f.Nome = SenzaEstensione(percorso);
  f.Byte = int64_t(fs::file_size(percorso));
  f.Aperto = Aperto(percorso);
  return f;
}

VelImportaOutlook::VelImportaOutlook(VelPartiImporta parti)
    : AggiungiContatti(
          [c = &parti.Contatti](const std::vector<VelContattoRubrica>& v) { return c->AggiungiContatti(v); }),
      parti_(parti) {}

std::vector<VelFilePst> VelImportaOutlook::FileTrovati(const std::optional<fs::path>& cartella) const {
  std::vector<fs::path> luoghi;
  if (cartella) {
    luoghi.push_back(*cartella);
  } else if (const char* env = std::getenv("VELMARIS_OUTLOOK"); env && *env) {
    luoghi.push_back(env);
  } else {
    const fs::path doc = VelPaths::Documenti();
    const fs::path locale = VelPaths::DatiApplicazioneLocali();
    luoghi = {doc / "Outlook Files", doc / "File di Outlook", locale / "Microsoft" / "Outlook"};
    // The same places inside a Wine prefix, where a Windows Outlook may have left its files.
    const char* utente = std::getenv("USER");
    if (utente && *utente && std::string_view(utente).find('/') == std::string_view::npos) {
      fs::path wine = VelPaths::Home() / ".wine" / "drive_c" / "users" / utente;
      for (const char* d : {"Documents/Outlook Files", "Documents/File di Outlook", "AppData/Local/Microsoft/Outlook"})
        luoghi.push_back(wine / d);
    }
  }
  std::vector<std::string> visti;
  std::vector<VelFilePst> out;
  for (const auto& l : luoghi) {
    std::string chiave = utf8::MinuscoloInvariante(l.string());
    if (std::find(visti.begin(), visti.end(), chiave) != visti.end()) continue;
    visti.push_back(chiave);
    if (!fs::is_directory(l)) continue;
    std::vector<fs::path> trovati;
    for (const auto& e : fs::directory_iterator(l)) {
      std::string nome = e.path().filename().string();
      // Regular files only: a FIFO or a device named like a data file would block the reader.
      if (!e.is_regular_file()) continue;
      if (testo::FinisceIgnoraCase(nome, ".pst") || testo::FinisceIgnoraCase(nome, ".ost")) trovati.push_back(e.path());
    }
    std::sort(trovati.begin(), trovati.end());
    for (const auto& p : trovati) out.push_back(Descrivi(p));
  }
  std::stable_sort(out.begin(), out.end(), [](const VelFilePst& a, const VelFilePst& b) { return a.Byte > b.Byte; });
  return out;
}

VelContenutoPst VelImportaOutlook::Contenuto(const fs::path& percorso) const {
  OPstReader r(std::make_unique<OPstFile>(percorso));
  auto radice = r.Cartelle();
  const OPstCartella* top = r.CartellaUtente(*radice);
  auto stato = Impronte();
  const std::string chiave = ChiaveFile(percorso, RecordKey(r.File()));
  VelContenutoPst out;
  for (const OPstCartella* c : top->Tutte()) {
    if (c == top) continue;
    auto messaggi = r.Messaggi(*c);
    VelCartellaPst v;
    v.Nid = c->Nid;
    v.Tipo = Tipo(c->Classe);
    v.Elementi = int32_t(messaggi.size());
    int32_t fatti = 0;
    for (uint32_t nid : messaggi) fatti += stato.count("nid:" + chiave + ":" + std::to_string(nid)) ? 1 : 0;
    if (v.Tipo == "posta") out.Mail += v.Elementi;
    if (v.Tipo == "contatti") out.Contatti += v.Elementi;
    if (v.Tipo == "altro")
      v.Nota = formato::Componi(OTranslate::Cultura(), OTranslate::T("NotaNonImportata", "non importata ({0})"),
                                {Descrizione(c->Classe)});
    else if (messaggi.empty()) v.Nota = OTranslate::T("NotaVuota", "vuota");
    else if (fatti == v.Elementi) v.Nota = OTranslate::T("NotaGiaImportata", "già importata");
    else if (fatti > 0) v.Nota = OTranslate::T("NotaInParte", "importata in parte: riprende da dove era rimasta");
    v.Percorso = testo::Unisci(Livelli(*c, *top), "/");
    v.Scelta = v.Tipo != "altro" && !messaggi.empty() && fatti < v.Elementi;
    out.Cartelle.push_back(std::move(v));
  }
  return out;
}

VelEsitoTb VelImportaOutlook::Importa(const fs::path& percorso, const std::vector<uint32_t>& cartelle,
                                      const std::function<void(const VelAvanzamentoTb&)>& avanzamento,
                                      std::stop_token token) {
  auto sospensione = parti_.Sincronizzazione.Sospendi();
  return ImportaSospesa(percorso, cartelle, avanzamento, token);
}

VelEsitoTb VelImportaOutlook::ImportaSospesa(const fs::path& percorso, const std::vector<uint32_t>& scelte,
                                             const std::function<void(const VelAvanzamentoTb&)>& avanzamento,
                                             std::stop_token token) {
  const auto inizio = Orologio::now();
  auto passo = inizio;
  VelEsitoTb esito;
  auto stato = Impronte();
  auto presenti = parti_.ArchiviLocali.MessageIdPresenti();
  const std::string nomeFile = SenzaEstensione(percorso);
  std::vector<VelContattoRubrica> contatti;
  VelFileStato scrittore(FileImpronte(), false);
  auto registra = [&](const std::string& riga) {
    if (stato.insert(riga).second) scrittore.Scrivi(riga);
  };

  std::exception_ptr errore;
  try {
    OPstReader r(std::make_unique<OPstFile>(percorso));
    const std::string chiave = ChiaveFile(percorso, RecordKey(r.File()));
    auto radice = r.Cartelle();
    const OPstCartella* top = r.CartellaUtente(*radice);
    std::vector<std::pair<const OPstCartella*, std::vector<uint32_t>>> lavoro;
    int64_t totale = 0;
    for (const OPstCartella* c : top->Tutte()) {
      if (c == top || std::find(scelte.begin(), scelte.end(), c->Nid) == scelte.end()) continue;
      lavoro.push_back({c, r.Messaggi(*c)});
      totale += int64_t(lavoro.back().second.size());
    }
    // Reading, converting and storing each run on a thread of their own, a few messages apart:
    // the reader is only ever used on the first, the state sets and the archive only here.
    CodaLotti letti, anticipo;
    OMailStore& archivio = parti_.Nucleo.Archivio();
    const auto statoIniziale = stato;
    const auto presentiIniziali = presenti;
    const bool conContatti = bool(AggiungiContatti);
    VelFili::Affiancato lettore([&] {
      // The last, partial group goes too, however the reading ends.
      struct Fine {
        CodaLotti& a;
        Lotto lotto;
        size_t byte = 0;
        bool Metti(Anticipato v, size_t peso) {
          byte += peso;
          lotto.push_back(std::move(v));
          if (lotto.size() < kLottoMessaggi && byte < kLottoByte) return true;
          byte = 0;
          return a.Metti(std::exchange(lotto, {}));
        }
        ~Fine() {
          if (!lotto.empty()) a.Metti(std::move(lotto));
          a.Finito();
        }
      } fine{letti, {}};
      for (size_t ci = 0; ci < lavoro.size(); ++ci) {
        const auto& [c, messaggi] = lavoro[ci];
        const bool rubrica = Tipo(c->Classe) == "contatti";
        for (uint32_t nid : messaggi) {
          if (letti.Fermato()) return;
          Anticipato v;
          v.Cartella = ci;
          v.Nid = nid;
          v.RigaNid = "nid:" + chiave + ":" + std::to_string(nid);
          // Already recorded before this run: not even read.
          if (statoIniziale.count(v.RigaNid)) {
            v.Tipo = Anticipato::Registrato;
            if (!fine.Metti(std::move(v), 0)) return;
            continue;
          }
          std::optional<OPstMessaggio> m;
          try {
            m = r.Messaggio(nid);
          } catch (const std::exception& e) {
            // One damaged message never ends the run; it stays unrecorded for the next one.
            if (!ErroreDiUnMessaggio(e)) throw;
          }
          if (!m) {
            v.Tipo = Anticipato::Illeggibile;
          } else if (rubrica) {
            v.Tipo = Anticipato::Contatto;
            if (conContatti && testo::IniziaIgnoraCase(m->Stringa(0x001A), "IPM.Contact")) {
              OPstContatto k = OPstEml::Contatto(r, *m);
              VelContattoRubrica x;
              x.Nome = k.Nome;
              x.Email = k.Email;
              x.Telefoni = k.Telefoni;
              x.Organizzazione = k.Organizzazione;
              x.Soprannome = k.Soprannome;
              x.Note = k.Note;
              x.Origine = "Outlook · " + nomeFile;
              v.Rubrica = std::move(x);
            }
          } else if (!OPstEml::EPosta(*m)) {
            v.Tipo = Anticipato::Altro;
          } else {
            v.Tipo = Anticipato::Posta;
            const std::string id(testo::Trim(m->Stringa(0x1035)));
            if (utf8::LunghezzaUtf16(id) >= 3 && Riga(id))
              v.RigaId = "id:" + id + "|" + DataImpronta(OPstEml::Data(*m));
            v.Nudo = VelArchiviLocali::NormalizzaMessageId(id);
            // A duplicate by what was known at the start needs no conversion.
            const bool doppio =
                (v.RigaId && statoIniziale.count(*v.RigaId)) || (!v.Nudo.empty() && presentiIniziali.count(v.Nudo));
            if (!doppio) v.DaConvertire = std::move(m);
          }
          size_t peso = 4096;
          if (v.DaConvertire)
            for (const auto& a : v.DaConvertire->Allegati) peso += a.Dati ? a.Dati->size() : 0;
          if (!fine.Metti(std::move(v), peso)) return;
        }
      }
    });
    VelFili::Affiancato convertitore([&] {
      // Ending either way: the storing side sees the end, the reader stops.
      struct Fine {
        CodaLotti& letti;
        CodaLotti& anticipo;
        ~Fine() {
          anticipo.Finito();
          letti.Ferma();
        }
      } fine{letti, anticipo};
      while (std::optional<Lotto> lotto = letti.Prendi()) {
        for (Anticipato& v : *lotto) {
          if (!v.DaConvertire) continue;
          try {
            auto [letto, contrassegnato] = OPstEml::Stato(*v.DaConvertire);
            if (letto) v.Flag = v.Flag | OMailFlags::Letto;
            if (contrassegnato) v.Flag = v.Flag | OMailFlags::Contrassegnato;
            v.Eml = OPstEml::Eml(std::move(*v.DaConvertire));
            v.Analisi = archivio.Analizza(v.Eml);
          } catch (const std::exception& e) {
            if (!ErroreDiUnMessaggio(e)) throw;
            v.NonConvertito = true;
          }
          v.DaConvertire.reset();
        }
        if (!anticipo.Metti(std::move(*lotto))) return;
      }
    });
    // However the loop below ends, the converter and the reader stop, and are joined before `r` goes.
    struct Chiusura {
      CodaLotti& a;
      ~Chiusura() { a.Ferma(); }
    } chiusura{anticipo};
    int64_t visti = 0;
    size_t cartellaVista = SIZE_MAX;
    std::vector<std::string> livelli;
    std::optional<Lotto> lotto;
    size_t nelLotto = 0;
    while (!token.stop_requested()) {
      if (!lotto || nelLotto == lotto->size()) {
        lotto = anticipo.Prendi();
        nelLotto = 0;
        if (!lotto) break;
        if (lotto->empty()) continue;
      }
      Anticipato* v = &(*lotto)[nelLotto++];
      const OPstCartella* c = lavoro[v->Cartella].first;
      if (v->Cartella != cartellaVista) {
        // Folders without messages count as visited as they are passed.
        for (size_t k = cartellaVista == SIZE_MAX ? 0 : cartellaVista + 1; k <= v->Cartella; ++k) ++esito.Cartelle;
        cartellaVista = v->Cartella;
        livelli = {nomeFile};
        for (auto& l : Livelli(*c, *top)) livelli.push_back(l);
      }
      ++visti;
      if (avanzamento && Orologio::now() - passo >= IntervalloAvanzamento) {
        passo = Orologio::now();
        VelAvanzamentoTb a{c->Nome, visti, totale, esito.Importati, std::nullopt};
        std::chrono::duration<double> trascorso = Orologio::now() - inizio;
        if (trascorso.count() > 2) a.Restante = trascorso * double(totale - visti) / double(visti);
        avanzamento(a);
      }
      if (stato.count(v->RigaNid)) {
        ++esito.GiaPresenti;
        continue;
      }
      switch (v->Tipo) {
        case Anticipato::Registrato: ++esito.GiaPresenti; continue;
        case Anticipato::Illeggibile: ++esito.Errori; continue;
        case Anticipato::Contatto:
          // Without an address book to take them, contacts stay unrecorded for a later run.
          if (!AggiungiContatti) continue;
          if (v->Rubrica) contatti.push_back(std::move(*v->Rubrica));
          registra(v->RigaNid);
          continue;
        case Anticipato::Altro: continue;
        case Anticipato::Posta: break;
      }
      if (v->RigaId && stato.count(*v->RigaId)) {
        ++esito.GiaPresenti;
        registra(v->RigaNid);
        continue;
      }
      if (!v->Nudo.empty() && !presenti.insert(v->Nudo).second) {
        ++esito.GiaPresenti;
        registra(v->RigaNid);
        continue;
      }
      if (v->NonConvertito) {
        ++esito.Errori;
        continue;
      }
      try {
        if (v->Analisi)
          archivio.Salva(std::string(kAccount), livelli, v->Eml, std::move(*v->Analisi), 0, v->Flag, false,
                         std::nullopt);
        else archivio.Salva(std::string(kAccount), livelli, v->Eml, 0, v->Flag, false, std::nullopt);
      } catch (const std::exception& e) {
        if (!ErroreDiUnMessaggio(e)) throw;
        ++esito.Errori;
        continue;
      }
      ++esito.Importati;
      registra(v->RigaNid);
      if (v->RigaId) registra(*v->RigaId);
    }
    // Folders after the last message (or all of them, without messages) are visited too.
    if (!token.stop_requested())
      for (size_t k = cartellaVista == SIZE_MAX ? 0 : cartellaVista + 1; k < lavoro.size(); ++k) ++esito.Cartelle;
    anticipo.Ferma();
    convertitore.Attendi();  // rethrows a failure of the converter
    lettore.Attendi();       // or of the reader
    esito.Interrotto = token.stop_requested();
  } catch (...) {
    errore = std::current_exception();
  }

  if (!contatti.empty() && AggiungiContatti) {
    try {
      auto [nuovi, uniti] = AggiungiContatti(contatti);
      esito.ContattiNuovi = nuovi;
      esito.ContattiUniti = uniti;
    } catch (...) {
      if (!errore) errore = std::current_exception();
    }
  }
  try {
    parti_.Nucleo.Archivio().Indice().Salva();
  } catch (...) {
    if (!errore) errore = std::current_exception();
  }
  parti_.Nucleo.PostaCambiata.Solleva();
  esito.Durata = Orologio::now() - inizio;
  OLog::Log("importazione da Outlook (" + percorso.filename().string() + "): " + esito.ToString());
  if (errore) std::rethrow_exception(errore);
  return esito;
}

std::tuple<bool, std::optional<VelFilePst>, std::optional<VelContenutoPst>> VelImportaOutlook::Cerca(
    const std::optional<fs::path>& cartella) const {
  for (const VelFilePst& f : FileTrovati(cartella)) {
    if (f.Aperto || !testo::FinisceIgnoraCase(f.Percorso, ".pst")) continue;
    try {
      VelContenutoPst c = Contenuto(f.Percorso);
      for (const auto& k : c.Cartelle)
        if (k.Scelta) return {true, f, c};
    } catch (const std::exception& e) {
      if (!ErroreDiUnMessaggio(e)) throw;
      VelLog::Info("file di Outlook non leggibile: " + f.Nome + " (" + e.what() + ")");
    }
  }
  return {false, std::nullopt, std::nullopt};
}

}  // namespace vel
