#include "Reader.h"

#include "Document.h"
