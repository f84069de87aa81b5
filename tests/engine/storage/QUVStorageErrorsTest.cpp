// The storage layer's error table beside the foundation's: no code twice.
#include "ErrorTableCheck.h"
#include "QUVStorageErrors.h"

TEST(ErrorTables, StorageAndFoundationCodesStandOnce) { CheckJoinedErrorTables(2); }
