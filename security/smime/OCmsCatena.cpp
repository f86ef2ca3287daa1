// The trust of a signer's chain: every error of a build is collected, then the worst kind names
// the problem, so an expired certificate under an unknown root reads as expired.
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "security/smime/OCms.h"
#include "security/smime/OSsl.h"

namespace vel {

namespace {

const std::string kSconosciuta = "certificato di un'autorità non riconosciuta";

int Raccogli(int ok, X509_STORE_CTX* ctx) {
  if (!ok) static_cast<std::vector<int>*>(X509_STORE_CTX_get_app_data(ctx))->push_back(X509_STORE_CTX_get_error(ctx));
  return 1;
}

std::optional<std::string> Descrivi(const std::vector<int>& errori) {
  if (errori.empty()) return std::nullopt;
  auto c = [&](std::initializer_list<int> tipi) {
    return std::any_of(errori.begin(), errori.end(),
                       [&](int e) { return std::find(tipi.begin(), tipi.end(), e) != tipi.end(); });
  };
  if (c({X509_V_ERR_CERT_NOT_YET_VALID, X509_V_ERR_CERT_HAS_EXPIRED, X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD,
         X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD}))
    return "certificato scaduto o non ancora valido";
  if (c({X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
         X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
         X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, X509_V_ERR_CERT_UNTRUSTED}))
    return kSconosciuta;
  if (c({X509_V_ERR_CERT_REVOKED})) return "certificato revocato";
  if (c({X509_V_ERR_INVALID_PURPOSE})) return "certificato non valido per la posta";
  std::string out;
  std::vector<std::string> visti;
  for (int e : errori) {
    std::string d = X509_verify_cert_error_string(e);
    while (!d.empty() && d.back() == ' ') d.pop_back();
    while (!d.empty() && d.front() == ' ') d.erase(d.begin());
    if (d.empty() || std::find(visti.begin(), visti.end(), d) != visti.end()) continue;
    visti.push_back(d);
    out += (out.empty() ? "" : ", ") + d;
  }
  return out;
}

// One build; `parziale` lets the store's certificates anchor the chain wherever they sit.
std::optional<std::string> Catena(X509_STORE* store, const OX509& c, const std::vector<OX509>& intermedi,
                                  int64_t quando, bool parziale) {
  ssl::StoreCtx ctx(X509_STORE_CTX_new());
  STACK_OF(X509)* altri = sk_X509_new_null();
  for (auto& i : intermedi) sk_X509_push(altri, i.Ptr());
  std::vector<int> errori;
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store, c.Ptr(), altri) != 1) {
    sk_X509_free(altri);
    return "catena non verificabile";
  }
  X509_VERIFY_PARAM* p = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_time(p, time_t(quando));
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SMIME_SIGN);
  if (parziale) X509_VERIFY_PARAM_set_flags(p, X509_V_FLAG_PARTIAL_CHAIN);
  X509_STORE_CTX_set_app_data(ctx.get(), &errori);
  X509_STORE_CTX_set_verify_cb(ctx.get(), Raccogli);
  int ok = X509_verify_cert(ctx.get());
  if (ok != 1 && errori.empty()) errori.push_back(X509_STORE_CTX_get_error(ctx.get()));
  sk_X509_free(altri);
  ERR_clear_error();
  return Descrivi(errori);
}

X509_STORE* Sistema() {
  static X509_STORE* s = [] {
    X509_STORE* st = X509_STORE_new();
    X509_STORE_set_default_paths(st);
    return st;
  }();
  return s;
}

}  // namespace

std::optional<std::string> OCms::ControllaCatena(const OX509& c, const std::vector<OX509>& intermedi, int64_t quando,
                                                 const std::vector<OX509>* autorita) {
  auto sistema = Catena(Sistema(), c, intermedi, quando, false);
  if (!sistema || !autorita || autorita->empty()) return sistema;
  ssl::Store proprie(X509_STORE_new());
  for (auto& a : *autorita) X509_STORE_add_cert(proprie.get(), a.Ptr());
  ERR_clear_error();
  auto utente = Catena(proprie.get(), c, intermedi, quando, true);
  if (!utente) return std::nullopt;
  return *utente == kSconosciuta ? sistema : utente;
}

}  // namespace vel
