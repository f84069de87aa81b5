#include "DocumentMerge.h"

#include "DM1.h"
#include "WPDocument.h"

int MergeBusinessFields(ui::WPDocument& doc, const TDMGeneral& dm)
{
    return doc.MergeAll([&dm](const QString& name) { return dm.BusinessFieldValue(name); });
}
