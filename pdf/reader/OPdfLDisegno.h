/*
 * Defines the matrices, colours and paths that pass from the content interpreter to a drawing
 * sink, the sink's interface, and the interpreter itself. OPdfLDisegno holds plain references to
 * the document and the sink, so both must outlive it. Its current state is copied as a whole on q,
 * while path, text matrices and counters exist once per interpreter. The caches start empty with
 * each new object and are keyed by address.
 */
#pragma once
// Content interpreter: runs a page's content (and its forms) into a drawing sink. Knows nothing of
// pixels. Bounded: operator count, form depth, operand list and graphics-state stack.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/reader/OPdfLCarattere.h"
#include "pdf/reader/OPdfLDocumento.h"
#include "pdf/reader/OPdfLOggetto.h"

namespace vel {

class OPdfLAnalizzatore;

// Affine map for row vectors: x' = A*x + C*y + E and y' = B*x + D*y + F. A default-constructed
// value is the identity.
struct OPdfLMatrice {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
  static OPdfLMatrice Identita() { return {}; }
  // m1 applied first, then m2.
  // Inline: text showing multiplies matrices for every glyph.
  static OPdfLMatrice Per(const OPdfLMatrice& m1, const OPdfLMatrice& m2) {
    // Order matters: scaling by 2 and then moving by 10 gives E = 10, while moving first and then
    // scaling gives E = 20.
    return {m1.A * m2.A + m1.B * m2.C, m1.A * m2.B + m1.B * m2.D,        m1.C * m2.A + m1.D * m2.C,
            m1.C * m2.B + m1.D * m2.D, m1.E * m2.A + m1.F * m2.C + m2.E, m1.E * m2.B + m1.F * m2.D + m2.F};
  }
  static std::pair<double, double> Punto(const OPdfLMatrice& m, double x, double y) {
    return {m.A * x + m.C * y + m.E, m.B * x + m.D * y + m.F};
  }
  double Scala() const;
  bool operator==(const OPdfLMatrice&) const = default;
};

struct OPdfLRgba {
  double R = 0, G = 0, B = 0, A = 1;
  bool operator==(const OPdfLRgba&) const = default;
};

struct OPdfLColore {
  static OPdfLRgba Nero() { return {0, 0, 0, 1}; }
  // NaN fails both comparisons and v == v as well, so it becomes 0. Other examples: -0.2 gives 0
  // and 1.7 gives 1.
  static double Lim(double v) { return v < 0 ? 0 : v > 1 ? 1 : (v == v ? v : 0); }
};

// The two lists run in step: M and L take two coordinates, C takes six, Z takes none. Whoever
// reads a path must advance through Coordinate by these amounts.
struct OPdfLPercorso {
  std::vector<char> Comandi;
  std::vector<double> Coordinate;
  bool Vuoto() const { return Comandi.empty(); }
};

struct OPdfLImmagine {
  std::optional<std::string> Codificata;
  std::optional<std::string> Rgba;
  int32_t Larghezza = 0;
  int32_t Altezza = 0;
};

// Receives the interpreter's output. Paths arrive with the CTM already applied, colours lie
// between 0 and 1, and alpha already includes the state's opacity. The interpreter keeps no record
// of the clip, so a sink must save it in Salva and bring it back in Ripristina.
class IOPdfLTela {
 public:
  virtual ~IOPdfLTela() = default;
  virtual void Riempi(const OPdfLPercorso& p, bool pariDispari, double r, double g, double b, double a) = 0;
  virtual void Ritaglia(const OPdfLPercorso& p, bool pariDispari) = 0;
  virtual void Salva() = 0;
  virtual void Ripristina() = 0;
  virtual void Traccia(const OPdfLPercorso& p, double spessore, double r, double g, double b, double a) = 0;
  virtual void Immagine(const OPdfLImmagine& img, const OPdfLMatrice& m) = 0;
  // The matrix already contains font size, rise, text matrix and CTM. The advance is the bare
  // glyph width for font size 1, without character or word spacing.
  virtual void Glifo(const std::string& testo, uint32_t codice, const OPdfLMatrice& m, const OPdfLCarattere& font,
                     double avanzamento, double r, double g, double b, double a) = 0;
  // A shown space glyph: nothing to paint, but the word break it stands for is kept by the sinks
  // that rebuild text.
  virtual void Spazio(const OPdfLMatrice& m, double avanzamento) {
    (void)m;
    (void)avanzamento;
  }
  // Sinks that never draw images let the interpreter skip decoding them.
  virtual bool VuoleImmagini() const { return true; }
};

class OPdfLDisegno {
 public:
  static constexpr int64_t kOperatoriMassimi = 2000000;
  static constexpr int kFormeMassime = 12;
  static constexpr size_t kOperandiMassimi = 65536;
  static constexpr size_t kPilaMassima = 4096;

  // Everything q saves and Q brings back, copied by value. A field added here is saved
  // automatically; one added to OPdfLDisegno is not.
  struct Stato {
    OPdfLOggetto SpazioRiempimento;
    OPdfLOggetto SpazioTratto;
    std::shared_ptr<OPdfLCarattere> CarattereCorrente;
    double Spessore = 1.0;
    double AlfaRiempimento = 1.0;
    double AlfaTratto = 1.0;
    double DimensioneCarattere = 12.0;
    double SpazioCaratteri = 0;
    double SpazioParole = 0;
    double ScalaOrizzontale = 1.0;
    double Interlinea = 0;
    double Alzata = 0;
    int32_t ModoResa = 0;
    OPdfLMatrice Ctm;
    OPdfLRgba ColoreRiempimento;
    OPdfLRgba ColoreTratto;
  };

  OPdfLDisegno(OPdfLDocumento& doc, IOPdfLTela& tela);

  OPdfLDocumento& Documento;
  IOPdfLTela& Tela;
  Stato StatoCorrente;
  std::vector<Stato> Pila;
  OPdfLPercorso PercorsoCorrente;
  double PuntoX = 0, PuntoY = 0;
  int64_t Operatori = 0;
  int32_t Profondita = 0;
  bool RitaglioInAttesa = false;
  // 1 selects the even-odd rule, 0 the nonzero rule; it counts only while RitaglioInAttesa is set.
  int RegolaRitaglio = 0;
  // MatriceRiga marks the start of the line and MatriceTesto the next glyph. Line moves set both,
  // showing text moves only the latter.
  OPdfLMatrice MatriceTesto, MatriceRiga;

  void Pagina(const OPdfLPagina& p);
  void Esegui(std::string_view contenuto, const std::shared_ptr<OPdfLDiz>& risorse);
  void Operatore(const std::string& op, const std::vector<OPdfLOggetto>& operandi,
                 const std::shared_ptr<OPdfLDiz>& risorse);
  static double N(const std::vector<OPdfLOggetto>& operandi, size_t i);

  // Colours.
  static OPdfLRgba Grigio(double v);
  static OPdfLRgba Cmyk(double c, double m, double y, double k);
  OPdfLOggetto SpazioColore(const OPdfLOggetto& operando, const std::shared_ptr<OPdfLDiz>& risorse);
  int Componenti(const OPdfLOggetto& spazio);
  OPdfLRgba Colore(const OPdfLOggetto& spazio, const std::vector<OPdfLOggetto>& operandi);
  OPdfLRgba ColoreIniziale(const OPdfLOggetto& spazio);
  OPdfLRgba DaIndice(const OPdfLArray& indexed, int64_t indice);
  std::string Tabella(const OPdfLArray& indexed);

  // Images and forms.
  void XObject(const std::string& nome, const std::shared_ptr<OPdfLDiz>& risorse);
  std::optional<OPdfLImmagine> Immagine(const OPdfLDiz& diz, const OPdfLFlusso* flusso, const std::string* dati);
  void ImmagineInLinea(OPdfLAnalizzatore& lex, const std::shared_ptr<OPdfLDiz>& risorse);

  // Text.
  std::shared_ptr<OPdfLCarattere> Carattere(const std::string& nome, const std::shared_ptr<OPdfLDiz>& risorse);
  void ACapo();
  void Avanza(double tx);
  void Mostra(std::string_view bytes);

 private:
  // Number of q dropped because Pila was full. Q has to use these up before it pops a real state.
  size_t qIgnorati_ = 0;
  std::vector<uint32_t> codici_;
  // Per-page caches: decoded form content and decoded images, keyed by their stream.
  std::unordered_map<const OPdfLFlusso*, std::shared_ptr<const std::string>> forme_;
  std::unordered_map<const OPdfLFlusso*, std::pair<OPdfLRgba, std::shared_ptr<const OPdfLImmagine>>> immagini_;
  std::unordered_map<const OPdfLArray*, std::string> tabelle_;
  // Text and width of the one-byte codes of each font, looked up once a page.
  struct Codici1 {
    // A null entry means the code has not been looked up, and its width is then not valid either.
    std::array<const std::string*, 256> Testo{};
    std::array<double, 256> Larghezza{};
  };
  std::unordered_map<const OPdfLCarattere*, Codici1> codici1_;

  void Aggiungi(char comando, double x, double y);
  void Usa(bool riempi, bool traccia, bool pariDispari);
  void Forma(const OPdfLFlusso& f, const std::shared_ptr<OPdfLDiz>& risorse);
  void Mostra(const OPdfLImmagine& img);
};

}  // namespace vel
