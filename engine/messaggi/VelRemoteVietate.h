#pragma once
// Whether an opened message may fetch anything remote at all, whatever the sender's trust or the
// settings.
#include "engine/messaggi/VelMessaggioVista.h"

namespace vel {

// Mail that came encrypted (opened or not) never fetches anything remote: an address fetched from
// it can carry its plaintext out.
inline bool RemoteVietate(const VelMessaggioVista& v) { return v.Sicurezza && v.Sicurezza->Cifrato; }

}  // namespace vel
