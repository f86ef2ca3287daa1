#pragma once
// A PDF file held in memory: cross-reference (read or rebuilt), lazily loaded and cached objects,
// decoded streams, decryption, and the page tree. Plain C++ (no Qt); one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/reader/OPdfLCifratura.h"
#include "pdf/reader/OPdfLOggetto.h"

namespace vel {

class OPdfLCarattere;

struct VoceXref {
  int32_t Posizione = 0;
  int32_t FlussoOggetti = 0;
  int32_t Indice = 0;
  bool operator==(const VoceXref&) const = default;
};

struct OPdfLPagina {
  std::shared_ptr<OPdfLDiz> Diz = std::make_shared<OPdfLDiz>();
  std::shared_ptr<OPdfLDiz> Risorse = std::make_shared<OPdfLDiz>();
  std::array<double, 4> Riquadro{0, 0, 612, 792};
  std::string Contenuto;
  int Rotazione = 0;
  double Larghezza() const;
  double Altezza() const;
};

class OPdfLDocumento {
 public:
  explicit OPdfLDocumento(std::string dati);
  ~OPdfLDocumento();
  OPdfLDocumento(const OPdfLDocumento&) = delete;
  OPdfLDocumento& operator=(const OPdfLDocumento&) = delete;

  std::string Dati;
  std::unordered_map<int32_t, VoceXref> Xref;
  std::unordered_map<int32_t, OPdfLOggetto> Oggetti;
  std::unordered_set<int32_t> InLettura;
  std::shared_ptr<OPdfLDiz> Trailer = std::make_shared<OPdfLDiz>();
  std::unique_ptr<OPdfLCifratura> Cifratura;
  int32_t NumeroEncrypt = -1;

  OPdfLOggetto Risolvi(const OPdfLOggetto& o);
  // The value of the key, resolved, as a dictionary (a stream gives its dictionary); else null.
  std::shared_ptr<OPdfLDiz> Diz(const OPdfLDiz& d, std::string_view chiave);
  OPdfLOggetto Oggetto(int32_t numero);
  std::shared_ptr<OPdfLDiz> Radice();
  std::string DatiFlusso(const OPdfLDiz& d, size_t inizio);
  // Decoded data; `filtro` receives the first filter not applied (empty when all were).
  std::string Decodifica(const OPdfLFlusso& f, std::string* filtro = nullptr);
  std::optional<OPdfLPagina> PrimaPagina();
  std::vector<OPdfLPagina> Pagine();

  // What all the streams of one document may decode to, together: many pages or contents that
  // share one inflating stream must not multiply it without end.
  size_t BudgetDecodifica = size_t(1) << 30;
  size_t Decodificati = 0;

  // Kept from page to page: each font parsed once (its dictionary held, so that the address
  // stays its own), and what a drawing sink keeps of its own for this document.
  std::unordered_map<const OPdfLDiz*, std::pair<std::shared_ptr<OPdfLDiz>, std::shared_ptr<OPdfLCarattere>>> Caratteri;
  std::shared_ptr<void> RiservaTela;

  static int32_t Intero(const OPdfLOggetto& o);
  static double Numero(const OPdfLOggetto& o, double riserva);

 private:
  struct FlussoOggetti {
    std::string Dati;
    int32_t First = 0;
    std::vector<std::pair<int32_t, int64_t>> Voci;  // (object number, offset) in order
  };
  std::unordered_map<int32_t, std::shared_ptr<FlussoOggetti>> flussiOggetti_;
  std::vector<int32_t> ordineScansione_;

  bool LeggiXref();
  std::shared_ptr<OPdfLDiz> LeggiSezione(int64_t offset);
  static uint32_t Campo(const unsigned char* p, int larghezza);
  void Ricostruisci();
  void ApriFlussoOggetti(int32_t numero, const OPdfLFlusso& f);
  std::shared_ptr<FlussoOggetti> CaricaFlussoOggetti(int32_t numero);
  OPdfLOggetto DaFlussoOggetti(int32_t flusso, int32_t indice);
  OPdfLOggetto LeggiA(int64_t posizione);
  OPdfLOggetto DecifraStringhe(OPdfLOggetto o, int32_t numero, int32_t generazione, int profondita = 0);
  void Aggiungi(int32_t numero, VoceXref v);
  OPdfLPagina Pagina(const std::shared_ptr<OPdfLDiz>& d, const std::shared_ptr<OPdfLDiz>& risorse,
                     const OPdfLOggetto& riquadro, int rotazione);
};

}  // namespace vel
