/*
 * Shows one staff member's record in a tabbed dialog and writes it back. Two editable queries,
 * qryStaff and qryStaffAdditional, feed the data-bound boxes of the first two pages, while three
 * read-only queries feed the grids of critical dates, archived dates and documents. The
 * constructor builds the pages and then runs FormShow, which opens the tables and either takes the
 * stored record into edit or appends a new one, with staffId_ at 0. An edit sets changed_ through
 * the sources' change handler; OK validates, asks and calls SaveRecord, which stores the rows
 * before the calendar is asked about. Rows in the lists belong to a stored member, so adding one
 * to a new sheet saves the member first through SavedForChildRow.
 */
#include "frmStaffRecordSheet.h"

#include "AppContext.h"
#include "DM1.h"
#include "DateTime.h"
#include "FormatSettings.h"
#include "ModalRunner.h"
#include "QUVDataSet.h"
#include "ScreenFit.h"
#include "ShellService.h"
#include "StaffData.h"
#include "StaffReminders.h"
#include "StaffSql.h"
#include "StaffWizard.h"
#include "UiClock.h"
#include "UiCoreFakes.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "StaffWidgets.h"
#include "UiText.h"
#include "frmCriticalDate.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

// The box gets a form layout here, and AddRow counts on that. A title such as "Phone & Email" is
// handed to Qt as "Phone && Email" and drawn with one ampersand.
QGroupBox* Group(const char* title, QWidget* parent)
{
    // An ampersand in a title is shown, not taken as an access key.
    auto* group = new QGroupBox(QString::fromLatin1(title).replace(QLatin1Char('&'), QLatin1String("&&")), parent);
    // Made with the group as its parent, the layout installs itself there and is owned by the
    // group.
    new QFormLayout(group);
    return group;
}

// The group must come from Group(), because its layout is cast to a form layout without a check. A
// row without a label is asked for with an empty string, not with null, since the first character
// is read at once.
void AddRow(QGroupBox* group, const char* label, QWidget* widget)
{
    // Only widgets that derive from QLineEdit get the minimum width; check boxes, memos and the
    // like keep the size they ask for.
    if (qobject_cast<QLineEdit*>(widget))
        widget->setMinimumWidth(150);
    auto* form = static_cast<QFormLayout*>(group->layout());
    // A box without a label of its own takes the whole row: a long caption
    // ("Resume, Interview Guide & Ref. Checks") does not widen the group by
    // the labels' column.
    if (*label)
        form->addRow(QString::fromLatin1(label), widget);
    else
        form->addRow(widget);
}

// True only for an open query whose row is being edited or inserted, so a freshly appended member
// counts too. It is the test made before Cancel, UpdateRecord and Edit in this class.
bool Editing(const TQUVQuery& query)
{
    return query.Active() && (query.State() == db::dsEdit || query.State() == db::dsInsert);
}

// A null field gives an invalid QDate. Callers can then test isValid(), and two missing dates
// compare as equal: a start date that was empty at loading and is still empty at saving is no
// change.
QDate FieldDate(const TQUVQuery& query, const char* field)
{
    const db::TField& f = query.FieldByName(field);
    return f.IsNull() ? QDate() : DateOfValue(f.AsDateTime());
}

// The critical-date lists show dates as dd/mm/yyyy, a note's first line, and
// whether an appointment was made.
void DecorateCriticalDates(TQUVQuery& query)
{
    // The current and the archived list both pass through here. A column that the query does not
    // have gives null from FindField and is passed over.
    for (const char* name : {"CustomRemCriticalDate", "CustomRemReminderDate", "CustomRemArchiveDate"})
        if (db::TField* field = query.FindField(name))
            field->OnGetText = [](db::TField& sender, std::string& text, bool) {
                // A null date is shown as empty text, as formatting its value would print a date
                // nobody entered.
                text = sender.IsNull() ? std::string()
                                       : rtl::FormatDateTime("dd/mm/yyyy", sender.AsDateTime(),
                                                             rtl::DefaultFormatSettings());
            };
    if (db::TField* notes = query.FindField("CustomRemNotes"))
        notes->OnGetText = [](db::TField& sender, std::string& text, bool) {
            // Without a line break find_first_of returns npos, and substr then keeps the whole
            // text. A note of "Ring her", a line break and "before noon" shows as "Ring her"; the
            // field's own value is not altered.
            text = sender.AsString();
            text = text.substr(0, text.find_first_of("\r\n"));
        };
    // The column shows only whether the field holds text: an empty one reads "No", whatever else
    // is stored reads "Yes".
    if (db::TField* sent = query.FindField("CustomRemSent"))
        sent->OnGetText = [](db::TField& sender, std::string& text, bool) {
            text = sender.AsString().empty() ? "No" : "Yes";
        };
}

// Builds the read-only model behind one list grid from pairs of field name and title, in display
// order. The caller owns the model; the source is kept by address and has to outlive it.
std::unique_ptr<ui::TDataSetModel> ListModel(ui::TUiServices& services, db::TDataSource& source,
                                             std::vector<std::pair<const char*, const char*>> columns)
{
    auto model = std::make_unique<ui::TDataSetModel>(services);
    std::vector<ui::TDataSetColumn> list;
    for (const auto& [field, title] : columns) {
        ui::TDataSetColumn column;
        column.FieldName = field;
        column.Title = QString::fromLatin1(title);
        column.ReadOnly = true;
        // Date columns are recognised by their field name: "CustomRemCriticalDate" contains "Date"
        // and is right-aligned, "CustomRemItem" keeps the default. The search is case-sensitive,
        // so a new date column needs that spelling.
        if (std::string_view(field).find("Date") != std::string_view::npos)
            column.Alignment = Qt::AlignRight | Qt::AlignVCenter;
        list.push_back(std::move(column));
    }
    model->SetColumns(std::move(list));
    model->SetReadOnly(true);
    model->SetDataSource(&source);
    return model;
}

// The parent owns the grid, but the model stays with the caller, which must keep it while the grid
// shows it. Edit triggers are off because rows are changed through the page's buttons.
ui::TDBGrid* ListGrid(ui::TDataSetModel& model, QWidget* parent)
{
    auto* grid = new ui::TDBGrid(parent);
    grid->SetDataSetModel(&model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

} // namespace

// A staffId of zero or below is stored as 0, which in this class means a member who has not been
// stored yet. The pages have to be built before FormShow runs, since it reaches into their boxes
// and grids.
TfrmSRS::TfrmSRS(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TStaffReminders& reminders,
                 std::int32_t staffId, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), reminders_(reminders),
      staffId_(staffId > 0 ? staffId : 0)
{
    setObjectName(QStringLiteral("frmSRS"));
    setWindowTitle(QStringLiteral("Staff Record Sheet"));
    datStaff.SetDataSet(&qryStaff);
    datStaffAdditional.SetDataSet(&qryStaffAdditional);
    // One handler serves both editable sources. A call without a field is not the edit of a value,
    // and loading_ marks the times when the sheet itself opens or fills the rows; neither may set
    // changed_, or an untouched sheet would ask to be saved.
    auto onChange = [this](db::TDataSource&, db::TField* field) {
        if (!field || loading_)
            return;
        changed_ = true;
        // The start date is checked against the date of birth, so a change to either one starts
        // the check. The field name is passed on so that a failure leads back to the box that was
        // just changed.
        if (field->FieldName() == "StaffStartDate" || field->FieldName() == "StaffDateOfBirth")
            CheckStartDateLater(field->FieldName());
    };
    datStaff.OnDataChange = onChange;
    datStaffAdditional.OnDataChange = onChange;
    // The lists are never edited through their queries: changes go through separate calls on dm_,
    // after which OpenLists reads the lists again.
    qryCritical.ReadOnly = qryArchived.ReadOnly = qryStaffDocuments.ReadOnly = true;

    // Each page scrolls on a screen too small for it, OK and Cancel below
    // staying in sight.
    suiPageControl1 = new QTabWidget(this);
    generalPage_ = GeneralPage();
    staffInfoPage_ = StaffInfoPage();
    suiPageControl1->addTab(ui::ScrollBody(generalPage_), QStringLiteral("General"));
    suiPageControl1->addTab(ui::ScrollBody(staffInfoPage_), QStringLiteral("Staff Info"));
    suiPageControl1->addTab(ui::ScrollBody(CriticalDatesPage()), QStringLiteral("Critical Dates"));
    suiPageControl1->addTab(ui::ScrollBody(ArchivedDatesPage()), QStringLiteral("Archived Dates"));
    suiPageControl1->addTab(ui::ScrollBody(DocumentsPage()), QStringLiteral("Documents"));
    // Page 1 is Staff Info by the order of the addTab calls above; moving a tab means changing
    // this index as well.
    connect(suiPageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 1)
            Editor("StaffHomeStreet")->setFocus();
    });

    butOK = StaffButton("OK", this);
    butCancel = StaffButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butOK);
    buttons->addWidget(butCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(suiPageControl1);
    layout->addLayout(buttons);
    // The size the pages take; a smaller screen fits the window to itself
    // and the pages scroll.
    resize(1280, 760);

    // Wraps a handler so that it runs inside dm_.Guard. The handlers can therefore let a failed
    // query or save leave them, which also skips the steps after it: when SaveRecord throws, the
    // sheet is not closed.
    auto guarded = [this](void (TfrmSRS::*handler)()) {
        return [this, handler] { dm_.Guard([this, handler] { (this->*handler)(); }); };
    };
    connect(butOK, &QPushButton::clicked, this, guarded(&TfrmSRS::butOKClick));
    connect(butCancel, &QPushButton::clicked, this, guarded(&TfrmSRS::butCancelClick));
    connect(butNewCD, &QPushButton::clicked, this, guarded(&TfrmSRS::butNewCDClick));
    connect(butEditCD, &QPushButton::clicked, this, guarded(&TfrmSRS::butEditCDClick));
    connect(butArchiveCd, &QPushButton::clicked, this, guarded(&TfrmSRS::butArchiveCdClick));
    connect(butDeleteCD, &QPushButton::clicked, this, guarded(&TfrmSRS::butDeleteCDClick));
    connect(butDeleteAD, &QPushButton::clicked, this, guarded(&TfrmSRS::butDeleteADClick));
    connect(butAddDoc, &QPushButton::clicked, this, guarded(&TfrmSRS::butAddDocClick));
    connect(butDelDoc, &QPushButton::clicked, this, guarded(&TfrmSRS::butDelDocClick));
    connect(butOpenDoc, &QPushButton::clicked, this, guarded(&TfrmSRS::butOpenDocClick));
    // The title follows the names when a name box is left or Enter is pressed, not at each
    // keystroke.
    for (ui::TDBEdit* name : {edtSurname, edtFirst})
        connect(name, &QLineEdit::editingFinished, this, [this] { UpdateCaption(); });

    // FormShow can fail, for example when EditMember cannot take the record. Guard's result is
    // kept in ready_, so the outcome can be looked up once the sheet is constructed.
    ready_ = dm_.Guard([this] { FormShow(); });
}

// Rows still being edited at this point were not saved, so they are cancelled and not posted. The
// cancel comes before the close because Editing() is false for a closed query.
TfrmSRS::~TfrmSRS()
{
    for (TQUVQuery* query : {&qryStaff, &qryStaffAdditional, &qryCritical, &qryArchived, &qryStaffDocuments}) {
        if (Editing(*query))
            query->Cancel();
        query->Close();
    }
}

// Creates an editor, ties it to a source and column, and files it in editors_ under the column's
// name for Editor() and ValidateLengths. The sheet is its first parent; putting it into a page's
// layout or tab moves it there. The map holds one editor per column, so binding a column twice
// would hide the first one from those lookups. The salary mark boxes, two to a column, are kept in
// maps of their own for that reason.
template <class W>
W* TfrmSRS::Bind(const char* column, db::TDataSource& source)
{
    auto* widget = new W(services_, this);
    widget->SetDataSource(&source);
    widget->SetDataField(column);
    widget->setObjectName(QString::fromLatin1(column));
    editors_[column] = widget;
    return widget;
}

// Returns null for a column that was not bound through Bind, which includes the salary inclusion
// and exclusion columns.
QWidget* TfrmSRS::Editor(const std::string& column) const
{
    const auto it = editors_.find(column);
    return it == editors_.end() ? nullptr : it->second;
}

// ---- pages ---------------------------------------------------------------------------------

QWidget* TfrmSRS::GeneralPage()
{
    // The boxes on this page work on qryStaff through datStaff; the columns of qryStaffAdditional
    // are on the Staff Info page. The edit boxes stored in members here are used by FormShow,
    // validation and saving, so they must exist before any of those run.
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    db::TDataSource& s = datStaff;
    // The caption goes to Qt as it is, so a caller doubles an ampersand itself, as the "Ref.
    // Checks" caption does. Group(), in contrast, doubles it for its titles.
    auto check = [&](const char* column, const char* caption) {
        auto* box = Bind<ui::TDBCheckBox>(column, s);
        box->setText(QString::fromLatin1(caption));
        return box;
    };

    QGroupBox* personal = Group("Personal Data", page);
    edtPN = Bind<ui::TDBEdit>("StaffPayrollNumber", s);
    edtSurname = Bind<ui::TDBEdit>("StaffSurname", s);
    edtFirst = Bind<ui::TDBEdit>("StaffFirstName", s);
    auto* birth = Bind<ui::TDBDateEdit>("StaffDateOfBirth", s);
    AddRow(personal, "Payroll No.", edtPN);
    AddRow(personal, "Surname", edtSurname);
    AddRow(personal, "First Name", edtFirst);
    AddRow(personal, "Date of Birth", birth);
    AddRow(personal, "Department", Bind<ui::TDBEdit>("StaffDepartment", s));
    AddRow(personal, "Position Title", Bind<ui::TDBEdit>("StaffPositionTitle", s));

    QGroupBox* recruitment = Group("Recruitment", page);
    auto* source = Bind<ui::TDBComboBox>("StaffSource", s);
    // The drop-down list style lets the user pick one of the given items but not type another.
    source->SetStyle(ui::TDBComboBox::TStyle::DropDownList);
    source->SetItems(PickList(StaffSources));
    auto* start = Bind<ui::TDBDateEdit>("StaffStartDate", s);
    auto* status = Bind<ui::TDBComboBox>("StaffStatus", s);
    status->SetStyle(ui::TDBComboBox::TStyle::DropDownList);
    status->SetItems(PickList(StaffStatusesSheet));
    auto* pay = Bind<ui::TDBRadioGroup>("StaffSalary", s);
    pay->SetItems(PickList(StaffPayKinds));
    // Side by side: the group is no taller than the boxes beside it need.
    if (auto* buttons = qobject_cast<QBoxLayout*>(pay->layout()))
        buttons->setDirection(QBoxLayout::LeftToRight);
    AddRow(recruitment, "Source", source);
    AddRow(recruitment, "Start Date", start);
    AddRow(recruitment, "Status", status);
    AddRow(recruitment, "", pay);
    AddRow(recruitment, "Hourly Rate $/hr", Bind<ui::TDBEdit>("StaffHourlyRate", s));
    AddRow(recruitment, "Salary Rate $", Bind<ui::TDBEdit>("StaffSalaryRate", s));
    AddRow(recruitment, "", check("StaffRecruitmentDocs", "Resume, Interview Guide && Ref. Checks"));
    AddRow(recruitment, "", check("StaffLeaveLoading", "Leave Loading"));

    auto* incGroup = new QGroupBox(QStringLiteral("Salary Inclusions"), page);
    auto* excGroup = new QGroupBox(QStringLiteral("Salary Exclusions"), page);
    auto* incLayout = new QVBoxLayout(incGroup);
    auto* excLayout = new QVBoxLayout(excGroup);
    // Each column here gets two boxes on the same field, one per group. A ticked box stands for
    // IncludedMark or ExcludedMark depending on its group, and an unticked one for NeitherMark.
    // Ticking "Overtime" under inclusions thus puts IncludedMark into StaffIncOvertime. The array
    // also fixes the order on screen, which the maps are not used for.
    const std::pair<const char*, const char*> order[] = {{"StaffIncLeaveLoading", "Leave Loading"},
                                                         {"StaffIncShiftPenalties", "Shift Penalties"},
                                                         {"StaffIncOvertime", "Overtime"},
                                                         {"StaffIncPublicHoliday", "Public Holiday"},
                                                         {"StaffIncSuperannuation", "Superannuation"}};
    for (const auto& [column, caption] : order) {
        for (bool include : {true, false}) {
            auto* box = new ui::TDBCheckBox(services_, include ? incGroup : excGroup);
            box->setText(QString::fromLatin1(caption));
            box->SetValues(QString::fromLatin1(include ? IncludedMark : ExcludedMark), QString::fromLatin1(NeitherMark));
            box->SetDataSource(&s);
            box->SetDataField(column);
            (include ? incLayout : excLayout)->addWidget(box);
            (include ? inclusions_ : exclusions_)[column] = box;
        }
        // The field holds one mark: the box of the other kind follows it.
        ui::TDBCheckBox* inc = inclusions_[column];
        ui::TDBCheckBox* exc = exclusions_[column];
        // The clicked signal comes from the user's click and not from setChecked. Showing a
        // record, or clearing the opposite box here, therefore does not set off these handlers
        // again.
        connect(inc, &QCheckBox::clicked, exc, [exc](bool on) { if (on) exc->setChecked(false); });
        connect(exc, &QCheckBox::clicked, inc, [inc](bool on) { if (on) inc->setChecked(false); });
    }

    auto* options = new QTabWidget(page);
    options->setUsesScrollButtons(false);
    auto* allowances = new QWidget(options);
    auto* allowancesLayout = new QVBoxLayout(allowances);
    chkAllowances = check("StaffAllowances", "Allowances?");
    edtAllowances = Bind<ui::TDBMemo>("StaffAllowancesDetail", s);
    // Off until a record is shown; FormShow then sets the state that matches the check box.
    edtAllowances->setEnabled(false);
    allowancesLayout->addWidget(chkAllowances);
    allowancesLayout->addWidget(new QLabel(QStringLiteral("List of Allowances"), allowances));
    allowancesLayout->addWidget(edtAllowances);
    options->addTab(allowances, QStringLiteral("Allowances"));
    options->addTab(Bind<ui::TDBMemo>("StaffLeaveEntitlementsDetail", s), QStringLiteral("Leave Entitlements"));
    options->addTab(Bind<ui::TDBMemo>("StaffTerminationNotice", s), QStringLiteral("Termination Notice Period"));
    // Unticking the box also empties the stored list of allowances. A field can be changed only in
    // an edit or insert state, hence the Edit() first. With "Car" in the memo, unticking sets the
    // field to null, and ticking again opens an empty memo; with an empty memo the row is left
    // alone.
    connect(chkAllowances, &QCheckBox::clicked, this, [this](bool on) {
        edtAllowances->setEnabled(on);
        if (!on && !edtAllowances->toPlainText().isEmpty() && qryStaff.Active()) {
            if (!Editing(qryStaff))
                qryStaff.Edit();
            qryStaff.FieldByName("StaffAllowancesDetail").Clear();
        }
    });
    // Unlike clicked, toggled also fires when the tick changes because a record is being shown, so
    // the memo follows the data. Emptying the text is tied to clicked alone: done here, it would
    // run while a record is only being loaded.
    connect(chkAllowances, &QCheckBox::toggled, edtAllowances, &QWidget::setEnabled);

    QGroupBox* startUp = Group("Start Up", page);
    AddRow(startUp, "", check("StaffSignedLOF", "Signed Letter of Offer"));
    AddRow(startUp, "", check("StaffActionFormCompleted", "Staff Action Form Completed"));
    AddRow(startUp, "", check("StaffCopyOfIDFiled", "ID on File - Copy on File"));
    AddRow(startUp, "", check("StaffSignedPD", "Signed Position Description"));
    AddRow(startUp, "", check("StaffTaxDecReceived", "Tax Declaration / Super. Form on File"));
    AddRow(startUp, "", check("StaffOCSigned", "Orientation Checklist Signed"));

    QGroupBox* review = Group("Performance Review", page);
    auto* probation = Bind<ui::TDBDateEdit>("StaffProbationDateDue", s);
    cmbMonth = Bind<ui::TDBComboBox>("StaffPerformanceReviewMonthDue", s);
    cmbMonth->SetStyle(ui::TDBComboBox::TStyle::DropDownList);
    cmbMonth->SetItems(PickList(ReviewMonths));
    cmbMonth->setMaxVisibleItems(14);
    AddRow(review, "Probation Due Date", probation);
    AddRow(review, "Performance Review Month", cmbMonth);
    AddRow(review, "Last Performance Review\nor Interview Rating", Bind<ui::TDBEdit>("StaffPerformanceReviewRating", s));
    AddRow(review, "", check("StaffProbationReviewCompleted", "Probation Review Completed"));
    AddRow(review, "", check("StaffPerformanceReviewCompleted", "Performance Review Completed"));

    QGroupBox* training = Group("Mandatory Training", page);
    AddRow(training, "Mandatory Training 1", Bind<ui::TDBEdit>("StaffMandatoryTraining1", s));
    AddRow(training, "", check("StaffMandatoryTraining1Completed", "Mandatory Training 1 Completed"));
    AddRow(training, "Mandatory Training 2", Bind<ui::TDBEdit>("StaffMandatoryTraining2", s));
    AddRow(training, "", check("StaffMandatoryTraining2Completed", "Mandatory Training 2 Completed"));

    auto* marks = new QHBoxLayout;
    marks->addWidget(incGroup);
    marks->addWidget(excGroup);
    grid->addWidget(personal, 0, 0);
    grid->addWidget(recruitment, 0, 1);
    grid->addLayout(marks, 0, 2);
    // Spans rows 1 and 2, beside Start Up and Mandatory Training in the middle column.
    grid->addWidget(options, 1, 0, 2, 1);
    grid->addWidget(startUp, 1, 1);
    grid->addWidget(review, 1, 2);
    // Under Start Up, beside the review: the page is no taller than a
    // 1280x800 screen has room for.
    grid->addWidget(training, 2, 1);
    // Row 3 holds nothing and takes the spare height, which keeps the groups together at the top.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

QWidget* TfrmSRS::StaffInfoPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    struct TGroup {
        const char* Title;
        std::vector<std::pair<const char*, const char*>> Rows;
    };
    // The page is built from this table: a further box needs only a label and column pair, but the
    // column must be one that qryStaffAdditional supplies, as every row is bound to
    // datStaffAdditional.
    const std::vector<TGroup> groups{
        {"Home Address", {{"Street", "StaffHomeStreet"}, {"City", "StaffHomeCity"}, {"Postcode", "StaffHomePostcode"},
                          {"State", "StaffHomeState"}, {"Country", "StaffHomeCountry"}}},
        {"Postal Address", {{"Street", "StaffPostalStreet"}, {"City", "StaffPostalCity"},
                            {"Postcode", "StaffPostalPostcode"}, {"State", "StaffPostalState"},
                            {"Country", "StaffPostalCountry"}}},
        {"Phone & Email", {{"Home Phone", "StaffPhoneHome"}, {"Mobile Phone", "StaffPhoneMobile"},
                           {"Home Email", "StaffEmail"}, {"Business Phone", "StaffPhoneBussiness"}}},
        {"Emergency Contact 1", {{"Name", "StaffEmergencyContact1Name"},
                                 {"Relationship", "StaffEmergencyContact1Relationship"},
                                 {"Contact Number", "StaffEmergencyContact1Phone"},
                                 {"Contact Email", "StaffEmergencyContact1Email"}}},
        {"Emergency Contact 2", {{"Name", "StaffEmergencyContact2Name"},
                                 {"Relationship", "StaffEmergencyContact2Relationship"},
                                 {"Contact Number", "StaffEmergencyContact2Phone"},
                                 {"Contact Email", "StaffEmergencyContact2Email"}}},
        {"Bank Account Details", {{"Bank", "StaffBankName"}, {"BSB", "StaffBankBSB"},
                                  {"Account Name", "StaffBankAccountName"},
                                  {"Account Number", "StaffBankAccountNumber"}}},
        {"Other Info", {{"Employee TFN", "StaffEmployeeTaxFileNumber"}, {"Super Number", "StaffSuperNumber"},
                        {"Super Account", "StaffSuperAccount"}, {"Super Fund", "StaffSuperFund"},
                        {"Super Contact Number", "StaffSuperFundContactNumber"}}},
    };
    int index = 0;
    for (const TGroup& group : groups) {
        QGroupBox* box = Group(group.Title, page);
        for (const auto& [label, column] : group.Rows)
            AddRow(box, label, Bind<ui::TDBEdit>(column, datStaffAdditional));
        // Fills the grid three to a row. "Emergency Contact 2" has index 4 and lands in row 1,
        // column 1; "Other Info", index 6, starts row 2.
        grid->addWidget(box, index / 3, index % 3);
        ++index;
    }
    // Row 3 is the first free row with seven groups. A tenth group would land in it and take the
    // stretch, so this number goes with the length of the table.
    grid->setRowStretch(3, 1);
    return page;
}

QWidget* TfrmSRS::CriticalDatesPage()
{
    // The model has to exist before the grid that points to it. The grid stays empty until
    // OpenLists gives datCritical its opened query, and the last column gets its "Yes" or "No"
    // from DecorateCriticalDates.
    auto* page = new QWidget(this);
    criticalModel_ = ListModel(services_, datCritical,
                               {{"CustomRemItem", "Item"},
                                {"CustomRemCriticalDate", "Critical Date"},
                                {"CustomRemReminderDate", "Reminder Date"},
                                {"CustomRemNotes", "Reminder Note"},
                                {"CustomRemSent", "Sent to Calendar"}});
    dbgCriticalDates = ListGrid(*criticalModel_, page);
    butNewCD = StaffButton("New", page);
    butEditCD = StaffButton("Edit", page);
    butArchiveCd = StaffButton("Archive", page);
    butDeleteCD = StaffButton("Delete", page);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {butNewCD, butEditCD, butArchiveCd, butDeleteCD})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(buttons);
    layout->addWidget(dbgCriticalDates);
    return page;
}

QWidget* TfrmSRS::ArchivedDatesPage()
{
    // An archived date shows the day it was archived where the current list shows its reminder,
    // and Delete is the one action offered for it.
    auto* page = new QWidget(this);
    archivedModel_ = ListModel(services_, datArchived,
                               {{"CustomRemItem", "Item"},
                                {"CustomRemCriticalDate", "Critical Date"},
                                {"CustomRemArchiveDate", "Archived Date"},
                                {"CustomRemNotes", "Note"}});
    dbgArchived = ListGrid(*archivedModel_, page);
    butDeleteAD = StaffButton("Delete", page);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(butDeleteAD);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(buttons);
    layout->addWidget(dbgArchived);
    return page;
}

QWidget* TfrmSRS::DocumentsPage()
{
    // The file path shown here is also what Open hands to the shell.
    auto* page = new QWidget(this);
    documentsModel_ = ListModel(services_, datStaffDocuments,
                                {{"StaffDocName", "Document Description"}, {"StaffDocFile", "File Path"}});
    dgbStaffDocument = ListGrid(*documentsModel_, page);
    butAddDoc = StaffButton("Add", page);
    butDelDoc = StaffButton("Remove", page);
    butOpenDoc = StaffButton("Open", page);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {butAddDoc, butDelDoc, butOpenDoc})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(buttons);
    layout->addWidget(dgbStaffDocument);
    return page;
}

// ---- showing, checking and saving ---------------------------------------------------------

void TfrmSRS::OpenTables()
{
    // The sheet counts only ids above 0 as stored members, so -1 matches none of them: the queries
    // open without a member's row, and FormShow appends one.
    OpenStaffRecord(dm_, qryStaff, qryStaffAdditional, staffId_ > 0 ? staffId_ : -1);
    OpenLists();
}

// Reads the three lists again and sets the buttons to match. It is called after each change to a
// list, and also once a new member has been saved, because the lists were opened for -1 until
// then.
void TfrmSRS::OpenLists()
{
    const std::int32_t id = staffId_ > 0 ? staffId_ : -1;
    struct TList {
        TQUVQuery& Query;
        db::TDataSource& Source;
    };
    for (TList list : {TList{qryCritical, datCritical}, TList{qryArchived, datArchived},
                       TList{qryStaffDocuments, datStaffDocuments}}) {
        // The source lets go of the query while it is reopened. The grid's model gets it back only
        // when it is open and, for the date lists, when the display handlers are set.
        list.Source.SetDataSet(nullptr);
        // The lists are told apart by the address of their query. For the two date lists, the last
        // argument of OpenCriticalDates chooses between archived and current rows.
        if (&list.Query == &qryStaffDocuments) {
            OpenStaffDocuments(dm_, list.Query, id);
        } else {
            OpenCriticalDates(dm_, list.Query, id, &list.Query == &qryArchived);
            DecorateCriticalDates(list.Query);
        }
        list.Source.SetDataSet(&list.Query);
    }
    // The widths are measured from the rows, so this has to wait until the sources are attached
    // again.
    for (ui::TDBGrid* grid : {dbgCriticalDates, dbgArchived, dgbStaffDocument})
        grid->resizeColumnsToContents();
    // Buttons that act on a selected row are off while their list is empty. New and Add stay on
    // even for an unsaved member, since their handlers see to the saving.
    const bool critical = !qryCritical.IsEmpty();
    butEditCD->setEnabled(critical);
    butArchiveCd->setEnabled(critical);
    butDeleteCD->setEnabled(critical);
    butDeleteAD->setEnabled(!qryArchived.IsEmpty());
    butDelDoc->setEnabled(!qryStaffDocuments.IsEmpty());
    butOpenDoc->setEnabled(!qryStaffDocuments.IsEmpty());
}

// Keeps the values the calendar reminders depend on, for SaveRecord to compare with. FormShow
// calls it only for a stored member; for a new one the original dates stay invalid, so any date in
// the sheet counts as changed.
void TfrmSRS::Remember()
{
    originalStart_ = FieldDate(qryStaff, "StaffStartDate");
    originalBirth_ = FieldDate(qryStaff, "StaffDateOfBirth");
    originalProbation_ = FieldDate(qryStaff, "StaffProbationDateDue");
    // The month is compared as a code worked out from the box's text, in the same way as in
    // SaveRecord, so that an untouched box gives equal codes.
    originalReviewCode_ = ReviewMonthCode(ui::ToAnsiOrRaise(cmbMonth->currentText()));
}

void TfrmSRS::EditMember()
{
    // Takes both rows of the member into edit. This throws when another copy of the program holds
    // the record; FormShow lets that end the loading, while KeepEditing turns it into a message.
    EditCurrentStaffRecord(qryStaff, qryStaffAdditional, staffId_);
}

void TfrmSRS::FormShow()
{
    // Opening the tables and filling in a new member's defaults change fields without the user.
    // With loading_ set the change handler ignores them, and changed_ is cleared at the end for
    // the same reason.
    loading_ = true;
    suiPageControl1->setCurrentIndex(0);
    OpenTables();
    if (staffId_ > 0) {
        // The sheet holds the member's record while it is open; where
        // another user holds it, or has moved her off the current list since
        // it showed her, the sheet is not shown.
        EditMember();
        Remember();
    } else {
        staffId_ = 0;
        qryStaff.Append();
        // The defaults are written into the row just appended, so Append has to come first.
        SetNewStaffDefaults(qryStaff, context_.BusinessABN);
        qryStaffAdditional.Append();
    }
    // Set directly because toggled fires only when the tick changes: a record whose box has the
    // same state as before would give no signal.
    edtAllowances->setEnabled(chkAllowances->isChecked());
    UpdateCaption();
    loading_ = false;
    changed_ = false;
    edtPN->setFocus();
}

void TfrmSRS::UpdateCaption()
{
    // The boxes hold what was typed: a box being left has not yet written
    // its text into the row.
    const QString first = edtFirst->text();
    const QString surname = edtSurname->text();
    // With both boxes empty the title is left as it is, so a new sheet reads "Staff Record Sheet"
    // until a name has been entered.
    if (!(first + surname).isEmpty())
        setWindowTitle(QStringLiteral("Staff Record Sheet: ") + first + QLatin1Char(' ') + surname);
}

// UpdateRecord makes the bound boxes write text they still hold into the row; nothing is posted to
// the database. It has to run before a field or changed_ is read, since the box that has the focus
// may not have written its text yet, and that write is what sets changed_.
void TfrmSRS::CommitEdits()
{
    for (TQUVQuery* query : {&qryStaff, &qryStaffAdditional})
        if (Editing(*query))
            query->UpdateRecord();
}

// Checks the text in the boxes, not the fields, so it needs no CommitEdits first. A name made only
// of spaces counts as missing.
bool TfrmSRS::ValidateNames()
{
    if (edtSurname->text().trimmed().isEmpty()) {
        dm_.ShowError(QStringLiteral("Please enter the Surname"));
        edtSurname->setFocus();
        return false;
    }
    if (edtFirst->text().trimmed().isEmpty()) {
        dm_.ShowError(QStringLiteral("Please enter the First Name"));
        edtFirst->setFocus();
        return false;
    }
    return true;
}

// Checks only memos whose column is known and has a size; other editors, and columns with size 0,
// are passed over. It stops at the first text that is too long.
bool TfrmSRS::ValidateLengths()
{
    for (const auto& [name, widget] : editors_) {
        auto* memo = dynamic_cast<ui::TDBMemo*>(widget);
        const TStaffColumn* column = FindStaffColumn(name);
        if (!memo || !column || column->Size == 0)
            continue;
        // The length is taken from the converted text with each line break as two characters,
        // though the memo holds one. For a size of 10, "abcd", a break and "efgh" just fits with 4
        // + 2 + 4; one more letter makes 11 and is refused. Text that cannot be converted has no
        // length to compare and passes this check.
        const std::optional<std::string> text = ui::ToAnsi(memo->toPlainText().replace(QLatin1Char('\n'), "\r\n"));
        if (text && text->size() > static_cast<std::size_t>(column->Size)) {
            dm_.ShowError(QStringLiteral("\"%1\" holds at most %2 characters.")
                              .arg(QString::fromLatin1(column->Label))
                              .arg(column->Size));
            memo->setFocus();
            return false;
        }
    }
    return true;
}

// Finds the tab that holds the box and brings it to the front. The tab's widget is the scroll area
// around the page, but isAncestorOf looks through every level of nesting.
void TfrmSRS::FocusBox(QWidget* box)
{
    for (int i = 0; i < suiPageControl1->count(); ++i)
        if (suiPageControl1->widget(i)->isAncestorOf(box))
            suiPageControl1->setCurrentIndex(i);
    // This comes after the page change because switching to Staff Info moves the focus to the
    // street box; the box asked for must have the last word.
    box->setFocus();
}

// An empty error text means the date is accepted. BirthDateError gets the date from the field as
// well as the text the box displays, so the birth date's editor has to be a line edit.
bool TfrmSRS::ValidateBirthDate()
{
    CommitEdits();
    auto* box = qobject_cast<QLineEdit*>(Editor("StaffDateOfBirth"));
    const QString error = BirthDateError(FieldDate(qryStaff, "StaffDateOfBirth"), services_.Clock().Today(),
                                         box->displayText().trimmed());
    if (error.isEmpty())
        return true;
    dm_.ShowError(error + QStringLiteral(" for \"Date of Birth\"."));
    FocusBox(box);
    return false;
}

// The column only names the box to go back to; the check itself compares the same two dates in
// either case. OK passes the start date, the delayed check passes whichever date was changed.
bool TfrmSRS::ValidateStartDate(const char* column)
{
    // Committing can change a date field and so set startCheck_ through the change handler.
    // Clearing it afterwards drops that request too: the queued call finds it empty, and the same
    // message is not shown twice.
    CommitEdits();
    // A check waiting for the box to be left is made here.
    startCheck_.clear();
    const QString error = StartDateError(FieldDate(qryStaff, "StaffDateOfBirth"), FieldDate(qryStaff, "StaffStartDate"));
    if (error.isEmpty())
        return true;
    dm_.ShowError(error);
    FocusBox(Editor(column));
    return false;
}

// startCheck_ holds the column to check and also tells that a call is already queued. When the
// birth date and then the start date change before the queued call runs, there is one check, and a
// failure goes to the start date's box.
void TfrmSRS::CheckStartDateLater(const std::string& column)
{
    // The box is being left: the message waits until the focus has moved.
    const bool queued = !startCheck_.empty();
    startCheck_ = column;
    if (queued)
        return;
    // With the sheet as context object, Qt drops the queued call if the sheet is destroyed before
    // it runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Nothing is left to check when OK has already made the check, or when the record is
            // no longer being edited.
            if (startCheck_.empty() || !Editing(qryStaff))
                return;
            // A copy is needed: ValidateStartDate clears startCheck_ and uses the column name
            // after that. The call runs from the event loop, outside the buttons' guard, so it
            // brings its own.
            const std::string column = startCheck_;
            dm_.Guard([&] { ValidateStartDate(column.c_str()); });
        },
        Qt::QueuedConnection);
}

// Stores both rows and returns the member's id. Callers validate first, as nothing is checked
// here. With keepEditing the sheet goes on holding the record after the save; without it the
// caller is about to close the sheet.
std::int32_t TfrmSRS::SaveRecord(bool keepEditing)
{
    CommitEdits();
    // The dates, month and name are copied before saving, because the queries are reopened below
    // and may end up without a row. The reminders work from these copies.
    const QDate start = FieldDate(qryStaff, "StaffStartDate");
    const QDate birth = FieldDate(qryStaff, "StaffDateOfBirth");
    const QDate probation = FieldDate(qryStaff, "StaffProbationDateDue");
    const std::int32_t code = ReviewMonthCode(ui::ToAnsiOrRaise(cmbMonth->currentText()));
    // Compared with the values at loading or at the last save, so a second save in the same sheet
    // brings up only what has changed since.
    const bool startChanged = start != originalStart_;
    const bool codeChanged = code != originalReviewCode_;
    const bool birthChanged = birth != originalBirth_;
    const bool probationChanged = probation != originalProbation_;
    const QString name = edtFirst->text() + QLatin1Char(' ') + edtSurname->text();

    // A failure leaves the sheet as typed, to be saved again.
    const std::int32_t id = SaveStaffRecord(dm_, qryStaff, qryStaffAdditional, staffId_, name);
    // From here on the member counts as stored: a further save is made under this id, and the
    // lists open for it.
    staffId_ = id;
    // The sheet shows the stored record while the calendar is asked about;
    // a failure to read it back leaves the boxes empty, the save made. A
    // sheet that stays open holds its member's record again before the
    // question, so that no other copy takes it while the question is up.
    loading_ = true;
    try {
        OpenStaffRecord(dm_, qryStaff, qryStaffAdditional, id);
    } catch (const ui::EScriptFailure&) {
        // A script failure goes on to the caller; another failure to read the record back ends in
        // the handler below, as the save itself has succeeded.
        throw;
    } catch (const std::exception&) {
    }
    if (keepEditing)
        KeepEditing(name);
    loading_ = false;

    // The calendar is asked about once the rows are stored: the save the user
    // confirmed never waits behind its question.
    if ((startChanged || codeChanged || birthChanged || probationChanged) && reminders_.RemindersWanted()) {
        // The performance review depends on the start date as well as the month. A new start date
        // therefore leads to both the start and the review reminder, while a new month alone leads
        // to the review only, and only if there is a start date. A date that was removed is
        // invalid and adds no reminder.
        reminders_.AsOneStep([&] {
            if (start.isValid() && startChanged)
                reminders_.AddStartDateReminder(id, name, start);
            if (start.isValid() && (startChanged || codeChanged))
                reminders_.AddPerformanceReviewReminder(id, name, code, probation, start);
            if (birth.isValid() && birthChanged)
                reminders_.AddBirthdayReminder(id, name, birth);
            if (probation.isValid() && probationChanged)
                reminders_.AddProbationReminder(id, name, probation);
        });
    }
    // The saved values become the new basis for comparison, for a sheet that stays open after this
    // save.
    originalStart_ = start;
    originalBirth_ = birth;
    originalProbation_ = probation;
    originalReviewCode_ = code;
    changed_ = false;
    return id;
}

void TfrmSRS::butOKClick()
{
    // The checks stop at the first one that fails, so the user gets one message at a time. They
    // come before the test of changed_, which is reliable only after the boxes have been
    // committed.
    if (!ValidateNames() || !ValidateLengths() || !ValidateBirthDate() || !ValidateStartDate("StaffStartDate"))
        return;
    CommitEdits();
    if (!changed_) {
        done(ui::mrOk);
        return;
    }
    // Yes saves and closes with mrOk; No drops the edits and closes with mrCancel. For Cancel
    // neither branch runs, and the sheet stays open with what was typed.
    const int answer = services_.Messages().Show(
        {QStringLiteral("Save"), QStringLiteral("Save changes to database?"), ui::TMessageIcon::Question,
         ui::TMessageButtons::YesNoCancel});
    if (answer == ui::mrYes) {
        SaveRecord();
        done(ui::mrOk);
    } else if (answer == ui::mrNo) {
        for (TQUVQuery* query : {&qryStaff, &qryStaffAdditional}) {
            if (Editing(*query))
                query->Cancel();
            query->Close();
        }
        changed_ = false;
        done(ui::mrCancel);
    }
}

void TfrmSRS::butCancelClick()
{
    // Text in the box that still has the focus must reach the row first, or a last edit would not
    // count as a change and the question would be left out.
    CommitEdits();
    if (qryStaff.Active() && changed_) {
        if (dm_.AskYesNo(QStringLiteral("All changes will be lost, confirm?"), ui::mrNo) != ui::mrYes)
            return;
        if (Editing(qryStaff))
            qryStaff.Cancel();
        changed_ = false;
    }
    done(ui::mrCancel);
}

// QDialog comes here for the Escape key and when the window is closed, so both ask the same
// question as the Cancel button. When the user keeps the sheet, done() is not called and the
// dialog stays visible.
void TfrmSRS::reject()
{
    dm_.Guard([this] { butCancelClick(); });
}

void TfrmSRS::closeEvent(QCloseEvent* event)
{
    // Closing asks first; what was typed stays when the answer is No.
    QDialog::closeEvent(event);
    // QDialog's handler calls reject() and ignores the event if the dialog is still visible
    // afterwards. An event that is not accepted therefore means the user chose to stay, and the
    // rows must remain in edit.
    if (!event->isAccepted())
        return;
    // A sheet without changes closes with its rows still in edit state, as butCancelClick then
    // skips its Cancel; that edit ends here.
    for (TQUVQuery* query : {&qryStaff, &qryStaffAdditional})
        if (Editing(*query))
            query->Cancel();
    qryStaff.Close();
}

// Takes the member's record into edit again after a save. If that fails, the sheet turns into a
// display of what was stored.
void TfrmSRS::KeepEditing(const QString& name)
{
    bool editing = false;
    dm_.Guard([&] {
        try {
            EditMember();
            editing = true;
        } catch (const std::exception& e) {
            // Only a record held by another copy gets the message below. Any other failure goes on
            // to the surrounding Guard; in both cases editing stays false and the boxes are shut
            // off.
            if (!RecordLockedByOther(e))
                throw;
            const QString member = name.trimmed();
            dm_.ShowError(member + QStringLiteral(" was saved. Another copy of Tessaline (a second window of the "
                                                  "program, or another computer that shares the data) is editing ") +
                          member +
                          QStringLiteral("'s record now, so this record sheet can no longer change it. Close it, "
                                         "and choose Edit again once the other copy has finished."));
        }
    });
    if (editing)
        return;
    // What was saved stays in sight; no box takes typing that could not be
    // stored (nor waits for the other copy's lock at a keystroke).
    datStaff.AutoEdit = false;
    datStaffAdditional.AutoEdit = false;
    // Only the two pages of bound boxes are disabled. The lists stay usable, because their rows
    // are stored under staffId_ and not through the two queries in question.
    generalPage_->setEnabled(false);
    staffInfoPage_->setEnabled(false);
}

// ---- critical dates -----------------------------------------------------------------------

bool TfrmSRS::SavedForChildRow(const QString& question)
{
    // A date or document is stored under the member's id, so the id has to exist first. A member
    // already stored passes at once: edits waiting in the sheet are neither validated nor saved
    // here.
    if (staffId_ > 0)
        return true;
    if (!ValidateNames() || !ValidateLengths() || !ValidateBirthDate() || !ValidateStartDate("StaffStartDate"))
        return false;
    if (dm_.AskYesNo(question) != ui::mrYes)
        return false;
    // The sheet stays open for the new row, so the record is taken into edit again.
    SaveRecord(true);
    OpenLists();
    return true;
}

// Gives the id of the query's current row, or 0 when the query is closed or empty. Callers treat 0
// as nothing selected.
std::int32_t TfrmSRS::SelectedId(TQUVQuery& query, const char* field)
{
    return query.Active() && !query.IsEmpty() ? query.FieldByName(field).AsInteger() : 0;
}

void TfrmSRS::butNewCDClick()
{
    // The dialog comes before the saving of a new member, so cancelling it leaves the member
    // unsaved. Both dates start at today.
    TFCriticalDate dialog(dm_, this);
    const QDate today = services_.Clock().Today();
    dialog.dtpCritical->setDate(today);
    dialog.dtpReminder->setDate(today);
    if (services_.Modal().Run(dialog) != ui::mrOk)
        return;
    if (!SavedForChildRow(QStringLiteral("The new staff record must be saved before store this critical date, confirm?")))
        return;
    // The reminder starts out as nullopt and gets a date only when "no reminder" is not ticked; an
    // empty one also skips the calendar further down.
    TCriticalDate date{dialog.edtItem->text(), dialog.dtpCritical->date(), std::nullopt,
                       dialog.memNote->toPlainText(), {}};
    if (!dialog.chkNoRem->isChecked())
        date.Reminder = dialog.dtpReminder->date();
    // The confirmed date is stored before the calendar is asked about.
    const std::int32_t id = InsertCriticalDate(dm_, staffId_, date);
    OpenLists();
    if (date.Reminder && reminders_.RemindersWanted()) {
        // The row was stored without an appointment. What the calendar step returns is written to
        // it afterwards, and the lists are read again so that "Sent to Calendar" shows it.
        SetCriticalDateAppointment(dm_, id, reminders_.AddCustomReminder(date.Item, date.Notes, {}, *date.Reminder));
        OpenLists();
    }
}

void TfrmSRS::butEditCDClick()
{
    const std::int32_t id = SelectedId(qryCritical, "CustomRemID");
    if (id == 0)
        return;
    // Taken along into the changed date below, so that storing the edit does not lose the link to
    // an appointment the calendar already has.
    const QString oldEntry = CriticalDateAppointmentId(dm_, id);
    TFCriticalDate dialog(dm_, this);
    dialog.Tag = 1;
    dialog.edtItem->setText(ui::ToQString(qryCritical.FieldByName("CustomRemItem").AsString()));
    dialog.dtpCritical->setDate(FieldDate(qryCritical, "CustomRemCriticalDate"));
    dialog.memNote->setPlainText(ui::ToQString(qryCritical.FieldByName("CustomRemNotes").AsString()));
    const QDate reminder = FieldDate(qryCritical, "CustomRemReminderDate");
    // A date stored without a reminder opens with "no reminder" ticked, the reverse of how the
    // dialog is read back below.
    if (reminder.isValid())
        dialog.dtpReminder->setDate(reminder);
    else
        dialog.chkNoRem->setChecked(true);
    // Called by hand because setChecked does not emit clicked, so the dialog would not react to
    // the state it starts with.
    dialog.chkNoRemClick();
    if (services_.Modal().Run(dialog) != ui::mrOk)
        return;
    TCriticalDate date{dialog.edtItem->text(), dialog.dtpCritical->date(), std::nullopt,
                       dialog.memNote->toPlainText(), oldEntry};
    if (!dialog.chkNoRem->isChecked())
        date.Reminder = dialog.dtpReminder->date();
    // The confirmed change is stored first, still naming the appointment the
    // calendar holds; the calendar follows.
    UpdateCriticalDate(dm_, id, date);
    OpenLists();
    if (date.Reminder && reminders_.RemindersWanted()) {
        // Reached only when the date has a reminder and reminders are wanted. If either is
        // missing, the other branch removes the old appointment.
        reminders_.SendEditedCriticalDate(staffId_, id, date);
    } else {
        // Gone from the calendar, the appointment is forgotten by the date too.
        reminders_.DeleteItem(oldEntry);
    }
    // Read once more because the calendar step can change which appointment the row names, and
    // with it the "Sent to Calendar" column.
    OpenLists();
}

void TfrmSRS::butArchiveCdClick()
{
    // Without a selected row the question is not asked, since the test for 0 comes first.
    const std::int32_t id = SelectedId(qryCritical, "CustomRemID");
    if (id == 0 ||
        dm_.AskYesNo(QStringLiteral("Selected Critical Date record will be archived, confirm?"), ui::mrNo) != ui::mrYes)
        return;
    // The appointment is looked up and removed while the row is still a current one. After
    // archiving, the row leaves this list and appears in the archived one with today's date.
    reminders_.DeleteItem(CriticalDateAppointmentId(dm_, id));
    ArchiveCriticalDate(dm_, id, services_.Clock().Today());
    OpenLists();
}

void TfrmSRS::butDeleteCDClick()
{
    if (dm_.AskYesNo(QStringLiteral("Selected Critical Date record will be deleted, confirm?"), ui::mrNo) != ui::mrYes)
        return;
    const std::int32_t id = SelectedId(qryCritical, "CustomRemID");
    if (id == 0)
        return;
    // This must come before the row is deleted, because the appointment's id is looked up through
    // the row.
    reminders_.DeleteItem(CriticalDateAppointmentId(dm_, id));
    DeleteCriticalDate(dm_, id);
    OpenLists();
}

void TfrmSRS::butDeleteADClick()
{
    if (dm_.AskYesNo(QStringLiteral("Selected Archived Date record will be deleted, confirm?"), ui::mrNo) != ui::mrYes)
        return;
    // There is no calendar step here: butArchiveCdClick removes the appointment at the time a date
    // is archived.
    if (const std::int32_t id = SelectedId(qryArchived, "CustomRemID")) {
        DeleteCriticalDate(dm_, id);
        OpenLists();
    }
}

// ---- documents ----------------------------------------------------------------------------

void TfrmSRS::butAddDocClick()
{
    // Here a new member is saved before the dialog opens, unlike for a critical date, because the
    // dialog itself is given the member's id. After OK only the lists have to be read again.
    if (!SavedForChildRow(QStringLiteral("The new staff record must be saved before store this document link, confirm?")))
        return;
    TAddStaffDocument dialog(dm_, services_, this);
    dialog.StaffID = staffId_;
    if (services_.Modal().Run(dialog) == ui::mrOk)
        OpenLists();
}

void TfrmSRS::butDelDocClick()
{
    // The id is read before the question, so with no row selected nothing is asked.
    const std::int32_t id = SelectedId(qryStaffDocuments, "StaffDocID");
    if (id == 0 ||
        dm_.AskYesNo(QStringLiteral("Selected Staff Document link will be deleted, confirm?"), ui::mrNo) != ui::mrYes)
        return;
    DeleteStaffDocument(dm_, id);
    OpenLists();
}

void TfrmSRS::butOpenDocClick()
{
    if (qryStaffDocuments.IsEmpty())
        return;
    // The path goes to the shell as it is stored. When the shell reports failure, the message
    // names the path so that the user can see which link no longer works.
    const QString path = ui::ToQString(qryStaffDocuments.FieldByName("StaffDocFile").AsString());
    if (!services_.Shell().OpenDocument(path))
        dm_.ShowError(QStringLiteral("The document \"") + path + QStringLiteral("\" cannot be opened."));
}
