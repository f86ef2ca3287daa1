/*
 * Builds the default labels, each with a key and a colour but a null name, which the JSON writer
 * stores as null.
 */
#include "core/records/VelRegola.h"

namespace vel {

std::vector<VelEtichetta> VelEtichette::Predefinite() {
  return {VelEtichetta{"$label1", std::nullopt, "#E5484D"}, VelEtichetta{"urgente", std::nullopt, "#C2255C"},
          VelEtichetta{"$label2", std::nullopt, "#F08C00"}, VelEtichetta{"$label3", std::nullopt, "#2F9E44"},
          VelEtichetta{"$label4", std::nullopt, "#4C6EF5"}, VelEtichetta{"$label5", std::nullopt, "#9C36B5"}};
}

}  // namespace vel
