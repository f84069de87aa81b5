// Every delivered template a wizard fills with fields of its own, merged
// through the wizard in the started program: no field the merge knows is
// left showing its name, neither on the printed pages nor in the stored
// company document, however often the template names the field. And the
// letters of offer read for every choice of the staff form: nothing that
// says other than what was chosen, pay as money, no line twice.
#include "ShellTestSupport.h"
#include "StaffTestSupport.h"

#include "DocumentMerge.h"
#include "PageRenderer.h"
#include "PrintJob.h"
#include "DocumentsSql.h"
#include "RtfReader.h"
#include "SeedContent.h"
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
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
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
        // The delivered certificate names each of its fields once; here it
        // names them twice, so a merge that fills only the first of a name shows.
        const std::string certificate =
            probe.Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=:N",
                        {TSqlParam::Integer("N", CertificateOfService)});
        const std::size_t end = certificate.rfind('}');
        ASSERT_NE(end, std::string::npos);
        std::string again = "\\pard Once more:";
        for (const TMergeValue& value : CertificateOfServiceValues({}, {}, {}, {})) {
            const std::string name = value.Field.toStdString();
            again += " {\\field{\\*\\fldinst MERGEFIELD " + name + "}{\\fldrslt \\'ab" + name + "\\'bb}}";
        }
        probe.Exec("UPDATE MasterDocs SET MasterDocsText=:T WHERE MasterDocsNumber=:N",
                   {TSqlParam::Memo("T", certificate.substr(0, end) + again + "\\par}"),
                    TSqlParam::Integer("N", CertificateOfService)});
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

    // The names of the template's merge fields, each as often as it stands there.
    std::multiset<QString> TemplateFields(std::int32_t number)
    {
        const std::string text = TDatabaseProbe(DatabaseFile())
                                     .Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=:N",
                                            {TSqlParam::Integer("N", number)});
        ui::WPDocument doc;
        ui::LoadDocument(doc, text);
        std::multiset<QString> names;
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
    // The fixture's certificate names each of its fields twice.
    const std::multiset<QString> certificateFields = TemplateFields(CertificateOfService);
    for (const TMergeValue& value : CertificateOfServiceValues({}, {}, {}, {}))
        EXPECT_EQ(certificateFields.count(value.Field), 2u) << value.Field.toStdString();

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
        ASSERT_GE(fields.size(), 4u) << "the template holds the wizard's fields";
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

// ---- what the letters say for every choice the wizards offer ----------------------------------

// The delivered template merged as the wizards merge it for the staff form
// as it stands (and the business fields), as plain text. With
// QUV_LETTER_PDF_DIR set (scripts/letters-pdf.sh), the merged document is
// also written there as a PDF named `label`, as the program writes PDFs.
QString MergedTemplate(ui::WPDocument& doc, std::int32_t number, const QString& label,
                       const std::function<void(ui::WPDocument&)>& merge)
{
    ui::LoadDocument(doc, seed::ReadContent("templates/" + std::to_string(number) + ".rtf"));
    MergeValues(doc, {{QStringLiteral("BUSINESSNAME"), QStringLiteral("Harbour Caf\u00e9")},
                      {QStringLiteral("ABN"), QStringLiteral("51 824 753 556")}});
    merge(doc);
    if (const QString folder = qEnvironmentVariable("QUV_LETTER_PDF_DIR"); !folder.isEmpty())
        ui::ExportPdf(doc, QDir(folder).filePath(label + QStringLiteral(".pdf")), label);
    return doc.PlainText();
}

std::string Listed(const QStringList& faults)
{
    return faults.join(QStringLiteral("; ")).toStdString();
}

// The letter's sentences, each line and list entry apart.
QStringList Sentences(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("(?<=[.!?])\\s+|\\n")), Qt::SkipEmptyParts);
}

// What a reader finds wrong in a merged document: a field left showing its
// name, a line printed twice in a row, a signature line more than once or on
// another page than the words it signs.
QStringList DocumentFaults(const ui::WPDocument& doc)
{
    const QString text = doc.PlainText();
    QStringList faults;
    const ui::PageRenderer pages(doc);
    int signature = -1, signs = -1;
    for (int page = 0; page < pages.PageCount(); ++page) {
        const QString printed = pages.PageText(page);
        if (printed.contains(QStringLiteral("Signature:")))
            signature = page;
        if (printed.contains(QStringLiteral(", accept the offer")))
            signs = page;
    }
    if (signature != signs)
        faults << QStringLiteral("the signature on page %1, what it signs on page %2")
                      .arg(signature + 1)
                      .arg(signs + 1);
    if (text.contains(QChar(0x00ab)))
        faults << QStringLiteral("a field left unfilled");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty() && lines[i].trimmed() == lines[i - 1].trimmed())
            faults << QStringLiteral("the line \"%1\" twice").arg(lines[i].trimmed());
    if (const qsizetype signatures = text.count(QStringLiteral("Signature:")); signatures > 1)
        faults << QStringLiteral("\"Signature:\" %1 times").arg(signatures);
    return faults;
}

// What in a merged letter of offer says other than the offer chosen, or
// writes its pay otherwise than as money.
QStringList LetterFaults(const ui::WPDocument& doc, const TStaffOffer& o)
{
    const QString text = doc.PlainText();
    QStringList faults = DocumentFaults(doc);
    const QStringList sentences = Sentences(text);
    const auto saying = [&sentences](const QString& about) {
        QStringList found;
        for (const QString& s : sentences)
            if (s.contains(about, Qt::CaseInsensitive))
                found << s.trimmed();
        return found;
    };

    // Probation: none, or its length, the same wherever the letter speaks of it.
    const bool probation = o.ProbationIndex > 0;
    bool lengthSaid = false;
    for (const QString& s : saying(QStringLiteral("probation"))) {
        if (s == QLatin1String("Probation") || s == QLatin1String("Probation period"))
            continue; // a heading, a row's name
        const bool denies = s.contains(QStringLiteral(" not "));
        if (probation == denies)
            faults << QStringLiteral("with probation \"%1\": \"%2\"").arg(o.ProbationText, s);
        lengthSaid = lengthSaid || s.contains(o.ProbationText.toLower());
    }
    if (probation && !lengthSaid)
        faults << QStringLiteral("the probation period's length is not said");

    // Pay: money as a reader writes it.
    const QString pay = o.Salaried ? QStringLiteral("$85,000.00") : QStringLiteral("$32.50 per hour");
    if (!text.contains(pay))
        faults << QStringLiteral("the pay does not read \"%1\"").arg(pay);
    if (text.contains(QRegularExpression(QStringLiteral("\\$\\s|\\$\\d{4}|\\$/"))))
        faults << QStringLiteral("money not written as money");

    if (o.Salaried) {
        // Superannuation and overtime: included in the salary, paid on top, or left unsaid.
        const auto item = [&](std::size_t i, const char* name) {
            const bool in = o.Inclusions[i] && !o.Exclusions[i], out = o.Exclusions[i];
            for (const QString& s : saying(QString::fromLatin1(name))) {
                const bool saysIn = s.contains(QStringLiteral("include"), Qt::CaseInsensitive);
                const bool saysOut = s.contains(QStringLiteral("on top"), Qt::CaseInsensitive);
                if ((saysIn && !in) || (saysOut && !out))
                    faults << QStringLiteral("%1 %2: \"%3\"")
                                  .arg(QString::fromLatin1(name),
                                       in ? QStringLiteral("included") : out ? QStringLiteral("excluded")
                                                                            : QStringLiteral("neither"),
                                       s);
            }
        };
        item(SalarySuperannuation, "superannuation");
        item(SalaryOvertime, "overtime");
        if (o.Exclusions[SalaryOvertime] && text.contains(QStringLiteral("all hours")))
            faults << QStringLiteral("overtime excluded, yet the salary covers all hours");
    } else if (!saying(QStringLiteral("Employment status")).isEmpty() && !text.contains(o.EmploymentStatus)) {
        faults << QStringLiteral("the employment status chosen is not said");
    }
    return faults;
}

TEST(LetterWording, EachLetterOfOfferSaysWhatEveryChoiceOfTheWizardsChose)
{
    // The staff form the start-up and getting-started wizards share, merged
    // into the delivered letters by the wizards' merge, for every choice that
    // changes a letter's wording.
    TStaffForm form;
    const QDate today(2009, 3, 5);
    ui::WPDocument doc;
    const auto letter = [&form, &doc, today](std::int32_t number, const QString& label) {
        return MergedTemplate(doc, number, label, [&](ui::WPDocument& d) {
            MergeLetterOfOffer(d, form.Offer(), QStringLiteral("Harbour Caf\u00e9"), today);
        });
    };
    const int probations[] = {0, 3, 8}; // "None", "3 Months", "2 Weeks"
    int letters = 0;

    FillWages(form, QStringLiteral("Ann"), QStringLiteral("Lee"));
    form.wage_.Rate->setText(QStringLiteral("32.5"));
    for (int probation : probations)
        for (int status = 0; status < form.wage_.Status->count(); ++status) {
            form.wage_.Probation->setCurrentIndex(probation);
            form.wage_.Status->setCurrentIndex(status);
            const TStaffOffer offer = form.Offer();
            SCOPED_TRACE(("wages, probation " + offer.ProbationText + ", " + offer.EmploymentStatus).toStdString());
            const QString text =
                letter(LetterOfOfferNumber(offer),
                       QStringLiteral("121 probation %1, %2").arg(offer.ProbationText, offer.EmploymentStatus));
            const QStringList faults = LetterFaults(doc, offer);
            EXPECT_TRUE(faults.isEmpty()) << Listed(faults) << "\n" << text.toStdString();
            ++letters;
        }

    form.SetSalaried(true);
    FillSalaried(form, QStringLiteral("Bea"), QStringLiteral("Lee"));
    form.salary_.Rate->setText(QStringLiteral("85000"));
    const auto tick = [](QListWidget* list, std::size_t item, bool on) {
        list->item(int(item))->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    for (int probation : probations)
        for (int super = 0; super < 3; ++super)         // neither, included, excluded
            for (int overtime = 0; overtime < 3; ++overtime) {
                form.salary_.Probation->setCurrentIndex(probation);
                for (QListWidget* list : {form.salary_.Inclusions, form.salary_.Exclusions})
                    for (int i = 0; i < list->count(); ++i)
                        list->item(i)->setCheckState(Qt::Unchecked);
                tick(form.salary_.Inclusions, SalarySuperannuation, super == 1);
                tick(form.salary_.Exclusions, SalarySuperannuation, super == 2);
                tick(form.salary_.Inclusions, SalaryOvertime, overtime == 1);
                tick(form.salary_.Exclusions, SalaryOvertime, overtime == 2);
                const TStaffOffer offer = form.Offer();
                SCOPED_TRACE("salaried, probation " + offer.ProbationText.toStdString() + ", super " +
                             std::to_string(super) + ", overtime " + std::to_string(overtime));
                const char* kinds[] = {"neither", "included", "on top"};
                const QString text = letter(LetterOfOfferNumber(offer),
                                            QStringLiteral("122 probation %1, super %2, overtime %3")
                                                .arg(offer.ProbationText, QLatin1String(kinds[super]),
                                                     QLatin1String(kinds[overtime])));
                const QStringList faults = LetterFaults(doc, offer);
                EXPECT_TRUE(faults.isEmpty()) << Listed(faults) << "\n" << text.toStdString();
                ++letters;
            }
    EXPECT_EQ(letters, 12 + 27);

    // The certificate of service has no choices but its dates.
    const QString certificate = MergedTemplate(doc, CertificateOfService, QStringLiteral("332"), [](ui::WPDocument& d) {
        MergeValues(d, CertificateOfServiceValues(QStringLiteral("Liam O'Neil"), QStringLiteral("Cook"),
                                                    QDate(2008, 2, 4), QDate(2009, 6, 30)));
    });
    EXPECT_TRUE(DocumentFaults(doc).isEmpty()) << Listed(DocumentFaults(doc)) << "\n" << certificate.toStdString();
    EXPECT_TRUE(certificate.contains(QStringLiteral("from 4/02/2008 to 30/06/2009"))) << certificate.toStdString();
}

} // namespace
