#pragma once
// Index keys, varints, delta-coded id lists and their set operations, and the in-memory posting
// list of one key. Decoders are bounded by the length they are given.
#include <cstdint>
#include <string>
#include <vector>

namespace vel {

enum class OMailField : int32_t { Mittente = 0, Destinatari = 1, Oggetto = 2, Corpo = 3 };
const char* NomeCampo(OMailField f);

struct OIndexKey {
  static uint32_t Make(uint32_t termId, OMailField campo);
  static uint32_t Termine(uint32_t chiave) { return chiave >> 2; }
  static OMailField Campo(uint32_t chiave) { return OMailField(chiave & 3); }
};

using OIdList = std::vector<int32_t>;

// A delta-coded list where it is kept (in memory or in a mapped file): `conteggio` ids, the
// last `ultimo`, in `n` bytes.
struct OElencoCodificato {
  const uint8_t* p = nullptr;
  size_t n = 0;
  int32_t conteggio = 0;
  int32_t ultimo = 0;
};

struct OPostings {
  static void ScriviVarint(uint8_t* buf, size_t& pos, uint32_t v) {
    while (v >= 0x80) {
      buf[pos++] = uint8_t(v | 0x80);
      v >>= 7;
    }
    buf[pos++] = uint8_t(v);
  }
  static void ScriviVarint(std::string& buf, uint32_t v);
  // Throws OArchivioException("varint troppo lungo") or ("varint troncato") at the end of data.
  static uint32_t LeggiVarint(const uint8_t* p, size_t n, size_t& pos);
  static std::vector<uint8_t> Codifica(const int32_t* ids, size_t n);
  static OIdList Decodifica(const uint8_t* p, size_t n, size_t conteggio);
  // Decodifica of bytes that must be exactly `conteggio` strictly increasing ids ending at
  // `ultimo`; false (with `r` left partial) when they are not.
  static bool DecodificaControllata(const uint8_t* p, size_t n, size_t conteggio, int32_t ultimo, OIdList& r);
  static OIdList Interseca(const OIdList& a, const OIdList& b);
  static OIdList Unisci(const OIdList& a, const OIdList& b);
  static OIdList UnisciTutti(std::vector<OIdList> liste);
  // The union of coded lists, decoded straight into a bitmap over the id space when that is not
  // much larger than the ids. A list whose bytes are not sound is left out, its index in `guasti`.
  static OIdList UnisciCodificati(const std::vector<OElencoCodificato>& liste, std::vector<size_t>& guasti);
  static OIdList Sottrai(const OIdList& a, const OIdList& b);
};

// The posting list of one key, kept delta coded.
struct OElenco {
  std::vector<uint8_t> Byte = std::vector<uint8_t>(8);
  uint32_t Usati = 0;
  int32_t Conteggio = 0;
  int32_t Ultimo = 0;

  void Aggiungi(int32_t id);
  void Rimuovi(int32_t id);
  OIdList Decodifica() const;
  void Ricodifica(const OIdList& ids);
  // Whether the bytes decode to exactly `Conteggio` strictly increasing ids ending at `Ultimo`.
  bool Coerente() const;
};

}  // namespace vel
