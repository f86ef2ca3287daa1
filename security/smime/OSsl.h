#pragma once
// Owners of the platform's cryptographic objects, for the S/MIME and OpenPGP sources only.
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <memory>

namespace vel::ssl {

template <class T, void (*F)(T*)>
struct Libera {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Libera<EVP_PKEY, EVP_PKEY_free>>;
using PCtx = std::unique_ptr<EVP_PKEY_CTX, Libera<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Libera<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Libera<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Libera<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Store = std::unique_ptr<X509_STORE, Libera<X509_STORE, X509_STORE_free>>;
using Bn = std::unique_ptr<BIGNUM, Libera<BIGNUM, BN_clear_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Libera<BN_CTX, BN_CTX_free>>;
using Bld = std::unique_ptr<OSSL_PARAM_BLD, Libera<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Par = std::unique_ptr<OSSL_PARAM, Libera<OSSL_PARAM, OSSL_PARAM_free>>;

}  // namespace vel::ssl
