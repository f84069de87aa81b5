// The native errors of the engine's foundation layer: name, code, kind and
// message text of each (see QUVErrors.h for the form). Codes are five digits
// in bands 10xxx, 20xxx and 30xxx and never change: stored files and callers
// know them.
#pragma once

#include "QUVErrors.h"

// The text of a cast that the value conversions refuse.
inline constexpr const char* QUVCastMessage = "Cannot cast from '%s' to '%s'";

// clang-format off
#define QUV_FOUNDATION_ERRORS(X) \
    X(CompressedBLOBStreamReadBlockHeadersCannotSet, 10080, Misuse, QUVStreamSeekMessage) \
    X(CompressedBLOBStreamTQUVCompressedBLOBStreamStreamSize, 10081, Misuse, "Stream size = %d too small. Should be at least = %d") \
    X(CompressedBLOBStreamReadBlockHeadersStreamSize, 10082, Misuse, "Stream size = %d too small. Should be at least = %d") \
    X(CompressedBLOBStreamCheckBlockHeaderCannotSet, 10083, Misuse, QUVStreamSeekMessage) \
    X(CompressedBLOBStreamTQUVCompressedBLOBStreamInvalidBlock, 10084, Damaged, "Invalid block size = %d") \
    X(CompressedBLOBStreamCompressBlockCompressBuffer, 10085, Misuse, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d") \
    X(CompressedBLOBStreamDecompressBlockReadPackedPackedSize, 10086, Damaged, QUVStreamReadMessage) \
    X(CompressedBLOBStreamDecompressBlockDecompressBufferFailedCompAlgInSize, 10087, Damaged, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d") \
    X(CompressedBLOBStreamCheckBlockHeaderDecompressBuffer, 10088, Damaged, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d") \
    X(CompressedBLOBStreamDecompressBlockDecompressBufferFailedCheckSumHeader, 10089, Damaged, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d") \
    X(CompressedBLOBStreamReadCannotRead, 10090, IO, "Cannot read from stream. ReadSize = %d") \
    X(CompressedBLOBStreamExtendToPositionCannotSet, 10091, Misuse, QUVStreamSeekMessage) \
    X(CompressedBLOBStreamExtendToPositionInvalidStream, 10092, Damaged, "Invalid stream size = %d. Should be = %d") \
    X(CompressedBLOBStreamTruncateInvalidStream, 10093, Damaged, "Invalid stream size = %d. Should be = %d") \
    X(CompressedBLOBStreamTruncateSeekRawSize, 10094, IO, QUVStreamSeekMessage) \
    X(CompressedBLOBStreamTruncateWritingStream, 10095, IO, "Error writing to stream") \
    X(CompressedBLOBStreamTruncateWritingStreamSecond, 10096, IO, "Error writing to stream") \
    X(CompressedBLOBStreamExtendCannotWrite, 10097, IO, QUVStreamWriteMessage) \
    X(CompressedBLOBStreamExtendInvalidExtension, 10098, Damaged, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d") \
    X(CompressedBLOBStreamWriteBlockSeekHeaders_Positions, 10099, IO, QUVStreamSeekMessage) \
    X(CompressedBLOBStreamWriteBlockWriteStoredKHeaderSize, 10100, IO, QUVStreamWriteMessage) \
    X(CompressedBLOBStreamWriteBlockWritePackedHeader, 10101, IO, QUVStreamWriteMessage) \
    X(CompressedBLOBStreamPrepareAppendSeekNext, 10102, IO, QUVStreamSeekMessage) \
    X(CompressedBLOBStreamTQUVCompressedBLOBStreamSeekStartOffs, 10103, IO, QUVStreamSeekMessage) \
    X(StreamsOpenFileStreamCannotCreate, 10104, IO, "Cannot create file. FileName = %s") \
    X(StreamsOpenFileStreamCannotOpen, 10105, IO, "Cannot open file. FileName = %s, Mode = %d") \
    X(StreamCopyAllToCannotRead, 10146, Damaged, QUVStreamReadMessage) \
    X(StreamCopyAllToCannotWrite, 10147, IO, QUVStreamWriteMessage) \
    X(StreamLoadRangeCannotRead, 10148, Damaged, QUVStreamReadMessage) \
    X(StreamLoadRangeCannotWrite, 10149, IO, QUVStreamWriteMessage) \
    X(VariantSaveToStreamWrite, 10179, IO, QUVStreamWriteMessage) \
    X(VariantSaveToStreamWriteSecond, 10180, IO, QUVStreamWriteMessage) \
    X(VariantSaveToStreamWriteThird, 10181, IO, QUVStreamWriteMessage) \
    X(VariantSaveToStreamWriteData_DataSize_, 10182, IO, QUVStreamWriteMessage) \
    X(VariantLoadFromStreamUnknownDataType, 10183, Misuse, "Unknown DataType: '%s'") \
    X(VariantLoadFromStreamRead, 10184, Damaged, QUVStreamReadMessage) \
    X(VariantLoadFromStreamInvalidSize, 10185, Damaged, "Invalid size %d for DataType '%s'") \
    X(VariantLoadFromStreamCannotRead, 10186, Damaged, QUVStreamReadMessage) \
    X(BitsArrayGetBitInvalidBit, 10394, Damaged, "Invalid bit no = %d, number of bits = %d") \
    X(BitsArraySetBitInvalidBit, 10395, Damaged, "Invalid bit no = %d, number of bits = %d") \
    X(BitsArraySaveToStreamWrite, 10398, IO, QUVStreamWriteMessage) \
    X(BitsArraySaveToStreamNoBits_, 10399, Misuse, QUVNilPointerMessage) \
    X(BitsArraySaveToStreamWriteBits_ByteCount, 10400, IO, QUVStreamWriteMessage) \
    X(BitsArrayLoadFromStreamRead, 10401, Damaged, QUVStreamReadMessage) \
    X(BitsArrayLoadFromStreamCannotRead, 10402, Damaged, QUVStreamReadMessage) \
    X(StreamRefuseSeekCannotSet, 10417, Misuse, QUVStreamSeekMessage) \
    X(StreamCopyAllToStreamBlock, 10418, Misuse, "Stream block size = 0 is not allowed") \
    X(StreamLoadRangeStreamBlock, 10419, Misuse, "Stream block size = 0 is not allowed") \
    X(BitsArrayLoadFromStreamReadSecond, 10426, Damaged, QUVStreamReadMessage) \
    X(BitsArraySaveToStreamWriteSecond, 10427, IO, QUVStreamWriteMessage) \
    X(BitsArrayGetSetBitPositionInvalidBit, 10428, Damaged, "Invalid bit no = %d, number of bits = %d") \
    X(BitsArrayCountSetBitsBeforeInvalidBit, 10429, Damaged, "Invalid bit no = %d, number of bits = %d") \
    X(VariantGetAsBufferBufferSize, 20056, Limit, "Buffer size exceeded") \
    X(MemoryManagerReleaseInvalidPointer, 30001, Damaged, "Invalid pointer") \
    X(MemoryManagerReallocateInvalidPointer, 30002, Damaged, "Invalid pointer") \
    X(MemoryManagerAllocateByMethodMemoryLimit, 30004, Limit, "Memory limit exceeded (Limit = %d bytes)") \
    X(MemoryManagerGetBlockSizeInvalidPointer, 30005, Damaged, "Invalid pointer") \
    X(MemoryManagerReallocateReallocMem, 30014, Misuse, "ReallocMem error: %s") \
    X(MemoryManagerAllocateByMethodGetMem, 30015, Limit, "GetMem error: %s") \
    X(VariantCheckNotNullValueNull, 30016, Misuse, "Value is Null") \
    X(VariantCompareSizedCannotCompare, 30044, Misuse, "Cannot compare Incompatible DataTypes: '%s' and '%s'") \
    X(VariantCompareSameTypeUnknownReturn, 30045, Misuse, "Unknown return code: %d") \
    X(VariantCompareSameTypeUnicodeSupported, 30046, Misuse, "Unicode is not supported by your Windows. Please download Microsoft Layer for Unicode on Windows 95/98/Me Systems from the Microsoft developer site and put the file \"unicows.dll\" into the application's folder.") \
    X(VariantCompareSameTypeUnknownDataType, 30047, Misuse, "Unknown DataType: '%s'") \
    X(TypesRoutinesDataTypeSizeUnknownDataType, 30050, Misuse, "Unknown DataType: '%s'") \
    X(ConvertsValueConvertValueCastSourceTypeTargetType, 30051, Misuse, QUVCastMessage) \
    X(VariantGetTypedValueCannotCast, 30052, Misuse, QUVCastMessage) \
    X(TypesRoutinesCopyTypedValueCannotCopy, 30054, Misuse, "Cannot copy data into new memory") \
    X(VariantSetAsVariantUnsupportedVariant, 30113, Misuse, "Unsupported Variant Type %s") \
    X(VariantGetAsVariantUnsupportedVariant, 30114, Misuse, "Unsupported Variant Type %s") \
    X(VariantSetAsBufferUnknownDataType, 30122, Misuse, "Unknown DataType: '%s'") \
    X(VariantNegateCannotInvert, 30123, Misuse, "Cannot invert value with not numeric type '%s'") \
    X(VariantCalculateNumericArgumentNumericOperator, 30124, Misuse, "Not numeric argument in numeric operator '%s'") \
    X(VariantCalculateNumericArgumentNumericOperatorSecond, 30126, Misuse, "Not numeric argument in numeric operator '%s'") \
    X(VariantCalculateNumericArgumentNumericOperatorThird, 30127, Misuse, "Not numeric argument in numeric operator '%s'") \
    X(VariantDivideDivision, 30128, Misuse, "Division error: %s") \
    X(MemoryManagerReleaseMemoryOverrun, 30137, Misuse, "Memory overrun detected") \
    X(VariantCompareSizedValueNull, 30140, Misuse, "Value is Null") \
    X(MemoryManagerAllocateByMethodCannotAllocate, 30286, Misuse, "Cannot allocate 0 bytes") \
    X(ConvertsFieldTypeToAdvancedTypeUnknownDataType, 30289, Misuse, "Unknown DataType: '%s'") \
    X(MemoryObtainUnknownGetMem, 30340, Limit, "Unknown GetMem method type: %d")
// clang-format on

QUV_DEFINE_ERRORS(QUV_FOUNDATION_ERRORS, QUVFoundationErrors)
