// Two ways: the document reads itself.
#include "Document.h"

#include "Reader.h"
