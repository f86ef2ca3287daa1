#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocols/imap/OImapToken.h"
#include "protocols/net/OConnessione.h"
#include "protocols/net/OLettoreRighe.h"

namespace vel {

// Buffered reader of server responses over one connection stream (replaced with the stream).
class OImapLettore {
 public:
  static constexpr size_t kRigaMassima = 4194304;
  // A literal may announce at most this many bytes; its memory grows with the bytes received.
  static constexpr size_t kLiteralMassimo = size_t(512) << 20;

  explicit OImapLettore(net::OConnessione& flusso);

  // The pieces of the next response: texts and literal bytes, ending with a text.
  std::vector<OImapPezzo> LeggiConLiteralAsync(const net::OLimite& limite);
  std::vector<uint8_t> LeggiRigaAsync(const net::OLimite& limite);
  std::vector<uint8_t> LeggiByteAsync(size_t n, const net::OLimite& limite);
  void Riempi(const net::OLimite& limite) { righe_.Riempi(limite); }
  // Waits until a byte is buffered or can be read.
  void AttendiDati(const net::OLimite& limite) { righe_.AttendiDati(limite); }
  size_t InAttesa() const { return righe_.InAttesa(); }

  // The running command's limit, restarted `TempoInattivita` after each chunk of data received.
  net::OLimite* Inattivita = nullptr;
  std::chrono::milliseconds TempoInattivita{60000};
  void RinnovaInattivita();

  // The literal size a line announces at its end ("{12}", "{12+}"), or -1 when it is an ordinary line.
  static int64_t LiteralAnnunciato(std::string_view riga, size_t* apertura = nullptr);

 private:
  std::string Riga(const net::OLimite& limite);
  net::OLettoreRighe righe_;
};

}  // namespace vel
