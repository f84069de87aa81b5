// Every delivered template a wizard fills with fields of its own, merged
// through the wizard in the started program: no field the merge knows is
// left showing its name, neither on the printed pages nor in the stored
// company document, however often the template names the field.
#include "ShellTestSupport.h"
#include "StaffTestSupport.h"

#include "DocumentsSql.h"
#include "RtfReader.h"
#include "StaffWizard.h"
#include "UiText.h"
#include "WPDocument.h"
#include "frmCriticalDate.h"
#include "frmExitStaffWizard.h"
#include "frmMain.h"
#include "frmStaffLifecycle.h"
#include "frmStaffStartUpWizard.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

class LetterMergeTest : public TProgramFixture {
protected:
    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    void SetUp() override
    {
        Calendar = &FakeCalendar;
        FirstRun();
        // A current member for the exit wizard.
        TDatabaseProbe probe(DatabaseFile());
        probe.Exec("INSERT INTO Staff (StaffABN, StaffFirstName, StaffSurname, StaffPositionTitle, StaffStartDate) "
                   "VALUES (:ABN, 'Liam', 'O''Neil', 'Cook', :Start)",
                   {TSqlParam::Text("ABN", probe.Value("SELECT CompaniesABN FROM Companies WHERE CompaniesSelected=1")),
                    TSqlParam::Date("Start", DateValue(QDate(2008, 2, 4)))});
        ASSERT_TRUE(Start());
        App->Context().UseOutlook = false;
    }

    // The text of the first document printed from sheet `from` on, its
    // headers and footers with it.
    QString FirstDocumentPrinted(std::size_t from) const
    {
        QString text;
        for (std::size_t i = from; i < Pages.Sheets.size(); ++i) {
            const auto& sheet = Pages.Sheets[i];
            if (i > from && sheet.Index == 0)
                break;
            text += sheet.Header + QLatin1Char('\n') + sheet.Text + QLatin1Char('\n') + sheet.Footer + QLatin1Char('\n');
        }
        return text;
    }

    QString StoredText(const std::string& name)
    {
        ui::WPDocument doc;
        LoadStored(doc, name);
        return doc.PlainText();
    }

    // The names of the delivered template's merge fields, each once.
    std::set<QString> TemplateFields(std::int32_t number)
    {
        const std::string text = TDatabaseProbe(DatabaseFile())
                                     .Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=:N",
                                            {TSqlParam::Integer("N", number)});
        ui::WPDocument doc;
        ui::LoadDocument(doc, text);
        std::set<QString> names;
        for (const ui::FieldInfo& field : doc.Fields())
            names.insert(field.Name);
        return names;
    }

    void StartUpLetter(bool salaried, const QString& first)
    {
        Fakes.Modal.Expect<TStaffStartUpDlg>([&](TStaffStartUpDlg& w) {
            w.RbtnSalariedMember->setChecked(salaried);
            Click(w.butNext);
            if (salaried)
                FillSalaried(*w.StaffForm, first, QStringLiteral("Lee"));
            else
                FillWages(*w.StaffForm, first, QStringLiteral("Lee"));
            ToLastStep(w);
            Fakes.PrintDialogs.Answer(true);
            Click(w.butPrintAll);
            Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butCancel); });
            Click(w.butFinish);
            EXPECT_EQ(w.result(), QDialog::Accepted);
        });
        App->Main()->actWzStartUpData->trigger();
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }

    void ExitCertificate()
    {
        Fakes.Modal.Expect<TfrmWZExitStaff>([this](TfrmWZExitStaff& w) {
            w.cmbStaffMember->setCurrentIndex(w.cmbStaffMember->findText(QStringLiteral("Liam O'Neil")));
            w.dtpTermination->setDate(QDate(2009, 6, 30));
            ToLastStep(w);
            Fakes.PrintDialogs.Answer(true);
            Click(w.butPrintAll);
            Fakes.Modal.Expect<TfrmTerminate>([this](TfrmTerminate& d) {
                Fakes.Messages.Answer(ui::mrYes);
                Click(d.butOK);
            });
            Click(w.butFinish);
            EXPECT_EQ(w.result(), QDialog::Accepted);
        });
        App->Main()->actWzExitStaff->trigger();
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }

    TFakeCalendar FakeCalendar;
};

TEST_F(LetterMergeTest, EveryFieldOfEveryWizardTemplateIsFilledWhereverItStandsPrintedAndStored)
{
    // The fields the wizards' merges know: the business fields, the letter
    // of offer's of either pay kind and the certificate of service's.
    std::set<QString> known{QStringLiteral("BUSINESSNAME"), QStringLiteral("ABN")};
    TStaffOffer wages, salaried;
    salaried.Salaried = true;
    salaried.SuperRate = QStringLiteral("9");
    for (const TStaffOffer& offer : {wages, salaried})
        for (const TMergeValue& value : LetterOfOfferValues(offer, {}, QDate(2009, 3, 5)))
            known.insert(value.Field.toUpper());
    for (const TMergeValue& value : CertificateOfServiceValues({}, {}, {}, {}))
        known.insert(value.Field.toUpper());

    struct Run {
        std::function<void()> Script;
        std::string Stored;
    };
    const std::map<std::int32_t, Run> runs{
        {WagesLetterOfOffer, {[this] { StartUpLetter(false, QStringLiteral("Ann")); }, "LOO:Ann Lee"}},
        {SalariedLetterOfOffer, {[this] { StartUpLetter(true, QStringLiteral("Bea")); }, "LOO:Bea Lee"}},
        {CertificateOfService, {[this] { ExitCertificate(); }, "CS: Liam O'Neil"}},
    };
    std::set<std::int32_t> covered;
    for (const auto& [number, run] : runs)
        covered.insert(number);
    ASSERT_EQ(covered, std::set<std::int32_t>(WizardMergedTemplates.begin(), WizardMergedTemplates.end()));

    for (const auto& [number, run] : runs) {
        SCOPED_TRACE(number);
        std::set<QString> fields;
        for (const QString& name : TemplateFields(number))
            if (known.count(name.toUpper()))
                fields.insert(name);
        ASSERT_GE(fields.size(), 4u) << "the delivered template holds the wizard's fields";
        const std::size_t sheets = Pages.Sheets.size();
        run.Script();
        ASSERT_GT(Pages.Sheets.size(), sheets);
        const QString printed = FirstDocumentPrinted(sheets);
        const QString stored = StoredText(run.Stored);
        ASSERT_FALSE(stored.isEmpty());
        for (const QString& field : fields) {
            const QString shown = QStringLiteral("\u00ab") + field + QStringLiteral("\u00bb");
            EXPECT_FALSE(printed.contains(shown, Qt::CaseInsensitive)) << field.toStdString() << " printed";
            EXPECT_FALSE(stored.contains(shown, Qt::CaseInsensitive)) << field.toStdString() << " stored";
        }
        EXPECT_FALSE(printed.contains(QChar(0x00ab))) << printed.toStdString();
        EXPECT_FALSE(stored.contains(QChar(0x00ab))) << stored.toStdString();
    }
    // The letters name the business and the member in the signature and the acceptance too.
    EXPECT_EQ(StoredText("LOO:Ann Lee").count(QStringLiteral("Ann Lee")), 2);
}

} // namespace
