// What a list of the staff file manager shows in one column, read through
// the grid's model as the user sees it.
#pragma once

#include "StaffData.h"
#include "StaffGrid.h"
#include "frmStaffFileManager.h"

#include <QStringList>

// The texts of the column bound to `field`, top to bottom; none when the
// list has no such column.
inline QStringList ListColumn(TfrmSFM& sfm, TStaffState state, const char* field)
{
    QStringList values;
    auto* model = sfm.Grid(state).DataSetModel();
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->ColumnField(c) && model->ColumnField(c)->FieldName() == field)
            for (int r = 0; r < model->rowCount(); ++r)
                values << model->index(r, c).data().toString();
    return values;
}
