/*
 * Encrypts small secrets with AES-256-GCM and manages the master key they depend on. Proteggi and
 * Sproteggi get the key from ChiaveMaestra and leave the cipher work to ProteggiCon and
 * SproteggiCon, which touch no stored state. ChiaveMaestra looks in the process-wide cache, then
 * in the Secret Service, then in the key file, and creates a key only when asked to. Service calls
 * run on a helper thread with a time limit, and a failure there moves the rest of the run to the
 * key file. Sproteggi tries the file's key as a second chance, because secrets may have been
 * written under either one.
 */
#include "platform/OProtezioneDati.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/OCartelle.h"
#include "core/OHex.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "core/VelPaths.h"
#include "platform/OPiattaforma.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

constexpr size_t kLunghezzaNonce = 12;
constexpr size_t kLunghezzaTag = 16;
constexpr char kMagiaFile[] = "VMK1";  // key file: magic, then the 32 key bytes
constexpr size_t kLunghezzaFile = 4 + 32;
constexpr auto kAttesaServizio = std::chrono::seconds(5);

// Frees the cipher context on every exit, exceptions included. Allocation may yield null, which is
// why both cipher chains test x.p first; freeing null does nothing.
struct Ctx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~Ctx() { EVP_CIPHER_CTX_free(p); }
};

// Associated data is the version byte followed by the entropy: "abc" gives the four bytes 01 61 62
// 63. Both directions must build it identically or the tag check fails.
std::string Aad(std::string_view entropia) {
  std::string a(1, char(OProtezioneDati::kVersione));
  a.append(entropia);
  return a;
}

// ---- Secret Service ----

const SecretSchema* Schema() {
  // Lookup and store match on this schema name and on the "profilo" attribute, so changing either
  // one makes keys already stored impossible to find.
  static const SecretSchema s = {"velmaris.ChiaveSegreti",
                                 SECRET_SCHEMA_NONE,
                                 {{"profilo", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

enum class Esito { Trovata, Assente, Errore };

struct Risposta {
  Esito esito = Esito::Errore;
  std::string valore;  // hex of the key
  Risposta(Esito e, std::string v) : esito(e), valore(std::move(v)) {}
  // The user-declared destructor suppresses the implicit moves, so they are asked for explicitly;
  // this also deletes copying, which would duplicate the key text.
  Risposta(Risposta&&) = default;
  Risposta& operator=(Risposta&&) = default;
  ~Risposta() { OPENSSL_cleanse(valore.data(), valore.size()); }
};

// Runs one Secret Service call on a thread of its own and waits at most AttesaServizio: a bus
// that does not answer (or a prompt nobody sees) never holds the caller.
template <class F>
std::pair<Esito, std::string> ChiamaServizio(F f) {
  // Shared with the helper thread: after a timeout the caller returns while the call may still be
  // using the cancellable, which must live until both have let go.
  std::shared_ptr<GCancellable> annulla(g_cancellable_new(), g_object_unref);
  auto task = VelFili::Abbandonabile([annulla, f] {
    std::string v;
    Esito e = f(annulla.get(), v);
    Risposta r(e, std::move(v));
    OPENSSL_cleanse(v.data(), v.size());
    return r;
  });
  if (!task.Attendi(kAttesaServizio)) {
    g_cancellable_cancel(annulla.get());
    return {Esito::Errore, {}};
  }
  // An exception from the call is reported as Errore, just like a timeout, so callers have a
  // single failure case to handle.
  try {
    auto r = task.Prendi();
    return {r.esito, std::move(r.valore)};
  } catch (...) {
    return {Esito::Errore, {}};
  }
}

bool BusPresente() {
  const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return b && *b;
}

std::pair<Esito, std::string> CercaNelServizio(const std::string& profilo) {
  return ChiamaServizio([profilo](GCancellable* c, std::string& out) {
    GError* err = nullptr;
    gchar* v = secret_password_lookup_sync(Schema(), c, &err, "profilo", profilo.c_str(), nullptr);
    if (err) {
      g_error_free(err);
      return Esito::Errore;
    }
    // Null without an error means that the service answered and holds no such key. This must stay
    // distinct from Errore, because ChiaveMaestra may create and store a new key only on Assente.
    if (!v) return Esito::Assente;
    out = v;
    secret_password_free(v);
    return Esito::Trovata;
  });
}

// The key's text as the helper thread holds it: one copy, shared by every copy of the call, wiped
// by its last holder (the thread outlives the caller when the service does not answer in time).
struct TestoSegreto {
  std::string testo;
  ~TestoSegreto() { OPENSSL_cleanse(testo.data(), testo.size()); }
};

// True only when the service confirmed the store within the time limit; Trovata stands for "saved"
// here. A timeout or an error gives false.
bool SalvaNelServizio(const std::string& profilo, const std::string& hex) {
  auto segreto = std::make_shared<TestoSegreto>();
  segreto->testo = hex;
  auto [e, v] = ChiamaServizio([profilo, segreto](GCancellable* c, std::string&) {
    GError* err = nullptr;
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Velmaris: chiave dei segreti",
                                             segreto->testo.c_str(), c, &err, "profilo", profilo.c_str(), nullptr);
    if (err) g_error_free(err);
    return ok ? Esito::Trovata : Esito::Errore;
  });
  return e == Esito::Trovata;
}

std::optional<OProtezioneDati::Chiave> DaHex(const std::string& hex) {
  auto b = OHex::Byte(hex);
  // A 256-bit key is 64 hex digits; text that decodes to any other length is refused rather than
  // cut or padded.
  if (!b || b->size() != 32) return std::nullopt;
  OProtezioneDati::Chiave k{};
  std::memcpy(k.data(), b->data(), 32);
  OPENSSL_cleanse(b->data(), b->size());
  return k;
}

// ---- key file ----

std::optional<OProtezioneDati::Chiave> LeggiFileChiave(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means "no key yet". Any other failure throws, since returning none could
    // lead the caller to make a new key that cannot open the existing secrets.
    if (errno == ENOENT) return std::nullopt;
    throw OPiattaformaException("file della chiave dei segreti non leggibile: " + p.string() + " (" +
                                std::strerror(errno) + ")");
  }
  struct stat st {};
  // One byte more than a valid file, so that a longer one is noticed: 37 bytes read instead of 36
  // fails the length check below.
  char buf[kLunghezzaFile + 1];
  ssize_t n = -1;
  // Checked on the open descriptor, so the file examined is the very one that is read. The mask
  // refuses any group or other permission: 0600 passes, 0640 leaves 040 and fails.
  bool sicuro = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  if (sicuro) n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (!sicuro) throw OPiattaformaException("file della chiave dei segreti non privato: " + p.string());
  if (n != ssize_t(kLunghezzaFile) || std::memcmp(buf, kMagiaFile, 4) != 0) {
    OPENSSL_cleanse(buf, sizeof buf);
    throw OPiattaformaException("file della chiave dei segreti non valido: " + p.string());
  }
  OProtezioneDati::Chiave k{};
  std::memcpy(k.data(), buf + 4, 32);
  OPENSSL_cleanse(buf, sizeof buf);
  return k;
}

// Written under a temporary name and linked into place, so that two processes creating the key
// at once end up with the same one.
OProtezioneDati::Chiave CreaFileChiave(const fs::path& p) {
  fs::path dir = p.parent_path();
  if (OCartelle::CreaPrivate(dir)) fs::permissions(dir, fs::perms::owner_all);
  OProtezioneDati::Chiave k{};
  ByteCasuali(k.data(), k.size());
  fs::path tmp = p.string() + ".tmp-" + OGuid::Nuovo().N().substr(0, 8);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw OPiattaformaException("file della chiave dei segreti non creato: " + p.string() + " (" +
                                std::strerror(errno) + ")");
  char buf[kLunghezzaFile];
  std::memcpy(buf, kMagiaFile, 4);
  std::memcpy(buf + 4, k.data(), 32);
  // The contents reach the disk before the name is linked, so a crash cannot leave the final name
  // pointing at a half-written key.
  bool ok = ::write(fd, buf, sizeof buf) == ssize_t(sizeof buf) && ::fsync(fd) == 0;
  OPENSSL_cleanse(buf, sizeof buf);
  ::close(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    throw OPiattaformaException("file della chiave dei segreti non scritto: " + p.string());
  }
  // Unlike rename, link fails when the target exists, so a key already in place is never
  // overwritten. errno is saved next, before unlink can change it.
  int r = ::link(tmp.c_str(), p.c_str());
  int e = errno;
  ::unlink(tmp.c_str());
  if (r != 0) {
    if (e == EEXIST) {
      // Another process got there first: this key is dropped and the other's is read back, so both
      // use the same one.
      OPENSSL_cleanse(k.data(), k.size());
      auto altra = LeggiFileChiave(p);
      if (altra) return *altra;
    }
    throw OPiattaformaException("file della chiave dei segreti non creato: " + p.string() + " (" + std::strerror(e) +
                                ")");
  }
  // Syncing the folder makes the new name itself survive a crash. It is best effort: the key is
  // already in place, so a failure is not reported.
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return k;
}

struct Cache {
  std::mutex m;
  // Indexed by origin, "servizio:" plus the profile or "file:" plus the path, so keys of different
  // profiles or stores never mix.
  std::map<std::string, OProtezioneDati::Chiave> chiavi;
  bool servizioAssente = false;  // the Secret Service failed once in this run: not asked again
};

Cache& C() {
  // Never deleted, so a thread still running while the process exits cannot find the mutex or the
  // map destroyed.
  static Cache* c = new Cache();
  return *c;
}

}  // namespace

fs::path OProtezioneDati::FileChiave() {
  if (auto p = VelPaths::Profilo()) return *p / "stato" / "chiave-segreti";
  return VelPaths::Stato() / "Velmaris" / "chiave-segreti";
}

std::optional<OProtezioneDati::Chiave> OProtezioneDati::ChiaveMaestra(bool crea) {
  Cache& c = C();
  // Held during the service call as well, so threads asking for the first key at the same time
  // wait and then share one instead of each creating their own.
  std::lock_guard lk(c.m);
  fs::path file = FileChiave();
  std::string idFile = "file:" + file.string();

  if (BusPresente() && !c.servizioAssente) {
    auto pr = VelPaths::Profilo();
    std::string profilo = pr ? pr->string() : std::string();
    std::string id = "servizio:" + profilo;
    if (auto it = c.chiavi.find(id); it != c.chiavi.end()) return it->second;
    auto [esito, hex] = CercaNelServizio(profilo);
    if (esito == Esito::Trovata) {
      auto k = DaHex(hex);
      OPENSSL_cleanse(hex.data(), hex.size());
      if (k) return c.chiavi[id] = *k;
      VelLog::Errore("segreti: la chiave nel servizio dei segreti non è valida; si usa il file della chiave");
    } else if (esito == Esito::Assente) {
      // A key file made while no bus answered keeps its secrets readable.
      if (auto it = c.chiavi.find(idFile); it != c.chiavi.end()) return it->second;
      if (auto k = LeggiFileChiave(file)) return c.chiavi[idFile] = *k;
      // Without `crea` nothing is stored or marked as failed, so a later call asks the service
      // again.
      if (!crea) return std::nullopt;
      Chiave k{};
      ByteCasuali(k.data(), k.size());
      std::string nuova = OHex::Testo(k.data(), k.size());
      bool ok = SalvaNelServizio(profilo, nuova);
      OPENSSL_cleanse(nuova.data(), nuova.size());
      // Cached and returned only once the service has confirmed it; a key that exists in memory
      // alone would make its secrets unreadable after a restart.
      if (ok) return c.chiavi[id] = k;
      OPENSSL_cleanse(k.data(), k.size());
      VelLog::Errore("segreti: chiave non salvata nel servizio dei segreti; si usa il file della chiave");
    } else {
      VelLog::Info("segreti: servizio dei segreti non raggiungibile; si usa il file della chiave");
    }
    // Reached when the service failed, held an invalid key or did not save the new one. From here
    // on the run skips the service, avoiding a five-second wait at each call.
    c.servizioAssente = true;
  }

  if (auto it = c.chiavi.find(idFile); it != c.chiavi.end()) return it->second;
  if (auto k = LeggiFileChiave(file)) return c.chiavi[idFile] = *k;
  if (!crea) return std::nullopt;
  return c.chiavi[idFile] = CreaFileChiave(file);
}

OProtezioneDati::Deposito OProtezioneDati::DepositoInUso() {
  // Must finish before the lock below is taken, because ChiaveMaestra locks the same non-recursive
  // mutex. It also fills the cache that the next lines inspect.
  if (!ChiaveMaestra(false)) return Deposito::Nessuno;
  Cache& c = C();
  std::lock_guard lk(c.m);
  auto pr = VelPaths::Profilo();
  if (c.chiavi.count("servizio:" + (pr ? pr->string() : std::string()))) return Deposito::Servizio;
  return Deposito::File;
}

std::string OProtezioneDati::ProteggiCon(const Chiave& k, std::string_view dati, std::string_view entropia) {
  // Sized for the whole blob at once: 5 bytes of data give 1 + 12 + 5 + 16 = 34, with the cipher
  // text at offset 13 and the tag at 18.
  std::string out(1 + kLunghezzaNonce + dati.size() + kLunghezzaTag, '\0');
  out[0] = char(kVersione);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + 1);
  // A new random nonce for each call: GCM loses both secrecy and authenticity when one repeats
  // under the same key.
  ByteCasuali(nonce, kLunghezzaNonce);
  auto* ct = nonce + kLunghezzaNonce;
  std::string aad = Aad(entropia);
  Ctx x;
  int n = 0, fin = 0;
  // Order matters: cipher, nonce length, key and nonce, associated data (null output), data,
  // final, tag. The second update overwrites n, so ct + n is the end of the cipher text and not of
  // the associated data.
  bool ok =
      x.p && EVP_EncryptInit_ex(x.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(x.p, EVP_CTRL_GCM_SET_IVLEN, int(kLunghezzaNonce), nullptr) == 1 &&
      EVP_EncryptInit_ex(x.p, nullptr, nullptr, k.data(), nonce) == 1 &&
      EVP_EncryptUpdate(x.p, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size())) == 1 &&
      EVP_EncryptUpdate(x.p, ct, &n, reinterpret_cast<const unsigned char*>(dati.data()), int(dati.size())) == 1 &&
      EVP_EncryptFinal_ex(x.p, ct + n, &fin) == 1 &&
      EVP_CIPHER_CTX_ctrl(x.p, EVP_CTRL_GCM_GET_TAG, int(kLunghezzaTag), ct + dati.size()) == 1;
  if (!ok) throw OPiattaformaException("cifratura non riuscita");
  return out;
}

std::optional<std::string> OProtezioneDati::SproteggiCon(const Chiave& k, std::string_view blob,
                                                         std::string_view entropia) {
  // The shortest valid blob is 29 bytes, which decrypts to an empty string. The check also keeps
  // the nct subtraction below from wrapping around.
  if (blob.size() < 1 + kLunghezzaNonce + kLunghezzaTag || uint8_t(blob[0]) != kVersione) return std::nullopt;
  auto* nonce = reinterpret_cast<const unsigned char*>(blob.data() + 1);
  auto* ct = nonce + kLunghezzaNonce;
  size_t nct = blob.size() - 1 - kLunghezzaNonce - kLunghezzaTag;
  std::string tag(blob.substr(blob.size() - kLunghezzaTag));
  std::string aad = Aad(entropia);
  std::string out(nct, '\0');
  Ctx x;
  int n = 0, fin = 0;
  bool ok =
      x.p && EVP_DecryptInit_ex(x.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(x.p, EVP_CTRL_GCM_SET_IVLEN, int(kLunghezzaNonce), nullptr) == 1 &&
      EVP_DecryptInit_ex(x.p, nullptr, nullptr, k.data(), nonce) == 1 &&
      EVP_DecryptUpdate(x.p, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size())) == 1 &&
      EVP_DecryptUpdate(x.p, reinterpret_cast<unsigned char*>(out.data()), &n, ct, int(nct)) == 1 &&
      EVP_CIPHER_CTX_ctrl(x.p, EVP_CTRL_GCM_SET_TAG, int(kLunghezzaTag), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(x.p, reinterpret_cast<unsigned char*>(out.data()) + n, &fin) == 1;
  if (!ok) {
    // The update writes plain text before the final step has checked the tag, so on failure it is
    // unauthenticated and is wiped, never returned.
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

std::string OProtezioneDati::Proteggi(std::string_view dati, std::string_view entropia) {
  auto k = ChiaveMaestra(true);
  // With `crea` true ChiaveMaestra either returns a key or throws, so the dereference needs no
  // test.
  return ProteggiCon(*k, dati, entropia);
}

std::optional<std::string> OProtezioneDati::Sproteggi(std::string_view blob, std::string_view entropia) {
  auto k = ChiaveMaestra(false);
  if (k) {
    if (auto d = SproteggiCon(*k, blob, entropia)) return d;
  }
  // A secret saved while the Secret Service did not answer lies under the key file's key.
  if (auto kf = LeggiFileChiave(FileChiave()); kf && (!k || *kf != *k)) return SproteggiCon(*kf, blob, entropia);
  return std::nullopt;
}

}  // namespace vel
