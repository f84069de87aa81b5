// Reaches up: a store that shows a dialog.
#pragma once

#include "Dialog.h"
