#pragma once
// The linked-book calls of the windows, answered by the engine's linked books.
#include <memory>

#include "ui/windows/CollegaRubricaWindow.h"

namespace vel {
class VelRubricheCollegate;
}

namespace vel::ui {

std::shared_ptr<CollegaRubricaWindow::Motore> RubricheMotore(std::shared_ptr<VelRubricheCollegate> rubriche);

}  // namespace vel::ui
