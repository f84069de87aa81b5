// Reaches beside: the engine's dialogs do not stand on the data-aware widgets.
#pragma once

#include "Grid.h"
