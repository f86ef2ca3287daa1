/*
 * Splits the byte stream of one connection into server responses, which are lines of text with
 * counted blocks of raw bytes in between. A line that ends in a size announcement is followed by
 * that many bytes and then by more of the same response, so reading goes on until a line announces
 * nothing. Each chunk that arrives also restarts the running command's limit, so a long download
 * lasts as long as data keeps coming.
 */
#include "protocols/imap/OImapLettore.h"

#include <climits>

#include "core/OTesto.h"
#include "protocols/net/ONetException.h"

namespace vel {

OImapLettore::OImapLettore(net::OConnessione& flusso) : righe_(flusso, "IMAP", 65536) {
  // The callback keeps this object's address, so the reader must stay where it was built.
  righe_.DopoDati = [this] { RinnovaInattivita(); };
}

void OImapLettore::RinnovaInattivita() {
  // Once a stop is requested the limit is no longer extended, even if data still flows.
  if (Inattivita && !Inattivita->Token.stop_requested()) Inattivita->Rinnova(TempoInattivita);
}

std::string OImapLettore::Riga(const net::OLimite& limite) { return righe_.LeggiRiga(limite, kRigaMassima); }

std::vector<uint8_t> OImapLettore::LeggiRigaAsync(const net::OLimite& limite) {
  std::string r = Riga(limite);
  return std::vector<uint8_t>(r.begin(), r.end());
}

std::vector<uint8_t> OImapLettore::LeggiByteAsync(size_t n, const net::OLimite& limite) {
  return righe_.LeggiByte(n, limite);
}

int64_t OImapLettore::LiteralAnnunciato(std::string_view riga, size_t* apertura) {
  if (riga.empty() || riga.back() != '}') return -1;
  size_t a = riga.rfind('{');
  if (a == std::string_view::npos) return -1;
  // For "BODY[] {12+}" the cut between the braces leaves "12+", and dropping the plus gives 12.
  std::string_view dentro = riga.substr(a + 1, riga.size() - a - 2);
  while (!dentro.empty() && dentro.back() == '+') dentro.remove_suffix(1);
  dentro = testo::Trim(dentro);
  bool negativo = false;
  if (!dentro.empty() && (dentro.front() == '+' || dentro.front() == '-')) {
    negativo = dentro.front() == '-';
    dentro.remove_prefix(1);
  }
  if (dentro.empty()) return -1;
  int64_t v = 0;
  for (char c : dentro) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    // Testing after each digit also keeps v far from overflowing 64 bits.
    if (v > INT32_MAX + int64_t(negativo)) return -1;  // the size is a 32-bit number
  }
  // "{-0}" still counts as size 0; any other negative size makes this an ordinary line.
  if (negativo && v != 0) return -1;
  if (apertura) *apertura = a;
  return v;
}

std::vector<OImapPezzo> OImapLettore::LeggiConLiteralAsync(const net::OLimite& limite) {
  std::vector<OImapPezzo> pezzi;
  // One response may carry several literals: their sum is bounded too, not only each one.
  uint64_t totale = 0;
  for (;;) {
    std::string riga = Riga(limite);
    size_t a = 0;
    int64_t n = LiteralAnnunciato(riga, &a);
    if (n < 0) {
      pezzi.emplace_back(std::move(riga));
      return pezzi;
    }
    totale += static_cast<uint64_t>(n);
    // Both bounds are tested before the bytes are read, so an oversized announcement is refused at
    // once.
    if (static_cast<uint64_t>(n) > kLiteralMassimo || totale > 2 * uint64_t(kLiteralMassimo))
      throw ONetException(OGenereErrore::Protocollo, "literal IMAP oltre " + std::to_string(kLiteralMassimo) + " byte");
    // Only the text before the brace is kept; the announcement itself is not part of the response.
    riga.resize(a);
    pezzi.emplace_back(std::move(riga));
    pezzi.emplace_back(righe_.LeggiByte(static_cast<size_t>(n), limite));
  }
}

}  // namespace vel
