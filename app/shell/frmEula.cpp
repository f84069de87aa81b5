/*
 * Builds the licence terms as one RTF string and shows them as a page in a modal dialog. The
 * constructor loads both variants into the dialog's own documents and ends with FormShow, which
 * gives the branded one to the page view and notes that choice in brand_. Printing builds the text
 * again from brand_ instead of using the loaded document, so brand_ and the document shown must
 * change together.
 */
#include "frmEula.h"

#include "AppContext.h"
#include "DM1.h"
#include "ModalRunner.h"
#include "PageView.h"
#include "RtfReader.h"
#include "UiServices.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One entry is one paragraph, printed in array order. Clauses 4 and 6 are two literals joined by
// the language into one entry, so a stray comma between them would split the clause.
const char* const Terms[] = {
    "1. Licence. You may install and use this software on the computers of one business.",
    "2. Copies. You may make copies of the software for backup purposes only.",
    "3. Your data. The documents and records you keep with the software are yours. Keep backups of them.",
    "4. Documents. The templates are general guidance and are not legal advice; have them checked for your "
    "circumstances before you rely on them.",
    "5. Warranty. The software is provided as it is, without warranty of any kind, to the extent the law allows.",
    "6. Liability. The maker is not liable for any loss arising from the use of the software, to the extent the "
    "law allows.",
    "7. Law. These terms are governed by the laws of the state or territory in which you bought the software.",
};

// Puts a backslash before the three characters RTF reads as markup, so "a{b}" becomes "a\{b\}".
// Only plain text may go through here; markup would come out as visible characters.
std::string Escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '{' || c == '}')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string EulaText(bool brand)
{
    const std::string title = brand ? "Brindlemoor Tessaline" : "Tessaline";
    // Sizes after \fs are in half-points: the body's 20 is 10 pt and the title's 28 is 14 pt. The
    // inner group ends the bold before the terms start.
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20{\\b\\fs28 " + Escape(title) +
                      "\\par Software License Terms And Conditions\\par}\\par ";
    rtf += "Please read these terms. By using the software you agree to them.\\par\\par ";
    for (const char* term : Terms)
        rtf += Escape(term) + "\\par\\par ";
    if (brand)
        rtf += "Your Brindlemoor adviser provides support for this copy of the software.\\par ";
    // This brace closes the group opened at the very start, so added text must come before it.
    return rtf + "}";
}

TEULA::TEULA(TDMGeneral& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("EULA"));
    setWindowTitle(QStringLiteral("Software License Terms And Conditions"));
    ui::LoadDocument(wprEULA, EulaText(false));
    ui::LoadDocument(wprEULABrindlemoor, EulaText(true));
    pvwEULA = new ui::PageView(this);
    pvwEULA->setObjectName(QStringLiteral("pvwEULA"));
    butPrint = new QPushButton(QStringLiteral("Print"), this);
    butPrint->setObjectName(QStringLiteral("butPrint"));
    butClose = new QPushButton(QStringLiteral("Close"), this);
    butClose->setObjectName(QStringLiteral("butClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(butPrint);
    buttons->addWidget(butClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pvwEULA, 1);
    layout->addLayout(buttons);
    resize(700, 600);
    connect(butPrint, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butPrintClick(); }); });
    connect(butClose, &QPushButton::clicked, this, &QDialog::accept);
    // The viewport is watched, not the view itself, because its size is what the page has to fit.
    pvwEULA->viewport()->installEventFilter(this);
    FormShow();
}

bool TEULA::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pvwEULA->viewport() && event->type() == QEvent::Resize)
        pvwEULA->FitWidth();
    return QDialog::eventFilter(watched, event);
}

void TEULA::FormShow()
{
    setWindowTitle(QStringLiteral("Brindlemoor Tessaline"));
    brand_ = true;
    pvwEULA->SetDocument(&wprEULABrindlemoor);
    pvwEULA->FitWidth();
}

void TEULA::butPrintClick()
{
    // A print run cancelled before must not stop this one.
    dm_.Context().PrintCancelled = false;
    dm_.PrintDocumentText(EulaText(brand_), "Software License Terms And Conditions");
}

void ShowEula(TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
{
    TEULA dialog(dm, parent);
    services.Modal().Run(dialog);
}
