#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ios>
#include <new>
#include <system_error>
#include <type_traits>

#include "core/OAnnullamento.h"
#include "core/OErrore.h"

using namespace vel;

namespace {

// A handler of failures written as `catch (const std::runtime_error&)` must let a cancellation by.
static_assert(!std::is_base_of_v<std::runtime_error, OperazioneAnnullata>);
static_assert(std::is_base_of_v<std::runtime_error, OErrore>);

struct ErroreDiArea : OErrore {
  ErroreDiArea() : OErrore(OGenereErrore::Accesso, "accesso rifiutato") {}
};

template <typename E, typename... A>
std::function<void()> Lancia(A... a) {
  return [=] { throw E(a...); };
}

TEST(GenereErrore, OgniTipoDiFallimento) {
  struct Caso {
    const char* nome;
    std::function<void()> lancia;
    OGenereErrore atteso;
  };
  const Caso casi[] = {
      {"annullamento", Lancia<OperazioneAnnullata>(), OGenereErrore::Annullato},
      {"errore di area", Lancia<OErrore>(OGenereErrore::Tls, "handshake"), OGenereErrore::Tls},
      {"sottotipo di area", Lancia<ErroreDiArea>(), OGenereErrore::Accesso},
      {"system_error", [] { throw std::system_error(ECONNRESET, std::generic_category(), "lettura"); },
       OGenereErrore::IO},
      {"filesystem_error",
       [] { throw std::filesystem::filesystem_error("x", std::make_error_code(std::errc::no_space_on_device)); },
       OGenereErrore::IO},
      {"ios_base::failure", Lancia<std::ios_base::failure>("flusso"), OGenereErrore::IO},
      {"runtime_error qualsiasi", Lancia<std::runtime_error>("boh"), OGenereErrore::Imprevisto},
      {"logic_error", Lancia<std::logic_error>("non connesso"), OGenereErrore::Imprevisto},
      {"invalid_argument", Lancia<std::invalid_argument>("x"), OGenereErrore::Imprevisto},
      {"bad_alloc", Lancia<std::bad_alloc>(), OGenereErrore::Imprevisto},
      {"valore che non e' un'eccezione", [] { throw 42; }, OGenereErrore::Imprevisto},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    std::exception_ptr p;
    try {
      c.lancia();
    } catch (...) {
      p = std::current_exception();
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(GenereDi(p), c.atteso);
    try {
      std::rethrow_exception(p);
    } catch (const std::exception& e) {
      EXPECT_EQ(GenereDi(e), c.atteso);
    } catch (...) {
    }
  }
  EXPECT_EQ(GenereDi(std::exception_ptr()), OGenereErrore::Imprevisto);
}

TEST(GenereErrore, AnnullamentoNonPresoDaiGestoriDiErrori) {
  bool preso = false;
  try {
    try {
      std::stop_source s;
      s.request_stop();
      LanciaSeAnnullato(s.get_token());
    } catch (const std::runtime_error&) {
      preso = true;
    }
  } catch (const OperazioneAnnullata& e) {
    EXPECT_STREQ(e.what(), "operazione annullata");
  }
  EXPECT_FALSE(preso);
}

TEST(GenereErrore, SoloIGeneriDiReteSonoDiRete) {
  const std::pair<OGenereErrore, bool> casi[] = {
      {OGenereErrore::TempoScaduto, true}, {OGenereErrore::Chiusa, true},      {OGenereErrore::IO, true},
      {OGenereErrore::Tls, true},          {OGenereErrore::Http, true},        {OGenereErrore::Temporaneo, false},
      {OGenereErrore::Protocollo, false},  {OGenereErrore::Accesso, false},    {OGenereErrore::Permanente, false},
      {OGenereErrore::Annullato, false},   {OGenereErrore::Imprevisto, false},
  };
  for (auto [g, rete] : casi) EXPECT_EQ(DiRete(g), rete) << int(g);
}

}  // namespace
