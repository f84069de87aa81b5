/*
 * Makes typed values for a statement's markers and puts them on a query. Each factory joins a
 * marker's name to a field type and a matching Variant; BindParams then finds the query's
 * parameters by these names, so the query must have its text first.
 */
#include "SqlParams.h"

#include "AppContext.h"
#include "DBError.h"
#include "DM1.h"
#include "QUVQuery.h"

TSqlParam TSqlParam::Text(std::string name, std::string value)
{
    return {std::move(name), db::ftString, rtl::Variant(std::move(value))};
}

TSqlParam TSqlParam::Integer(std::string name, std::int32_t value)
{
    return {std::move(name), db::ftInteger, rtl::Variant(value)};
}

TSqlParam TSqlParam::Boolean(std::string name, bool value)
{
    return {std::move(name), db::ftBoolean, rtl::Variant(value)};
}

TSqlParam TSqlParam::Float(std::string name, double value)
{
    return {std::move(name), db::ftFloat, rtl::Variant(value)};
}

TSqlParam TSqlParam::Date(std::string name, double value)
{
    // Made with Variant::Date, so that the value is held as a date and not as the plain number
    // Float makes.
    return {std::move(name), db::ftDate, rtl::Variant::Date(value)};
}

TSqlParam TSqlParam::Memo(std::string name, std::string value)
{
    return {std::move(name), db::ftMemo, rtl::Variant(std::move(value))};
}

TSqlParam TSqlParam::Blob(std::string name, rtl::VariantBytes value)
{
    return {std::move(name), db::ftBlob, rtl::Variant::Bytes(std::move(value))};
}

TSqlParam TSqlParam::Null(std::string name, db::TFieldType type)
{
    // A null value shows no type of its own, so the caller has to name it.
    return {std::move(name), type, rtl::Variant::Null()};
}

void BindParams(TQUVQuery& query, const TSqlParams& params)
{
    // Nothing of an earlier run of the same text stays bound.
    for (int i = 0; i < query.Params().Count(); ++i)
        query.Params()[i].Clear();
    for (const TSqlParam& p : params) {
        db::TParam& param = query.ParamByName(p.Name);
        param.DataType = p.Type;
        param.SetValue(p.Value);
    }
    // A marker that `params` did not name is still unbound after the clearing above: for a text
    // with :ABN and :ID, given IdParam alone, the error names ABN.
    for (int i = 0; i < query.Params().Count(); ++i)
        if (!query.Params()[i].Bound)
            throw db::EDatabaseError("The statement's parameter '" + query.Params()[i].Name + "' has no value.");
}

TSqlParam AbnParam(TDMGeneral& dm)
{
    return TSqlParam::Text("ABN", dm.Context().BusinessABN);
}

TSqlParam IdParam(std::int32_t id)
{
    return TSqlParam::Integer("ID", id);
}
