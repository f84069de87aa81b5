// What the storage engine uses of the SQL layer above it: expressions (default
// values, filters) and the cursor through which it reads a whole table. The
// storage engine only declares them; the SQL layer implements them and
// registers its services when the engine starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TQUVBaseSession;
class TQUVCursor;
class TQUVIndexDef;
class TQUVIndexDefs;
class TQUVScanSearchCondition;
class TQUVScanSearchConditionArray;
class TQUVTableData;
class TQUVVariant;

// What the storage engine holds for the SQL layer and hands back without
// looking inside: a scan node of an expression (kept in the scan conditions
// that it answers), and the operator whose result columns an expression's
// outer references may bind to. The SQL layer's nodes and operators derive
// from them and it converts them back at its side.
class TQUVScanNodeHandle {};
class TQUVOperatorHandle {};

// A parsed expression, owned by whoever created it.
class TQUVExpression {
public:
    TQUVExpression() = default;
    TQUVExpression(const TQUVExpression&) = delete;
    TQUVExpression& operator=(const TQUVExpression&) = delete;
    virtual ~TQUVExpression() = default;

    // Parses the whole text as one value expression; false on any error,
    // raising nothing.
    virtual bool ParseText(const std::string& text) = 0;
    // Evaluates the expression. The value belongs to the expression; none
    // without a root node. A Null result reads as the logical value false
    // unless `keepNull` is set.
    virtual TQUVVariant* GetValue(bool keepNull) = 0;
    // GetValue without keepNull read as a logical value (Null counts as
    // false); an expression without a root node raises 30110 "Value is Null".
    virtual bool GetBooleanValue() = 0;
    // Field references of source `sourceNumber` (0: the table being scanned)
    // read from this memory record buffer from now on.
    virtual void SetRecordBuffer(const void* recordBuffer, std::int32_t sourceNumber) = 0;
    // Binds the field references to the fields of the cursor; the operator
    // and the outer cursor are the two binding options of the SQL layer.
    virtual void BindToCursor(TQUVCursor* cursor, TQUVOperatorHandle* op, TQUVCursor* outerCursor) = 0;
    // True when there is no root node, or the root is an AND/OR list without children.
    virtual bool IsEmpty() = 0;

    // Index conditions of a table scan. The comparisons (and boolean field
    // tests) reachable from the root through AND lists are the expression's
    // scan nodes; the storage engine sees a node only as a handle.
    //
    // Appends, through TQUVScanSearchConditionArray::Add, one condition per
    // scan node and index whose first field the node can serve: that index's
    // id, the comparison's operator, a key with the compared value in the
    // index's first field (one key field), FromFilter set, PartialKey from
    // the comparison, and this expression with the node in its lists.
    virtual void CollectScanConditions(const TQUVIndexDefs& indexDefs, TQUVScanSearchConditionArray& conditions,
                                       std::int32_t sessionId) = 0;
    // Writes the value of the first scan node that can supply the index field
    // at position KeyFieldCount for the condition's operator into the
    // condition's key, adds 1 to KeyFieldCount and this expression with the
    // node to its lists; false when no node can (or every field is keyed).
    virtual bool ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& indexDef) = 0;
    // Takes out of this expression the nodes that the two chosen conditions
    // (positions in `conditions`, -1 for none) answer, without freeing them:
    // a root node leaves the expression empty.
    virtual void DetachScanNodes(TQUVScanSearchConditionArray& conditions, std::int32_t chosen1,
                                 std::int32_t chosen2) = 0;
    // Puts a detached node back at the end of the root's list, or as the root.
    virtual void AttachScanNode(TQUVScanNodeHandle* node) = 0;
};

class TQUVEngineServices {
public:
    virtual ~TQUVEngineServices() = default;

    // An empty expression (no root node).
    virtual std::unique_ptr<TQUVExpression> CreateExpression() = 0;
    // The expression test of QUVIsDefaultValueExpression, asked only for a
    // non-Null character value with non-empty text: its text parses as an
    // expression without field references that evaluates to a value whose
    // text differs from the value's own text.
    virtual bool IsDefaultValueExpression(const TQUVVariant& value) = 0;
    // A local cursor with the session and table name set, bound to an open
    // table data (registered with it, before the first record, its field and
    // index definitions built, an empty filter bitmap).
    virtual std::unique_ptr<TQUVCursor> CreateBoundCursor(TQUVBaseSession* session, const std::string& tableName,
                                                          TQUVTableData* tableData) = 0;
};

// Registers the services the engine calls (nullptr withdraws them); the
// caller keeps them alive while they are registered.
void QUVRegisterEngineServices(TQUVEngineServices* services);
// The registered services; raises 20007 "Database Engine is not initialized"
// when there are none.
TQUVEngineServices& QUVGetEngineServices();

// True when the value is a default that must be evaluated for every new
// record (such as the current date) rather than taken as it is: a non-Null
// character value with non-empty text that the services judge to be an
// expression. False otherwise.
bool QUVIsDefaultValueExpression(const TQUVVariant& value);
