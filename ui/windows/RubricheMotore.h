#pragma once
// The linked-book calls of the windows, answered by the mail engine.
#include <memory>

#include "ui/windows/CollegaRubricaWindow.h"

namespace vel {
class VelPosta;
}

namespace vel::ui {

std::shared_ptr<CollegaRubricaWindow::Motore> RubricheMotore(std::shared_ptr<VelPosta> posta);

}  // namespace vel::ui
