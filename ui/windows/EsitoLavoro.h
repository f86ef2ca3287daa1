#pragma once
// What a window shows when an engine job has ended: its text (none on success), or for a job that
// threw, the failure's own short message.
#include <exception>
#include <optional>
#include <string>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelTask.h"

namespace vel::ui {

// The failure's own short message ("?" for one that is not a std::exception, "" for none).
inline std::string MessaggioErrore(const std::exception_ptr& e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "?";
  }
}

inline std::optional<std::string> EsitoLavoro(const VelTask<std::optional<std::string>>& t) {
  auto e = t.Errore();
  if (!e) return t.Prendi();
  return formato::Componi(OTranslate::Cultura(), OTranslate::T("OperazioneNonRiuscita", "Operazione non riuscita: {0}"),
                          {MessaggioErrore(e)});
}

}  // namespace vel::ui
