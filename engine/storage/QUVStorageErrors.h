// The native errors of the engine's storage layer: name, code, kind and
// message text of each (see QUVErrors.h for the form). Codes are five digits
// in bands 10xxx, 20xxx and 30xxx and never change: stored files and callers
// know them.
#pragma once

#include "QUVFoundationErrors.h"

// Texts that the storage layer's helpers build for the codes their callers
// hand them; the rows of those codes name the constant.
// The database file's checked transfers and positioning:
inline constexpr const char* QUVFileReadMessage =
    "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s";
// Takes seven arguments in this order: file name, requested position, byte count, the file's own
// position, file size, system error code and its text. The rows for page parts (10475), page
// change counters (20198), the object id (30404, 30406) and the lock block (30444) share it, so a
// change to the placeholders must suit what is passed for every one of them. The commit journal's
// write row 30483 has its own shorter text, without the file's own position and size.
inline constexpr const char* QUVFileWriteMessage =
    "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s";
// The order differs from the read and write texts: the wanted position comes first and the file
// name second, followed by the current position and the file size. It has no place for a system
// error code or its text. Only row 30372 uses it.
inline constexpr const char* QUVFileSeekMessage =
    "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d";
// The page manager's checks of its file and of the pages it reads:
inline constexpr const char* QUVFileNotOpenedMessage = "Error - database file is not opened.";
// Both arguments are page type names, the type found first and the wanted one second; swapping
// them would still format but reverse the meaning. It serves the free space manager's rows 30423,
// 30424, 30428, 30430 and 30432. The similar checks at 20153 and 20155 have texts of their own
// that print the types as numbers, and 20153 puts the expected type first.
inline constexpr const char* QUVPageTypeMessage = "Wrong page type. Found '%s', but wanted: '%s'";
// Has no placeholder, so the message does not tell which page was meant, and the code alone tells
// the cases apart: 10392 and 10393 for reading and writing in the memory page manager, 10396 and
// 10397 for the same in the temporary one, and 20037 for allocation in the memory one. All five
// rows are of kind Misuse.
inline constexpr const char* QUVPageNotAllocatedMessage = "Not released page is allocated";
// A page chain of an internal file that does not end where it should:
inline constexpr const char* QUVDamagedChainMessage =
    "Internal file is damaged. Invalid page chain. StartPageNo=%d. PageNo=%d";
// A record index whose root is missing:
inline constexpr const char* QUVInvalidPageNumberMessage = "Invalid page number";
// Fields named by a constraint that the table lacks:
inline constexpr const char* QUVFieldNameNotFoundMessage = "Field '%s' not found";
// The counterpart of the text above for places that know a field by its id: the argument is a
// number, where the other takes a string, so the two cannot be exchanged without changing the
// argument. The constraint check rows 30024, 30028 and 30329 and the field manager rows 30402 and
// 30403 share it. For the same id their messages are identical, so only the code shows which check
// failed.
inline constexpr const char* QUVFieldIdNotFoundMessage = "Field #%d not found";
// Stored definitions, and stored table data, that do not hold what they claim:
inline constexpr const char* QUVDamagedMetadataMessage = "Table metadata is damaged: %s";
// The string argument describes what was found wrong. Row 20390 uses it, with kind Damaged.
// Damaged metadata has the separate text above, used by row 30417, and damage to the database file
// as a whole is row 20391, whose text is written in the row itself.
inline constexpr const char* QUVDiskTableDamagedMessage = "Table storage is damaged: %s";

// clang-format off
#define QUV_STORAGE_ERRORS(X) \
    X(RecordManagerRecordGetFieldValueInvalidField, 10000, Damaged, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(RecordManagerRecordGetFieldValueGettingField, 10002, Misuse, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d") \
    X(RecordManagerRecordGetFieldValueNoRecord, 10003, Misuse, QUVNilPointerMessage) \
    X(RecordManagerRecordSetFieldValueInvalidField, 10004, Damaged, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(CursorGetFieldValueInvalidField, 10005, Damaged, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(CursorSetFieldValueInvalidField, 10006, Damaged, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(MemoryTableDataGetRecordCountNoRecordManager, 10009, Misuse, QUVNilPointerMessage) \
    X(MemoryTableDataInsertRecordNoRecordManager, 10010, Misuse, QUVNilPointerMessage) \
    X(MemoryRecordManagerTQUVMemoryRecordManagerInvalidRecord, 10011, Damaged, "Invalid record size = %d") \
    X(MemoryTableDataDeleteRecordNoRecordManager, 10013, Misuse, QUVNilPointerMessage) \
    X(MemoryTableDataUpdateRecordNoRecordManager, 10014, Misuse, QUVNilPointerMessage) \
    X(TableDataReadRecordNoRecordManager, 10015, Misuse, QUVNilPointerMessage) \
    X(TableDataReadRecordNoIndexManager, 10016, Misuse, QUVNilPointerMessage) \
    X(MemoryTableDataUpdateRecordNoCurrentRecord, 10017, Misuse, QUVNilPointerMessage) \
    X(MemoryTableDataInsertRecordNoCurrentRecord, 10018, Misuse, QUVNilPointerMessage) \
    X(MemoryRecordManagerGetRecordRetreivingRecord, 10019, Damaged, "Error retreiving record") \
    X(MemoryTableDataCreateTableCreatingTable, 10025, Misuse, "Error creating table - no fields were specified") \
    X(MemoryTableDataGetPhysicalRecNoNoRecordManager, 10033, Misuse, QUVNilPointerMessage) \
    X(MemoryTableDataSetPhysicalRecNoNoRecordManager, 10074, Misuse, QUVNilPointerMessage) \
    X(MemoryBlobValuesOpenNoFind, 10112, Misuse, QUVNilPointerMessage) \
    X(LocalBLOBStreamWriteCannotWrite, 10115, Misuse, "Cannot write to read only stream") \
    X(LocalBLOBStreamSetSizeCannotWrite, 10116, Misuse, "Cannot write to read only stream") \
    X(MemoryBlobValuesSetFromStreamCannotRead, 10117, Damaged, QUVStreamReadMessage) \
    X(MemoryTableDataReleaseBlobNoFind, 10118, Misuse, QUVNilPointerMessage) \
    X(RecordManagerCompareMemoryNoA, 10122, Misuse, QUVNilPointerMessage) \
    X(RecordManagerCompareMemoryNoB, 10123, Misuse, QUVNilPointerMessage) \
    X(TemporaryRecordManagerTQUVTemporaryRecordManagerInvalidRecord, 10124, Damaged, "Invalid record size = %d") \
    X(TemporaryRecordManagerFlushWriteBufferWritingStream, 10125, IO, "Error writing to stream") \
    X(TemporaryRecordManagerFlushWriteBufferInvalidRecord, 10126, Limit, "Invalid record count = %d. Limit is %d") \
    X(TemporaryRecordManagerReadRecordRetreivingRecord, 10127, Damaged, "Error retreiving record") \
    X(TemporaryRecordManagerFlushWriteBufferCannotSet, 10128, Misuse, QUVStreamSeekMessage) \
    X(TemporaryRecordManagerReadRecordCannotSet, 10129, Misuse, QUVStreamSeekMessage) \
    X(TemporaryRecordManagerReadRecordCannotRead, 10130, Damaged, QUVStreamReadMessage) \
    X(TableDataGetRecordBufferSizeCreatingTable, 10131, Misuse, "Error creating table - no fields were specified") \
    X(TemporaryTableDataCreateTableCreatingTable, 10132, Misuse, "Error creating table - no fields were specified") \
    X(TemporaryTableDataGetRecordCountNoRecordManager, 10133, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataInsertRecordNoRecordManager, 10134, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataInsertRecordNoCurrentRecord, 10135, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataSetPhysicalRecNoNoRecordManager, 10136, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataGetPhysicalRecNoNoRecordManager, 10137, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataOpenBlobStreamNoBlobStreamBlobs, 10140, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataOpenBlobStreamBlobHeaderDataSeek, 10141, Damaged, QUVStreamSeekMessage) \
    X(TemporaryTableDataOpenBlobStreamBlobHeaderDataRead, 10142, Damaged, QUVStreamReadMessage) \
    X(TemporaryTableDataSetBlobFromStreamNoBlobStream, 10144, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataSetBlobFromStreamAppendBlobPositionWrite, 10145, IO, QUVStreamWriteMessage) \
    X(TableDataRenameTableCannotRename, 10150, Misuse, "Cannot rename table '%s'. Table is open by another dataset") \
    X(MetaObjectDefsSaveToStreamWriteCount, 10158, IO, QUVStreamWriteMessage) \
    X(MetaObjectDefsLoadItemsReadCountCount, 10159, Damaged, QUVStreamReadMessage) \
    X(MetaObjectDefSaveToStreamWriteNameNameLength, 10164, IO, QUVStreamWriteMessage) \
    X(MetaObjectDefSaveToStreamWriteNameNameChars, 10165, IO, QUVStreamWriteMessage) \
    X(MetaObjectDefLoadFromStreamReadNameNameLength, 10166, Damaged, QUVStreamReadMessage) \
    X(MetaObjectDefLoadFromStreamReadNameNameChars, 10167, Damaged, QUVStreamReadMessage) \
    X(MetaObjectDefSaveToStreamWriteObjectId, 10168, IO, QUVStreamWriteMessage) \
    X(MetaObjectDefLoadFromStreamReadObjectId, 10169, Damaged, QUVStreamReadMessage) \
    X(FieldDefSaveToStreamWriteBaseType, 10170, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteAdvancedType, 10171, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteSize, 10172, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteBlobCompressionAlgorithm, 10175, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteBlobCompressionMode, 10176, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteBlobBlockSize, 10177, IO, QUVStreamWriteMessage) \
    X(FieldDefLoadFromStreamReadBaseType, 10187, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadAdvancedType, 10188, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadSize, 10189, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadBlobCompressionAlgorithm, 10192, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadBlobCompressionMode, 10193, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadBlobBlockSize, 10194, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefsSaveToStreamWriteConstraintType, 10219, IO, QUVStreamWriteMessage) \
    X(ConstraintDefsLoadFromStreamReadType, 10220, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckWriteReservedNameLength, 10221, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckWriteReservedNameChars, 10222, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckWriteTableNameLength, 10223, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckWriteTableNameChars, 10224, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckWriteTargetNameLength, 10225, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckWriteTargetNameChars, 10226, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckWriteReservedId, 10227, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckWriteTableId, 10228, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckWriteTargetId, 10229, IO, QUVStreamWriteMessage) \
    X(ConstraintDefCheckReadReservedId, 10230, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckReadTableId, 10231, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckReadTargetId, 10232, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckReadReservedNameLength, 10233, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckReadReservedNameChars, 10234, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckReadTableNameLength, 10235, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckReadTableNameChars, 10236, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckReadTargetNameLength, 10237, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefCheckReadTargetNameChars, 10238, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullWriteReservedId, 10240, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullWriteTableId, 10241, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullWriteTargetId, 10242, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullWriteReservedNameLength, 10243, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullWriteReservedNameChars, 10244, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullWriteTableNameLength, 10245, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullWriteTableNameChars, 10246, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullWriteTargetNameLength, 10247, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullWriteTargetNameChars, 10248, IO, QUVStreamWriteMessage) \
    X(ConstraintDefNotNullReadReservedId, 10249, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullReadTableId, 10250, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullReadTargetId, 10251, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullReadReservedNameLength, 10252, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullReadReservedNameChars, 10253, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullReadTableNameLength, 10254, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullReadTableNameChars, 10255, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullReadTargetNameLength, 10256, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefNotNullReadTargetNameChars, 10257, Damaged, QUVStreamReadMessage) \
    X(TableDataLocateRecordNoExpression, 10272, Misuse, QUVNilPointerMessage) \
    X(IndexDefsFindSuitableIndexDifferentListsLengthL1L2, 10276, Misuse, "Error - different lists length. L1 = %d, L2 = %d") \
    X(IndexDefsFindSuitableIndexDifferentListsLengthL1L2Second, 10277, Misuse, "Error - different lists length. L1 = %d, L2 = %d") \
    X(IndexDefSetColumnsFromListsDifferentListsLengthL1L2, 10278, Misuse, "Error - different lists length. L1 = %d, L2 = %d") \
    X(IndexDefSetColumnsFromListsDifferentListsLengthL1L2Second, 10279, Misuse, "Error - different lists length. L1 = %d, L2 = %d") \
    X(CursorGetFieldAsVariantInvalidFieldFieldVisible, 10317, Damaged, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(CursorSetProjectionDifferentLists, 10321, Misuse, "Error - different lists length. L1 = %d, L2 = %d") \
    X(CursorSetProjectionNoFields, 10322, Misuse, "No fields were specified while setting projection") \
    X(CursorSetProjectionCannotFind, 10323, Misuse, "Cannot find field %s") \
    X(TableDataGetIndexForFieldsCannotFind, 10324, Misuse, "Cannot find index by ID = %d") \
    X(IndexDefsSaveToStreamWriteStored, 10343, IO, QUVStreamWriteMessage) \
    X(IndexDefSaveToStreamWriteIndexKind, 10344, IO, QUVStreamWriteMessage) \
    X(IndexDefSaveToStreamWriteUnique, 10345, IO, QUVStreamWriteMessage) \
    X(IndexDefSaveToStreamWritePrimary, 10346, IO, QUVStreamWriteMessage) \
    X(IndexDefSaveToStreamWriteGetColumnCount, 10347, IO, QUVStreamWriteMessage) \
    X(IndexDefSaveToStreamWriteRootPageNo, 10348, IO, QUVStreamWriteMessage) \
    X(IndexDefLoadFromStreamReadIndexKind, 10349, Damaged, QUVStreamReadMessage) \
    X(IndexDefLoadFromStreamReadUnique, 10350, Damaged, QUVStreamReadMessage) \
    X(IndexDefLoadFromStreamReadPrimary, 10351, Damaged, QUVStreamReadMessage) \
    X(IndexDefLoadFromStreamReadCountCount, 10352, Damaged, QUVStreamReadMessage) \
    X(IndexDefLoadFromStreamReadRootPageNo, 10353, Damaged, QUVStreamReadMessage) \
    X(IndexDefSaveToStreamWriteNameFieldNameLength, 10354, IO, QUVStreamWriteMessage) \
    X(IndexDefSaveToStreamWriteNameFieldNameChars, 10355, IO, QUVStreamWriteMessage) \
    X(IndexDefSaveToStreamWriteDescending, 10356, IO, QUVStreamWriteMessage) \
    X(IndexDefSaveToStreamWriteCaseInsensitive, 10357, IO, QUVStreamWriteMessage) \
    X(IndexDefLoadFromStreamReadNameFieldNameLength, 10358, Damaged, QUVStreamReadMessage) \
    X(IndexDefLoadFromStreamReadNameFieldNameChars, 10359, Damaged, QUVStreamReadMessage) \
    X(IndexDefLoadFromStreamReadDescending, 10360, Damaged, QUVStreamReadMessage) \
    X(IndexDefLoadFromStreamReadCaseInsensitive, 10361, Damaged, QUVStreamReadMessage) \
    X(MemoryPageManagerSaveToStreamWritePageCapacity, 10362, IO, QUVStreamWriteMessage) \
    X(MemoryPageManagerSaveToStreamWriteMaxPageNo, 10363, IO, QUVStreamWriteMessage) \
    X(MemoryPageManagerSaveToStreamWritePageGrowthStep, 10364, IO, QUVStreamWriteMessage) \
    X(MemoryPageManagerSaveToStreamWritePageSize, 10365, IO, QUVStreamWriteMessage) \
    X(MemoryPageManagerSaveToStreamWriteHeaderSize, 10366, IO, QUVStreamWriteMessage) \
    X(MemoryPageManagerSaveToStreamWritePageCount, 10367, IO, QUVStreamWriteMessage) \
    X(MemoryPageManagerSaveToStreamWritePageBuffersSize_t, 10368, IO, QUVStreamWriteMessage) \
    X(MemoryPageManagerLoadFromStreamReadCapacity, 10369, Damaged, QUVStreamReadMessage) \
    X(MemoryPageManagerLoadFromStreamReadMaxPageNo, 10370, Damaged, QUVStreamReadMessage) \
    X(MemoryPageManagerLoadFromStreamReadGrowthStep, 10371, Damaged, QUVStreamReadMessage) \
    X(MemoryPageManagerLoadFromStreamReadPageSize, 10372, Damaged, QUVStreamReadMessage) \
    X(MemoryPageManagerLoadFromStreamReadHeaderSize, 10373, Damaged, QUVStreamReadMessage) \
    X(MemoryPageManagerLoadFromStreamReadPageCount, 10374, Damaged, QUVStreamReadMessage) \
    X(MemoryPageManagerLoadFromStreamReadBuffersBack, 10375, Damaged, QUVStreamReadMessage) \
    X(TableDataReadRecordNoBuffer, 10380, Misuse, QUVNilPointerMessage) \
    X(TableDataExecuteScanInvalidCondition, 10382, Damaged, "Invalid condition number = %d, count = %d") \
    X(BTreeRecordIndexComparePathsNoA, 10384, Misuse, QUVNilPointerMessage) \
    X(BTreeRecordIndexComparePathsNoB, 10385, Misuse, QUVNilPointerMessage) \
    X(TableScanNoPathForwardRecord, 10386, Damaged, "Cannot find record position in index %d, RecordID = %d %d") \
    X(TableScanNoForwardRecord, 10387, Damaged, "Cannot find record position in index %d, RecordID = %d %d") \
    X(ScanSearchConditionArrayAddInvalidScan, 10388, Damaged, "Invalid scan condition - indexID = %d, count = %d") \
    X(IndexDefsFindSuitableIndexNoNames, 10389, Misuse, QUVNilPointerMessage) \
    X(IndexDefsFindSuitableIndexNoOrders, 10390, Misuse, QUVNilPointerMessage) \
    X(IndexDefsFindSuitableIndexNoCases, 10391, Misuse, QUVNilPointerMessage) \
    X(MemoryPageManagerReadPagePageNotAllocatedPageNo, 10392, Misuse, QUVPageNotAllocatedMessage) \
    X(MemoryPageManagerWritePagePageNotAllocatedPageNo, 10393, Misuse, QUVPageNotAllocatedMessage) \
    X(TemporaryPageManagerReadPagePageNotAllocatedPageNo, 10396, Misuse, QUVPageNotAllocatedMessage) \
    X(TemporaryPageManagerWritePagePageNotAllocatedPageNo, 10397, Misuse, QUVPageNotAllocatedMessage) \
    X(ScanSearchConditionArrayDeleteInvalidItem, 10413, Damaged, "Invalid item number - ItemNo = %d, ItemCount = %d") \
    X(TableScanNoPathBackwardRecord, 10414, Damaged, "Cannot find record position in index %d, RecordID = %d %d") \
    X(TableScanNoBackwardRecord, 10415, Damaged, "Cannot find record position in index %d, RecordID = %d %d") \
    X(MemoryBlobValuesOpenStreamBlock, 10420, Misuse, "Stream block size = 0 is not allowed") \
    X(BaseFieldManagerHasBlobFieldsBLOBBlock, 10421, Misuse, "BLOB block size should be > 0 for field %s") \
    X(TemporaryTableDataSetBlobFromStreamAppendBlobPositionSeek, 10422, IO, QUVStreamSeekMessage) \
    X(MetaObjectDefsAssignDuplicateField, 10424, Constraint, "Duplicate field name %s") \
    X(RecordBitmapTQUVRecordBitmapNoTableData, 10425, Misuse, QUVNilPointerMessage) \
    X(TableDataOtherIndexScanCannotFindRecordPositionIndexRecordIDSecond, 10432, Misuse, "Cannot find record position in index %d, RecordID = %d %d") \
    X(InvalidPageStore, 10440, Damaged, "Invalid page store. Capacity = %d, Page size = %d, Page count = %d") \
    X(DiskPageManagerAllocatePageNoDatabaseFile, 10459, Misuse, QUVFileNotOpenedMessage) \
    X(DiskPageManagerWriteHeaderNotOpen, 10460, Misuse, QUVFileNotOpenedMessage) \
    X(DiskPageManagerCreateDatabaseFileDatabaseFile, 10461, Misuse, "Error - database file %s is in use.") \
    X(DiskPageManagerOpenDatabaseFileDatabaseFile, 10462, IO, "Error - database file %s is in use.") \
    X(DiskPageManagerReadHeaderReadFileSignaturePositionTQUVDatabaseFileHeader, 10464, IO, QUVFileReadMessage) \
    X(DiskPageManagerWritePageEncryptPage, 10469, IO, "Encrypt page error. PageNo: %d") \
    X(DiskPageManagerOpenDatabaseFileInvalidFile, 10470, Damaged, "Invalid file format. Found signature: '%s', expected: '%s'") \
    X(DiskPageManagerPagePositionInvalidPageNo, 10471, Damaged, "Invalid PageNo = %d") \
    X(DiskPageManagerReadPagePartReadFilePagePositionPageNo, 10474, IO, QUVFileReadMessage) \
    X(DiskPageManagerWritePagePartWriteFilePagePositionPageNo, 10475, IO, QUVFileWriteMessage) \
    X(DiskPageManagerReadPagePartInvalidPage, 10476, Damaged, "Error - invalid page offset = %d, page size = %d") \
    X(DiskPageManagerWritePagePartInvalidPage, 10477, Damaged, "Error - invalid page offset = %d, page size = %d") \
    X(TableLocksFileGetFirstPageNoFileFirstPage, 10483, Misuse, QUVNilPointerMessage) \
    X(TableLocksFileSetTableLockByteNoFileFile, 10489, Misuse, QUVNilPointerMessage) \
    X(TableLocksFileOtherSessionHoldsNoFileFile, 10490, Misuse, QUVNilPointerMessage) \
    X(TableLocksFileSetRecordLockNoFileFile, 10491, Misuse, QUVNilPointerMessage) \
    X(TableLocksFileClearRecordLockNoFileFile, 10492, Misuse, QUVNilPointerMessage) \
    X(TableLocksFileIsRecordLockedByOtherNoFileFile, 10493, Misuse, QUVNilPointerMessage) \
    X(TableLocksFileClearTableLockByteNoFileFile, 10494, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataSetBlobDataNoBlobStream, 10506, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataSetBlobDataAppendBlobPositionSeek, 10507, IO, QUVStreamSeekMessage) \
    X(TemporaryTableDataSetBlobDataAppendBlobPositionWrite, 10508, IO, QUVStreamWriteMessage) \
    X(TemporaryTableDataGetBlobDataNoBlobStreamBlobs, 10509, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataGetBlobDataBlobHeaderFoundRead, 10510, Damaged, QUVStreamReadMessage) \
    X(MemoryTableDataGetBlobDataNoFind, 10511, Misuse, QUVNilPointerMessage) \
    X(DiskTableDataRepairRecordPageIndexCannotRepair, 10512, Misuse, "Cannot repair table pages index for larg records table. Table name: \"%s\"") \
    X(EngineServicesGetEngineServicesDatabaseEngine, 20007, Misuse, "Database Engine is not initialized") \
    X(TableDataDeleteTableCannotDelete, 20017, Misuse, "Cannot delete table '%s'. Table is open by another dataset") \
    X(BaseIndexManagerGetIndexIndexFound, 20018, Misuse, "Index not found") \
    X(BTreePageInsertChildEntryInternalIndex, 20020, Damaged, "Internal index error") \
    X(BTreePageRemoveChildEntryInternalIndex, 20024, Damaged, "Internal index error") \
    X(BTreePageControllerRemoveAtIndexPage, 20025, Damaged, "Index error: page is empty") \
    X(BTreeRecordIndexDeleteEntryIndexCannot, 20027, Damaged, "Index error: cannot delete entry. Entry not found") \
    X(BTreeLeafKeysOutOfOrder, 20028, Damaged, "Index integrity violated. PageNo=%d EntryNo=%d") \
    X(BTreeNodeKeysOutOfOrder, 20029, Damaged, "Index integrity violated. PageNo=%d EntryNo=%d") \
    X(BTreeNodeKeyAboveChild, 20030, Damaged, "Index integrity violated. PageNo=%d EntryNo=%d") \
    X(BTreeNodeKeyBelowChild, 20031, Damaged, "Index integrity violated. PageNo=%d EntryNo=%d") \
    X(BTreeCircularPath, 20032, Damaged, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d") \
    X(BTreeChildPriorLink, 20033, Damaged, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d") \
    X(BTreeChildNextLink, 20034, Damaged, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d") \
    X(MemoryPageManagerAllocatePageNoReleasedPage, 20037, Misuse, QUVPageNotAllocatedMessage) \
    X(PageExpandBufferInvalidPageBuffer, 20038, Damaged, "Invalid page buffer. Buffer is Nil") \
    X(PageExpandBufferInvalidPageModification, 20039, Damaged, "Invalid page modification") \
    X(RecordKeyRefBuildFromIndexDefCannotFind, 20043, Misuse, "Cannot find index field '%s'") \
    X(RecordKeyRefBuildFromIndexDefNoFieldManager, 20044, Misuse, "Pointer is nil") \
    X(KeyPathCompareInvalidIndexKeyPath, 20051, Damaged, "Invalid index key path") \
    X(KeyPathCompareInvalidIndexKeyPathSecond, 20052, Damaged, "Invalid index key path") \
    X(BTreeRecordIndexGetRecordInvalidGet, 20053, Damaged, "Invalid get record mode for index: grmCurrent") \
    X(TableDataEstimateConditionCostNoIndexManagerIndex, 20058, Misuse, QUVNilPointerMessage) \
    X(PageManagerAddNewPageInvalidPage, 20064, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexGetRecordIdAtIndexInvalid, 20068, Damaged, "Index error: invalid position") \
    X(BTreeRecordIndexPathNextPathStepPagesKey, 20069, Damaged, "Index error: invalid position") \
    X(BTreeRecordIndexPathNextPathStepPagesKeySecond, 20070, Damaged, "Index error: invalid page number") \
    X(BTreeRecordIndexPathPriorPathStepPagesKey, 20071, Damaged, "Index error: invalid page number") \
    X(BTreeRecordIndexGetRecordIdByRecNoCannotRetreive, 20074, Damaged, "Cannot retreive record from empty index") \
    X(BTreeRecordIndexGetRecordIdByRecNoCannotSet, 20075, Misuse, "Cannot set RecNo greater than RecordCount") \
    X(BTreeRecordIndexScanNextNoScan, 20077, Misuse, "Pointer is nil") \
    X(BTreeRecordIndexScanNextIndexInvalid, 20078, Damaged, "Index error: invalid params") \
    X(PageManagerCommitSessionPagesInvalidDirty, 20085, Damaged, "Invalid dirty page") \
    X(PageManagerCheckSessionPagesReleasedCannotWrite, 20086, Misuse, "Cannot write used page") \
    X(PageManagerDiscardSessionPagesInvalidIndex, 20087, Damaged, "Invalid index page") \
    X(PageManagerDiscardSessionPagesCannotRemove, 20088, Misuse, "Cannot remove used page") \
    X(PageManagerGetPagePageUsed, 20090, Misuse, "Page is used by other session") \
    X(ActiveSessionsFileConnectSessionCannotUnlockSessionsTQUVInternalDBDirectAccessFileFor, 20093, Locked, "Cannot unlock sessions file") \
    X(ActiveSessionsFileConnectSessionCannotConnect, 20094, Limit, "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode") \
    X(ActiveSessionsFileDisconnectSessionCannotDisconnect, 20095, Misuse, "Cannot disconnect session") \
    X(ActiveSessionsFileDisconnectSessionCannotUnlockSessionsTQUVInternalDBDirectAccessFileIf, 20096, Locked, "Cannot unlock sessions file") \
    X(PageManagerBeforeDestructionCannotFree, 20097, Misuse, "Cannot free not commited pages") \
    X(BTreePageIndexPathNextPathStepPageManagerKeyRef, 20099, Damaged, "Index error: invalid position") \
    X(BTreePageIndexPathNextPathStepPageManagerKeyRefSecond, 20100, Damaged, "Index error: invalid page number") \
    X(BTreePageIndexPathPriorPathStepPageManagerKeyRef, 20101, Damaged, "Index error: invalid position") \
    X(BTreePageIndexPathPriorPathStepPageManagerKeyRefSecond, 20102, Damaged, "Index error: invalid page number") \
    X(BTreePageIndexGetPageNoAtEntryPageLeaf, 20103, Damaged, "Index error: invalid position") \
    X(BTreeRecordPageIndexGetNextPageNoInvalidPage, 20104, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordPageIndexGetPriorPageNoInvalidPage, 20105, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreePageIndexAddToCounterCannotAdd, 20106, Misuse, "Cannot add data item to page. Page is full") \
    X(BTreePageIndexGetCounterAtEntryPageLeaf, 20107, Damaged, "Index error: invalid position") \
    X(BTreePageIndexSetCounterAtEntryPageLeaf, 20108, Damaged, "Index error: invalid position") \
    X(BTreePageIndexSubtractFromCounterInvalidPageNumber, 20110, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreePageIndexSubtractFromCounterInvalidPageNumberSecond, 20111, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreePageIndexSubtractFromCounterIndexPage, 20112, Damaged, "Index error: page is empty") \
    X(BTreeRecordPageIndexLocateRecNoCannotSet, 20113, Misuse, "Cannot set RecNo greater than RecordCount") \
    X(BTreeRecordPageIndexGetPageFirstRecNoInvalidPage, 20114, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreePageIndexPathFirstIndexInvalid, 20115, Damaged, "Index error: invalid page number") \
    X(BTreePageIndexPathLastIndexInvalid, 20116, Damaged, "Index error: invalid page number") \
    X(BTreePageIndexFindPageIndexInvalid, 20117, Damaged, "Index error: invalid page number") \
    X(BTreePageIndexAddToCounterIndexInvalid, 20118, Damaged, "Index error: invalid page number") \
    X(BTreeRecordIndexDropIndexNoRoot, 20119, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexEmptyIndexNoRoot, 20120, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexPathFirstNoRoot, 20121, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexPathLastNoRoot, 20122, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexGetRecordNoRoot, 20123, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexFindRecordPathNoRoot, 20124, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexEstimateRangeCountNoRoot, 20125, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexIsKeyAbsentNoRoot, 20126, Damaged, QUVInvalidPageNumberMessage) \
    X(BTreeRecordIndexInsertEntryNoRoot, 20127, Damaged, QUVInvalidPageNumberMessage) \
    X(DiskTableDataCreateTableCreatingTable, 20128, Misuse, "Error creating table - no fields were specified") \
    X(DiskDatabaseDataNewObjectIdNoDiskPages_, 20129, Misuse, QUVNilPointerMessage) \
    X(DiskDatabaseDataDeleteTableEntryNoTableListList, 20130, Misuse, QUVNilPointerMessage) \
    X(DiskDatabaseDataRenameTableEntryNoTableListList, 20131, Misuse, QUVNilPointerMessage) \
    X(DiskTableDataInsertRecordNoRecordManager, 20135, Misuse, QUVNilPointerMessage) \
    X(DiskTableDataInsertRecordNoCurrentRecord, 20136, Misuse, QUVNilPointerMessage) \
    X(DiskTableDataDeleteRecordNoRecordManager, 20137, Misuse, QUVNilPointerMessage) \
    X(DiskTableDataUpdateRecordNoRecordManager, 20138, Misuse, QUVNilPointerMessage) \
    X(DiskTableDataUpdateRecordNoCurrentRecord, 20139, Misuse, QUVNilPointerMessage) \
    X(SmallRecordPageTQUVSmallRecordPageInvalidNumber, 20140, Damaged, "Invalid number of records on page") \
    X(SmallRecordPageAddRecordCannotAdd, 20141, Misuse, "Cannot add record to page. Page is full") \
    X(DiskTableDataGetStoredRecordSizeCreatingTable, 20142, Misuse, "Error creating table - no fields were specified") \
    X(SmallRecordPageGetFirstRecordRecordFound, 20143, Misuse, "Record not found. PageNo=%d, PageRecordCount=%d") \
    X(SmallRecordPageGetLastRecordRecordFound, 20144, Misuse, "Record not found") \
    X(SmallRecordPageGetRecordByNumberRecordFound, 20146, Misuse, "Record not found") \
    X(DiskTableDataOpenBlobStreamStreamBlock, 20149, Misuse, "Stream block size = 0 is not allowed") \
    X(DiskBlobManagerCheckCacheReleasedBlobCache, 20150, Misuse, "Blob cache not released") \
    X(PageManagerCheckSessionPagesReleasedSomeSession, 20152, Misuse, "Some session pages are not released") \
    X(PageManagerGetPageInvalidPage, 20153, Damaged, "Invalid page type. Possibly data is corrupted. Expected type %d, but found %d") \
    X(InternalDBDirectAccessFileDeleteFileDamagedChainFirstPage, 20154, Damaged, QUVDamagedChainMessage) \
    X(InternalDBDirectAccessFileReadPageHeaderInvalidPageType, 20155, Damaged, "Invalid PageType found: %d but wanted: %d") \
    X(InternalDBDirectAccessFileRequireOpenCannotPerform, 20156, Misuse, "Cannot perform this operation (%s) on closed internal file") \
    X(InternalDBDirectAccessFileCreateFileCannotCreate, 20157, Misuse, "Cannot create Internal file. File already exists. StartPageNo=%d") \
    X(InternalDBDirectAccessFileDirectWriteBufferCannotWrite, 20158, IO, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d") \
    X(InternalDBDirectAccessFileSeekSeekPosition, 20159, IO, "Seek position bigger then file size. FileSize=%d. Position=%d") \
    X(BaseFieldManagerGetNextAutoincValueAutoincMax, 20160, Limit, "Autoinc max value exceeded for field '%s'") \
    X(DiskBlobManagerOpenBlobForReadWriteRaw, 20161, IO, QUVStreamWriteMessage) \
    X(DiskBlobManagerOpenBlobForReadCannotRead, 20162, IO, "Cannot read BLOB field value") \
    X(DiskTableDataSaveMostUpdatedInfoInvalidTable, 20164, Damaged, "Invalid table header data") \
    X(SortedPageListDeleteTSortedPageListDeleteNo, 20165, Misuse, "TSortedPageList.Delete - no elements in array!") \
    X(SortedPageListDeleteTSortedPageListDeleteElement, 20166, Misuse, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d") \
    X(SortedPageListTouchPageFound, 20167, Misuse, "Page not found") \
    X(IndexDefLoadFromStreamReadMaxIndexedSize, 20168, Damaged, QUVStreamReadMessage) \
    X(IndexDefSaveToStreamWriteMaxIndexedSize, 20169, IO, QUVStreamWriteMessage) \
    X(RecordKeyRefReadRecordFullKeyCannotRetreive, 20170, Damaged, "Cannot retreive record for index") \
    X(SmallBlobPageRemoveBlobCannotFind, 20171, Misuse, "Cannot find blob field") \
    X(SmallBlobPageNewBlobIdInvalidBlob, 20172, Damaged, "Invalid blob field ID") \
    X(DiskRecordManagerInitCannotCreate, 20174, Limit, "Cannot create table. Record is too large to fit in current database page. Please increase page size of database file or decrease record size") \
    X(DiskTableDataSaveMostUpdatedInfoNoMostUpdatedFile, 20176, Misuse, "Pointer is nil") \
    X(DiskTablePagesCacheManagerSessionInfoInvalidSession, 20186, Damaged, "Invalid Session ID") \
    X(InternalDBTransactedAccessFileWriteFileTableFile, 20187, Misuse, "Table file compression error") \
    X(InternalDBTransactedAccessFileReadFileTableFile, 20189, Damaged, "Table file decompression error. Probably table is corrupted") \
    X(CursorGetFieldAsVariantInvalidFieldFieldTable, 20191, Damaged, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(CursorSetFieldFromVariantInvalidFieldFieldTable, 20192, Damaged, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(CursorSetFieldFromVariantInvalidFieldFieldVisible, 20193, Damaged, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(BTreeNodeFirstKeyAboveLast, 20194, Damaged, "Index integrity violated. PageNo=%d EntryNo=%d") \
    X(DiskPageManagerReadPageChangeCounterReadFilePagePositionPageNo, 20197, IO, QUVFileReadMessage) \
    X(DiskPageManagerWritePageChangeCounterWriteFilePagePositionPageNo, 20198, IO, QUVFileWriteMessage) \
    X(TableLocksFileSetTableLockByteCannotSet, 20200, Limit, "Cannot set table lock. Try to repair database or to increase number of allowed connections") \
    X(TableLockListCheckEmptySomeTable, 20201, Misuse, "Some table locks still exist") \
    X(TableLockListRemoveLockCannotRemove, 20202, Misuse, "Cannot remove table lock. Lock not found") \
    X(DatabaseTableLockManagerLockTableCannotSet, 20203, Locked, "Cannot set table lock") \
    X(DatabaseTableLockManagerUnlockTable, 20204, Misuse, "Cannot unlock table") \
    X(DatabaseTableLockManagerLockRecordCannotLock, 20205, Locked, "Cannot lock record") \
    X(DatabaseTableLockManagerUnlockRecord, 20206, Misuse, "Cannot unlock record") \
    X(DiskTableDataAddCursorCannotAccessTableExclusiveModeProbablyTableOpen, 20208, Misuse, "Cannot access table '%s' in exclusive mode. Probably the table is open by another user") \
    X(DiskTableDataAddCursorCannotOpen, 20209, Locked, "Cannot open table '%s'. Table is locked") \
    X(DiskDatabaseDataLockTablesDatabaseTables, 20210, Locked, "Database tables are locked") \
    X(DiskDatabaseDataUnlockTablesCannotUnlock, 20211, Locked, "Cannot unlock database tables") \
    X(DiskPageManagerCommitSessionPagesDatabaseLockedReadHeader, 20213, Locked, "Database is locked") \
    X(DiskTableDataLocateRecordTableLockedReturnTQUVTableData, 20214, Locked, "Table is locked") \
    X(DiskTableDataFindKeyTableLockedReturnTQUVTableData, 20215, Locked, "Table is locked") \
    X(DiskTableDataSetRecNoTableLockedTQUVTableDataSetRecNo, 20216, Locked, "Table is locked") \
    X(DiskTableDataGetRecNoTableLockedReturnTQUVTableData, 20217, Locked, "Table is locked") \
    X(DiskTableDataGetRecordCountTableLockedCount, 20218, Locked, "Table is locked") \
    X(DiskTableDataSetPhysicalRecNoTableLockedSet, 20219, Locked, "Table is locked") \
    X(DiskTableDataGetPhysicalRecNoTableLocked, 20220, Locked, "Table is locked") \
    X(DiskPageManagerOpenDatabaseFileDatabaseLockedReadHeader, 20230, Locked, "Database is locked") \
    X(DatabaseFreeSpaceManagerAllocatePageDatabaseLocked, 20231, Locked, "Database is locked") \
    X(DatabaseFreeSpaceManagerFreePageDatabaseLocked, 20232, Locked, "Database is locked") \
    X(DiskDatabaseDataCommitSessionPagesCannotCommit, 20233, Locked, "Cannot commit changes. Locks of modified tables failed") \
    X(DatabaseTableLockManagerPrepareCommitSomeTable, 20234, Locked, "Some table locks still exist") \
    X(DiskDatabaseDataAddSessionCannotOpen, 20235, Misuse, "Cannot open database in multi-user and signle-user mode at the same time") \
    X(DiskPageManagerGetPageCountDatabaseLocked, 20236, Locked, "Database is locked") \
    X(DiskPageManagerCreateDatabaseFileInvalidDatabase, 20237, Damaged, "Invalid database format") \
    X(ActiveSessionsFileTryLockAllSlotsCannotUnlockSessionsTQUVInternalDBDirectAccessFileIf, 20240, Locked, "Cannot unlock sessions file") \
    X(ActiveSessionsFileReleaseAllSlotsCannotUnlockSessionsTQUVInternalDBDirectAccessFileFor, 20241, Locked, "Cannot unlock sessions file") \
    X(DiskTableDataAddCursorCannotAccessTableExclusiveModeProbablyTableOpenSecond, 20242, Misuse, "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors") \
    X(DiskTableDataOpenBlobStreamInvalidBlob, 20248, Damaged, "Invalid blob field size") \
    X(BTreeRecordIndexUpdateEntryIndexCannot, 20250, Damaged, "Index error: cannot delete entry. Entry not found") \
    X(TableDataFindRecordPathForRecordCannotRetreive, 20253, Damaged, "Cannot retreive record for index") \
    X(TableDataBuildScanConditionsNoActive, 20258, Misuse, "No active index is set for Key search. Set Table.IndexName to the index on search fields.") \
    X(TableDataChooseScanConditionsNoP, 20273, Misuse, QUVNilPointerMessage) \
    X(SmallBlobPageAddBlobCannotAdd, 20290, Misuse, "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, SizeInBlobPageIndex=%d") \
    X(DiskBlobManagerGetBlobDataCannotRead, 20291, IO, "Cannot read BLOB field value") \
    X(BTreeRecordPageIndexCheckRecordCountInvalidTable, 20292, Damaged, "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d") \
    X(BTreeRecordIndexGetRecordByKeyNoRoot, 20293, Damaged, QUVInvalidPageNumberMessage) \
    X(RecordKeyRefBuildFromIndexDefCannotIndex, 20295, Misuse, "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use CAST(blob_field, string) function to convert BLOB field to a string expression before indexing.") \
    X(BTreeCorruptPage, 20340, Damaged, "Index page is corrupted. PageNo=%d") \
    X(BTreeKeyPathFull, 20341, Limit, "Index key path is deeper than %d levels") \
    X(BTreeKeyPathLevel, 20342, Damaged, "Invalid index key path") \
    X(BTreeKeyTooLarge, 20343, Limit, "Index key is too large. Key size = %d, Page data size = %d") \
    X(BTreeInvalidPrefix, 20344, Damaged, "Invalid indexed size %d of index field '%s'") \
    X(BTreeEndlessWalk, 20345, Damaged, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d") \
    X(BTreeInvalidRecNo, 20346, Misuse, "Invalid record number. RecNo = %d") \
    X(BTreeInvalidLocateRecNo, 20347, Misuse, "Invalid record number. RecNo = %d") \
    X(BTreeCounterUnderflow, 20348, Damaged, "Cannot remove %d from page counter %d. PageNo=%d") \
    X(BTreeInvalidFanOut, 20349, Damaged, "Invalid index fan-out = %d") \
    X(BTreeLevelWithOnePage, 20350, Damaged, "Index integrity violated. One page on a level below the root. PageNo=%d Level=%d") \
    X(BitmapPositionRange, 20360, Misuse, "Record position %d is outside the range of a filter bitmap") \
    X(CursorWithoutSession, 20361, Misuse, QUVNilPointerMessage) \
    X(IndexManagerWithoutRecordManager, 20362, Misuse, QUVNilPointerMessage) \
    X(ConstraintWithoutOldRecord, 20363, Misuse, QUVNilPointerMessage) \
    X(ConstraintManagerWithoutTable, 20364, Misuse, QUVNilPointerMessage) \
    X(TableWithoutManager, 20365, Misuse, QUVNilPointerMessage) \
    X(CursorWithoutSearchKey, 20366, Misuse, QUVNilPointerMessage) \
    X(CursorWithoutRecord, 20367, Misuse, QUVNilPointerMessage) \
    X(TemporaryPageManagerReadPageSeekSpillStreamPageNo, 20370, IO, QUVStreamSeekMessage) \
    X(TemporaryPageManagerReadPageReadBufferQUVTemporaryPageSize, 20371, Damaged, QUVStreamReadMessage) \
    X(TemporaryPageManagerWritePageSeekSpillStreamPageNo, 20372, IO, QUVStreamSeekMessage) \
    X(TemporaryPageManagerWritePageWriteBufferQUVTemporaryPageSize, 20373, IO, QUVStreamWriteMessage) \
    X(MemoryBlobValuesPreparePostNoIt, 20374, Misuse, QUVNilPointerMessage) \
    X(MemEngineBlobFieldDefInvalidBLOB, 20375, Damaged, "Invalid BLOB field number - FieldNo = %d, FieldCount = %d") \
    X(MemoryBlobValuesOpenWriteRaw, 20376, IO, QUVStreamWriteMessage) \
    X(MemoryBlobValuesSetFromStreamInvalidBLOB, 20377, Damaged, "Invalid BLOB block count = %d") \
    X(MemoryTableDataSetBlobFromStreamNoCurrentRecord, 20378, Misuse, QUVNilPointerMessage) \
    X(TemporaryTableDataSetBlobFromStreamNoCurrentRecord, 20379, Misuse, QUVNilPointerMessage) \
    X(DiskTableDamaged, 20390, Damaged, QUVDiskTableDamagedMessage) \
    X(DiskDatabaseDamaged, 20391, Damaged, "Database file is damaged: %s") \
    X(ReadRecordTableLocked, 20392, Locked, "Table is locked") \
    X(RenameToExistingTable, 20394, Misuse, "Cannot rename table '%s'. Table '%s' already exists") \
    X(InternalFileDamagedSize, 20395, Damaged, "Internal file is damaged. Invalid size. StartPageNo=%d. StoredSize=%d. OriginalSize=%d") \
    X(FieldDefSetDataTypeUnsupportedData, 30007, Misuse, "Unsupported data type '%s'") \
    X(BaseFieldManagerGetSequenceLastValueNoSequenceLastValue, 30012, Misuse, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first") \
    X(BaseConstraintManagerCheckRecordFieldIdNotFoundField, 30024, Misuse, QUVFieldIdNotFoundMessage) \
    X(BaseConstraintManagerCheckRecordConstraintViolatedValueFieldCannotNull, 30026, Constraint, "Constraint '%s' violated. Value in field '%s' cannot be null") \
    X(BaseConstraintManagerPrepareConstraintFieldNotFoundTargetId, 30027, Misuse, QUVFieldNameNotFoundMessage) \
    X(BaseConstraintManagerCheckRecordFieldIdNotFoundFieldSecond, 30028, Misuse, QUVFieldIdNotFoundMessage) \
    X(BaseConstraintManagerCheckRecordConstraintViolatedValueFieldCannotLowerThan, 30029, Constraint, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'") \
    X(BaseConstraintManagerCheckRecordConstraintViolatedValueFieldCannotGreaterThan, 30030, Constraint, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'") \
    X(ConstraintDefsAssignUnknownConstraintTypeConstraintTypeAssign, 30035, Misuse, "Unknown Constraint Type: '%d'") \
    X(BaseConstraintManagerCheckRecordImplementedYet, 30036, Misuse, "Not implemented yet") \
    X(BaseConstraintManagerPrepareConstraintImplementedYet, 30037, Misuse, "Not implemented yet") \
    X(BaseConstraintManagerNameConstraintsImplementedYet, 30038, Misuse, "Not implemented yet") \
    X(TableDataCreateStoredConstraintsImplementedYet, 30040, Misuse, "Not implemented yet") \
    X(TableDataCreateConstraintsImplementedYet, 30058, Misuse, "Not implemented yet") \
    X(ConstraintDefUniqueLoadFromStreamReadReservedId, 30303, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadTableId, 30304, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadNameReservedNameCount, 30305, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadNameReservedNameBytes, 30306, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadNameTableNameCount, 30307, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadNameTableNameBytes, 30308, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadCountCount, 30309, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadFieldId, 30310, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadNameFieldNameCount, 30311, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadNameFieldNameBytes, 30312, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueSaveToStreamWriteReservedId, 30313, IO, QUVStreamWriteMessage) \
    X(ConstraintDefUniqueSaveToStreamWriteTableId, 30314, IO, QUVStreamWriteMessage) \
    X(ConstraintDefUniqueSaveToStreamWriteNameReservedNameCount, 30315, IO, QUVStreamWriteMessage) \
    X(ConstraintDefUniqueSaveToStreamWriteNameReservedNameBytes, 30316, IO, QUVStreamWriteMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadTargetId, 30317, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueSaveToStreamWriteTargetId, 30318, IO, QUVStreamWriteMessage) \
    X(BaseConstraintManagerCheckRecordPrimaryKey, 30319, Constraint, "Primary Key constraint '%s' violated. Duplicate found.") \
    X(BaseConstraintManagerCheckRecordConstraintUnique, 30320, Constraint, "Constraint unique '%s' violated. Duplicate found.") \
    X(ConstraintDefUniqueLoadFromStreamReadNameTargetNameCount, 30321, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueLoadFromStreamReadNameTargetNameBytes, 30322, Damaged, QUVStreamReadMessage) \
    X(ConstraintDefUniqueSaveToStreamWriteNameTargetNameCount, 30323, IO, QUVStreamWriteMessage) \
    X(ConstraintDefUniqueSaveToStreamWriteNameTargetNameBytes, 30324, IO, QUVStreamWriteMessage) \
    X(ConstraintPrimaryIndexNotFound, 30325, Misuse, "Index '%s' not found") \
    X(ConstraintUniqueIndexNotFound, 30326, Misuse, "Index '%s' not found") \
    X(BaseConstraintManagerCheckRecordFieldIdNotFoundFieldThird, 30329, Misuse, QUVFieldIdNotFoundMessage) \
    X(BaseConstraintManagerCheckRecordConstraintViolatedValueFieldCannotNullSecond, 30330, Constraint, "Constraint '%s' violated. Value in field '%s' cannot be null") \
    X(BaseConstraintManagerPrepareConstraintFieldNotFoundFieldId, 30331, Misuse, QUVFieldNameNotFoundMessage) \
    X(BaseConstraintManagerPrepareConstraintFieldNotFoundFieldIdSecond, 30332, Misuse, QUVFieldNameNotFoundMessage) \
    X(MetaObjectDefsInternalAddCreatedMethodOverrided, 30339, Misuse, "The method '%s' not overrided in class '%s'") \
    X(TableDataRenameFieldFieldFound, 30343, Misuse, QUVFieldNameNotFoundMessage) \
    X(TableDataRenameFieldCannotRename, 30344, Misuse, "Cannot rename field '%s'. Field '%s' already exists") \
    X(CursorRenameFieldFieldFound, 30345, Misuse, QUVFieldNameNotFoundMessage) \
    X(CursorRenameFieldCannotRename, 30346, Misuse, "Cannot rename field '%s'. Field '%s' already exists") \
    X(DatabaseFileCreateFileFileCannotCreate, 30361, IO, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s") \
    X(DatabaseFileOpenFileFileCannotOpen, 30364, IO, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s") \
    X(DatabaseFileCloseFileFileCannotClose, 30365, IO, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s") \
    X(DatabaseFileOpenFileUnknownAccess, 30366, Misuse, "Unknown Access mode: '%d'") \
    X(DatabaseFileOpenFileUnknownShare, 30367, Misuse, "Unknown Share mode: '%d'") \
    X(DatabaseFileOpenFileHeldElsewhere, 30368, Locked, "Cannot open file:'%s': it is locked while another connection replaces it, and the wait for it ran out") \
    X(DatabaseFileSetSizeCannotTruncate, 30370, IO, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s") \
    X(DatabaseFileGetSizeFileCannotGet, 30371, IO, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s") \
    X(DatabaseFileSeekOrRaiseCannotSet, 30372, IO, QUVFileSeekMessage) \
    X(DatabaseFileGetPositionFileCannotGet, 30373, IO, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s") \
    X(DatabaseFileCreateFileCannotCreate, 30374, Misuse, "Cannot create file with blank FileName") \
    X(DatabaseFileRequireOpenCannotPerform, 30376, Misuse, "Cannot perform this operation (%s) on a closed file") \
    X(DatabaseFileRequireClosedCannotPerform, 30377, Misuse, "Cannot perform this operation (%s) on a opened file") \
    X(DatabaseFileFlushFileBuffersFileCannotFlush, 30379, IO, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s") \
    X(DiskPageManagerPageTypeNameUnknownPage, 30382, Damaged, "Unknown Page Type: (%d)") \
    X(InternalDBTransactedAccessFileCreateFileCannotCreate, 30383, Misuse, "Cannot create Internal file. File already exists. StartPageNo=%d") \
    X(InternalDBTransactedAccessFileChainPagesDamagedChainFirstPage, 30384, Damaged, QUVDamagedChainMessage) \
    X(InternalDBTransactedAccessFileReadFileCannotRead, 30387, IO, "Cannot Read internal file. FileSize=%d. ReadSize=%d") \
    X(InternalDBTransactedAccessFileStoredChainCannotRead, 30388, Damaged, "Cannot Read %% bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d") \
    X(InternalDBTransactedAccessFileRequireOpenCannotPerform, 30389, Misuse, "Cannot perform this operation (%s) on closed internal file") \
    X(SystemDirectoryCreateNewCreatingSystemDirectory, 30392, Misuse, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.") \
    X(TableListFileOpenTableList, 30393, Misuse, "Table list file already opened.") \
    X(DiskTableDataCreateTableCannotCreate, 30395, Misuse, "Cannot create table. Table '%s' already exists") \
    X(TableListFileFindTableTableExists, 30396, Misuse, "Table '%s' not exists.") \
    X(TableListFileRenameTableTableExists, 30397, Misuse, "Table '%s' not exists.") \
    X(DiskPageManagerNextObjectIdNotOpen, 30399, Misuse, QUVFileNotOpenedMessage) \
    X(DiskPageManagerNextObjectIdReadFileObjectIdPosition, 30400, IO, QUVFileReadMessage) \
    X(DiskPageManagerNextObjectIdCannotGet, 30401, Locked, "Cannot get NextObjectID. File area is Locked.") \
    X(BaseFieldManagerCheckedFieldFieldFound, 30402, Misuse, QUVFieldIdNotFoundMessage) \
    X(BaseFieldManagerCheckedCounterFieldFound, 30403, Misuse, QUVFieldIdNotFoundMessage) \
    X(DiskPageManagerNextObjectIdWriteFileObjectIdPosition, 30404, IO, QUVFileWriteMessage) \
    X(TableListFileDeleteTableTableExists, 30405, Misuse, "Table '%s' not exists.") \
    X(DiskPageManagerInitObjectIdWriteFileZeroObjectIdPosition, 30406, IO, QUVFileWriteMessage) \
    X(FieldDefLoadFromStreamReadAutoincIncrement, 30407, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadAutoincInitialValue, 30408, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadAutoincMinValue, 30409, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadAutoincMaxValue, 30410, Damaged, QUVStreamReadMessage) \
    X(FieldDefLoadFromStreamReadAutoincCycled, 30411, Damaged, QUVStreamReadMessage) \
    X(FieldDefSaveToStreamWriteAutoincIncrement, 30412, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteAutoincInitialValue, 30413, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteAutoincMinValue, 30414, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteAutoincMaxValue, 30415, IO, QUVStreamWriteMessage) \
    X(FieldDefSaveToStreamWriteAutoincCycled, 30416, IO, QUVStreamWriteMessage) \
    X(BaseFieldManagerLoadAutoincValuesTableMetadata, 30417, Damaged, QUVDamagedMetadataMessage) \
    X(DatabaseFreeSpaceManagerSearchEamPageMapPageEamEamPageNo, 30423, Damaged, QUVPageTypeMessage) \
    X(DatabaseFreeSpaceManagerSetPfsBitMapPagePfsPageNoP, 30424, Damaged, QUVPageTypeMessage) \
    X(DatabaseFreeSpaceManagerSetPfsBitPageAlreadyUsed, 30425, Damaged, "Page: %d already used") \
    X(DatabaseFreeSpaceManagerSetPfsBitPageAlreadyFree, 30427, Misuse, "Page: %d already free") \
    X(DatabaseFreeSpaceManagerSetEamEntryMapPageEamPageNoX, 30428, Damaged, QUVPageTypeMessage) \
    X(DatabaseFreeSpaceManagerIsPageUsedMapPagePfsPageNoK, 30430, Damaged, QUVPageTypeMessage) \
    X(DatabaseFreeSpaceManagerUpdateEamEntryNotAddressablePPageCount, 30431, Damaged, "Page: %d cannot be addressed. TotalPageCount=%d") \
    X(DatabaseFreeSpaceManagerFindLastUsedPageMapPagePfsPfsPageNo, 30432, Damaged, QUVPageTypeMessage) \
    X(DatabaseFreeSpaceManagerCheckNotMapPageCannotDelete, 30434, Misuse, "Cannot delete PFS or EAM page. PageNo=%d") \
    X(DiskPageManagerReadEncryptionBlockNotOpen, 30436, Misuse, QUVFileNotOpenedMessage) \
    X(DiskPageManagerWriteEncryptionBlockNotOpen, 30437, Misuse, QUVFileNotOpenedMessage) \
    X(DiskPageManagerCreateDatabaseFileUnknownEncryption, 30438, IO, "Unknown encryption algorithm: %d") \
    X(DiskPageManagerReadEncryptionBlockReadFileEncryptionBlockPositionTQUVEncryptionBlock, 30439, IO, QUVFileReadMessage) \
    X(DiskPageManagerReadLockBlockSizeNotOpen, 30441, Misuse, QUVFileNotOpenedMessage) \
    X(DiskPageManagerReadLockBlockSizeReadFileLockBlockPosition, 30442, IO, QUVFileReadMessage) \
    X(DiskPageManagerWriteLockBlockNotOpen, 30443, Misuse, QUVFileNotOpenedMessage) \
    X(DiskPageManagerWriteLockBlockWriteFileLockBlockPositionTQUVLockBlock, 30444, IO, QUVFileWriteMessage) \
    X(DiskPageManagerOpenDatabaseFileCannotOpen, 30445, Misuse, "Cannot open database because incorrect password") \
    X(DiskPageManagerReadPageDecryptPage, 30446, Damaged, "Decrypt page error. Check CRC failed. PageNo: %d") \
    X(TemporaryPageManagerReadPageInvalidPointer, 30482, Damaged, "Invalid pointer") \
    X(CommitJournalWrite, 30483, IO, "Cannot Write to file: '%s' Position = %d, Count = %d. ErrorCode:%d. ErrorMessage: %s") \
    X(CommitJournalRead, 30484, IO, "Cannot Read from file: '%s' Position = %d, Count = %d. ErrorCode:%d. ErrorMessage: %s") \
    X(CommitJournalFlush, 30510, IO, "Cannot flush file '%s' in the middle of a commit. ErrorCode:%d. ErrorMessage: %s") \
    X(DiskPageManagerCommitNotUndone, 30509, IO, "The last commit to file '%s' was cut short and cannot be undone yet. ErrorCode:%d. ErrorMessage: %s. Nothing is written to the file until it is undone.")
// clang-format on

QUV_DEFINE_ERRORS(QUV_STORAGE_ERRORS, QUVStorageErrors)
