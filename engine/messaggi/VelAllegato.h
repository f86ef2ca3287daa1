#pragma once
// One attachment of an opened message as the windows list it (the record lives in core/records:
// the chat messages carry it too); its operations are VelAllegati's.
#include "core/records/VelAllegato.h"
