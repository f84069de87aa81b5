// Runs down: the grid shows dialogs.
#pragma once

#include "Dialog.h"
