/*
 * Fills a document's merge fields by handing MergeAll a lookup from field name to value: one asks
 * the data module, the other scans a list in order.
 */
#include "DocumentMerge.h"

#include "DM1.h"
#include "StaffWizard.h"
#include "WPDocument.h"

int MergeBusinessFields(ui::WPDocument& doc, const TDMGeneral& dm)
{
    return doc.MergeAll([&dm](const QString& name) { return dm.BusinessFieldValue(name); });
}

int MergeValues(ui::WPDocument& doc, const std::vector<TMergeValue>& values)
{
    return doc.MergeAll([&values](const QString& name) -> std::optional<QString> {
        for (const TMergeValue& value : values)
            if (value.Field.compare(name, Qt::CaseInsensitive) == 0)
                return value.Value;
        return std::nullopt;
    });
}
