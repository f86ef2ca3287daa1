#pragma once
// What every part of the mail engine reads the same way: which failures an account outlives and
// the one sentence shown for them, the media type of a file name, and the folders every account
// keeps in the archive.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "engine/account/VelCertificato.h"

namespace vel {

// The link, server and sign-in failures that a listener, a push, a check or a send outlives.
bool GuastoDiRete(const std::exception_ptr& errore);
// The type name of the failure ("OImapException"), for the log lines.
std::string NomeGuasto(const std::exception_ptr& errore);
// A failure in one sentence for the user. `rifiutato`: the certificate refused for the account's
// host, which a TLS failure names.
std::string Spiega(const std::exception_ptr& errore, const VelAccount& account,
                   const std::optional<VelCertificato>& rifiutato = std::nullopt);
// The media type of an attachment by its name's extension (application/octet-stream if unknown).
std::string TipoMedia(std::string_view nome);
// The local folders every account has (name, special use).
const std::vector<std::pair<std::string, std::string>>& CartelleLocali();
// The name of the local folder for a special use; empty when none has it.
std::string NomeCartellaLocale(std::string_view uso);

}  // namespace vel
