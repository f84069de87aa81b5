// One instance of the program for the two-instance tests: the program's own
// composition root on the data folder the driving test names, its windows
// offscreen, every dialog answered by script. It reads one command a line
// on its standard input, fields separated by "|", and writes one answer line
// on its standard output: "ok" with what was asked for, or "error" with the
// reason. Anything else the program writes goes to the error output.
//
//   start|<data folder>|<seed database>|<documents folder>
//   repair|Yes or No         the answer to the next question (the repair question)
//   messages                 the messages shown since the last call
//   show                     the staff file manager shown again (its lists re-read)
//   list                     the current list: id:first:surname:department, ";" between
//   add|<first>|<surname>|<home city>
//   addmany|<count>|<prefix> members <prefix>1 .. <prefix><count>, home city as the surname
//   edit|<id>|<column>|<text>|post or hold
//       the member's record sheet: the column typed over and saved; "hold"
//       answers "ok held" with the sheet open and serves further commands
//       until "post" or "cancel" ends it. Where the sheet does not open (the
//       member's record is another copy's) the answer is "ok not opened".
//   cell|<surname>|<column>|<text>  the member's cell of the current grid typed over
//   move|<id>|<to>           the member moved through the staff file manager's
//       buttons, its lists read first, every dialog confirmed: to Terminated
//       (Terminate), Deleted (Delete, the note "left company") or Gone
//       (Delete, then Delete on the Deleted page for good); "ok moved" once
//       she is there
//   savedoc|<template number>|<name>|<text>  a company document stored
//   backup|<file>            a backup through the Database Maintenance window's
//       Backup button, the file chosen and a file of that name replaced;
//       "ok" with the messages shown
//   tree|<category>          the category's tree read again: its nodes' texts
//   txn|<count>|<prefix>     a transaction begun and members inserted, left open
//   sql|<select>             the rows of a query on the program's connection
//   stop                     the program ended (the database closed)
//   quit
// Started with "--as-user <uid> <gid> <group>" by the superuser, it runs as
// that user, in that group as well (a second user of a folder a group shares).
#include "CompanyDocuments.h"
#include "DM1.h"
#include "PrintJob.h"
#include "QUVMain.h"
#include "SqlParams.h"
#include "TessalineApp.h"
#include "UiFakes.h"
#include "UiServices.h"
#include "UiText.h"
#include "frmDatabaseMaintenance.h"
#include "frmMain.h"
#include "frmStaffFileManager.h"
#include "frmStaffLifecycle.h"
#include "frmStaffRecordSheet.h"
#include "StaffGrid.h"
#include "StaffReminders.h"
#include "StaffSql.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <grp.h>
#include <unistd.h>

namespace {

class TInstance {
public:
    explicit TInstance(std::FILE* answers) : answers_(answers)
    {
        ui::SetScriptFailureHandler([this](const QString& what) { scriptFailures_ += what + QLatin1Char(' '); });
    }
    ~TInstance()
    {
        app_.reset();
        ui::SetScriptFailureHandler({});
    }

    // Serves commands until "quit" or the end of the input; inside a held
    // edit, until one of `ends` arrives, which is returned unanswered.
    QString Serve(const QStringList& ends = {})
    {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line);
            const QString verb = command.section(QLatin1Char('|'), 0, 0);
            if (ends.contains(verb))
                return command;
            if (verb == QLatin1String("quit"))
                break;
            QString answer;
            try {
                answer = Run(command);
            } catch (const std::exception& e) {
                answer = QStringLiteral("error ") + ui::ToQString(e.what());
            }
            QCoreApplication::processEvents();
            Answer(answer);
        }
        return {};
    }

private:
    void Answer(QString answer)
    {
        if (!scriptFailures_.isEmpty()) {
            answer = QStringLiteral("error script: ") + scriptFailures_;
            scriptFailures_.clear();
        }
        answer.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        std::fputs(answer.toUtf8().append('\n').constData(), answers_);
        std::fflush(answers_);
    }

    TDMGeneral& DM()
    {
        if (!app_ || !app_->DMGeneral())
            throw std::runtime_error("the program is not running");
        return *app_->DMGeneral();
    }
    TfrmSFM& SFM()
    {
        if (!app_ || !app_->frmSFM())
            throw std::runtime_error("the program is not running");
        return *app_->frmSFM();
    }

    static void Type(QWidget* box, const QString& text)
    {
        if (!box)
            throw std::runtime_error("no such box");
        if (auto* edit = qobject_cast<QLineEdit*>(box))
            edit->selectAll();
        QTest::keyClicks(box, text);
    }

    // The record sheet's OK with "Save changes to database?" answered Yes
    // and, for a new member, the calendar reminders declined; whether the
    // sheet closed (a refused post leaves it open).
    bool Save(TfrmSRS& sheet)
    {
        const bool adding = sheet.StaffID() == 0;
        fakes_.Messages.Answer(ui::mrYes);
        if (adding)
            fakes_.Messages.Answer(ui::mrCancel);
        const std::size_t shown = fakes_.Messages.Shown.size();
        sheet.butOK->click();
        // The questions answered here, and the word that the declined
        // reminders were not made, are the script's, not news for the driver.
        auto& messages = fakes_.Messages.Shown;
        messages.erase(std::remove_if(messages.begin() + static_cast<std::ptrdiff_t>(shown), messages.end(),
                                      [](const ui::TMessage& m) {
                                          return m.Buttons != ui::TMessageButtons::Ok || m.Text == NoReminderText();
                                      }),
                       messages.end());
        return !sheet.isVisible();
    }

    std::int32_t Add(const QString& first, const QString& surname, const QString& city)
    {
        std::int32_t id = 0;
        fakes_.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
            Type(sheet.edtSurname, surname);
            Type(sheet.edtFirst, first);
            Type(sheet.Editor("StaffHomeCity"), city);
            if (Save(sheet))
                id = sheet.StaffID();
        });
        SFM().butAddClick();
        return id;
    }

    QString Edit(const QStringList& f)
    {
        TfrmSFM& sfm = SFM();
        const std::int32_t id = f.value(1).toInt();
        sfm.SetPage(0);
        sfm.LocateOnPage(id);
        if (sfm.List(TStaffState::Current).FieldByName("StaffID").AsInteger() != id)
            return QStringLiteral("error the member is not in the current list");
        const bool hold = f.value(4) == QLatin1String("hold");
        QString outcome;
        fakes_.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
            if (sheet.qryStaff.State() != db::dsEdit) {
                outcome = QStringLiteral("error the sheet opened without the member's record in edit");
                sheet.butCancel->click();
                return;
            }
            Type(sheet.Editor(f.value(2).toStdString()), f.value(3));
            QString end = QStringLiteral("post");
            if (hold) {
                Answer(QStringLiteral("ok held"));
                end = Serve({QStringLiteral("post"), QStringLiteral("cancel")}).section(QLatin1Char('|'), 0, 0);
            }
            if (end == QLatin1String("post")) {
                outcome = Save(sheet) ? QStringLiteral("ok posted") : QStringLiteral("ok refused");
            } else {
                fakes_.Messages.Answer(ui::mrYes); // "All changes will be lost, confirm?"
                sheet.butCancel->click();
                outcome = QStringLiteral("ok cancelled");
            }
        });
        sfm.butEditClick();
        if (fakes_.Modal.Remaining() != 0) {
            fakes_.Modal.Forget();
            return QStringLiteral("ok not opened");
        }
        return outcome;
    }

    // Runs a handler of the staff file manager on the member, chosen on the
    // page of `state`, its one question answered Yes; that is the script's,
    // not news for the driver.
    void OnMember(std::int32_t id, TStaffState state, void (TfrmSFM::*handler)())
    {
        TfrmSFM& sfm = SFM();
        sfm.SetPage(static_cast<int>(state));
        sfm.LocateOnPage(id);
        if (sfm.List(state).FieldByName("StaffID").AsInteger() != id)
            throw std::runtime_error("the member is not on the page");
        auto& messages = fakes_.Messages.Shown;
        const std::size_t shown = messages.size();
        fakes_.Messages.Answer(ui::mrYes);
        (sfm.*handler)();
        messages.erase(std::remove_if(messages.begin() + static_cast<std::ptrdiff_t>(shown), messages.end(),
                                      [](const ui::TMessage& m) { return m.Buttons != ui::TMessageButtons::Ok; }),
                       messages.end());
    }

    QString Move(const QStringList& f)
    {
        const std::int32_t id = f.value(1).toInt();
        const QString to = f.value(2);
        if (!QStringList{QStringLiteral("Terminated"), QStringLiteral("Deleted"), QStringLiteral("Gone")}.contains(to))
            return QStringLiteral("error no such move ") + to;
        SFM().FormShow();
        const auto state = [&] { return StaffMemberState(DM(), id); };
        std::optional<TStaffState> wanted;
        if (to == QLatin1String("Terminated")) {
            wanted = TStaffState::Terminated;
            fakes_.Modal.Expect<TfrmTerminate>([](TfrmTerminate& dialog) { dialog.butOK->click(); });
            OnMember(id, TStaffState::Current, &TfrmSFM::butTerminateClick);
        } else {
            if (to == QLatin1String("Deleted"))
                wanted = TStaffState::Deleted;
            if (const std::optional<TStaffState> now = state(); now && now != TStaffState::Deleted) {
                fakes_.Modal.Expect<TfrmSFMDel>([](TfrmSFMDel& dialog) {
                    QTest::keyClicks(dialog.memDelete, QStringLiteral("left company"));
                    dialog.butOK->click();
                });
                OnMember(id, *now, &TfrmSFM::butDeleteClick);
            }
            if (!wanted && state() == TStaffState::Deleted)
                OnMember(id, TStaffState::Deleted, &TfrmSFM::butDeleteClick);
        }
        if (fakes_.Modal.Remaining() != 0) {
            fakes_.Modal.Forget();
            return QStringLiteral("error a dialog did not open: ") + Messages();
        }
        return state() == wanted ? QStringLiteral("ok moved") : QStringLiteral("error not moved: ") + Messages();
    }

    QString Rows(const std::string& sql)
    {
        TDMGeneral& dm = DM();
        dm.ReopenQuery(dm.qryTemp3, sql);
        QStringList rows;
        for (dm.qryTemp3.First(); !dm.qryTemp3.Eof(); dm.qryTemp3.Next()) {
            QStringList fields;
            for (int i = 0; i < dm.qryTemp3.Fields().Count(); ++i) {
                const db::TField& field = dm.qryTemp3.Fields()[i];
                fields << (field.IsNull() ? QStringLiteral("NULL") : ui::ToQString(field.AsString()));
            }
            rows << fields.join(QLatin1Char(','));
        }
        dm.qryTemp3.Close();
        return rows.join(QLatin1Char(';'));
    }

    QString Run(const QString& command)
    {
        const QStringList f = command.split(QLatin1Char('|'));
        const QString& verb = f.front();
        if (verb == QLatin1String("start")) {
            TStartOptions options;
            options.DataFolder = f.value(1);
            options.SeedDatabase = f.value(2);
            options.PersonalFolder = f.value(3);
            options.Services = &services_;
            options.PrintSink = &pages_;
            app_ = std::make_unique<TTessalineApp>(engine_, options);
            if (!app_->Start()) {
                app_.reset();
                return QStringLiteral("error the program did not start: ") + Messages();
            }
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("repair")) {
            fakes_.Messages.Answer(f.value(1) == QLatin1String("Yes") ? ui::mrYes : ui::mrNo);
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("messages"))
            return QStringLiteral("ok ") + Messages();
        if (verb == QLatin1String("show")) {
            SFM().FormShow();
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("list")) {
            TQUVQuery& list = SFM().List(TStaffState::Current);
            QStringList members;
            for (list.First(); !list.Eof(); list.Next()) {
                const db::TField& department = list.FieldByName("StaffDepartment");
                members << QStringLiteral("%1:%2:%3:%4")
                               .arg(list.FieldByName("StaffID").AsInteger())
                               .arg(ui::ToQString(list.FieldByName("StaffFirstName").AsString()),
                                    ui::ToQString(list.FieldByName("StaffSurname").AsString()),
                                    department.IsNull() ? QStringLiteral("NULL")
                                                        : ui::ToQString(department.AsString()));
            }
            return QStringLiteral("ok ") + members.join(QLatin1Char(';'));
        }
        if (verb == QLatin1String("add"))
            return QStringLiteral("ok %1").arg(Add(f.value(1), f.value(2), f.value(3)));
        if (verb == QLatin1String("addmany")) {
            QStringList ids;
            for (int i = 1; i <= f.value(1).toInt(); ++i) {
                const QString name = f.value(2) + QString::number(i);
                ids << QString::number(Add(f.value(2), name, name));
            }
            return QStringLiteral("ok ") + ids.join(QLatin1Char(','));
        }
        if (verb == QLatin1String("edit"))
            return Edit(f);
        if (verb == QLatin1String("cell")) {
            ui::TDataSetModel& model = *SFM().Grid(TStaffState::Current).DataSetModel();
            int row = -1, column = -1;
            for (int c = 0; c < model.columnCount(); ++c)
                if (const db::TField* field = model.ColumnField(c)) {
                    if (field->FieldName() == "StaffSurname")
                        for (int r = 0; r < model.rowCount(); ++r)
                            if (model.index(r, c).data().toString() == f.value(1))
                                row = r;
                    if (QString::fromStdString(field->FieldName()) == f.value(2))
                        column = c;
                }
            if (row < 0 || column < 0)
                return QStringLiteral("error no such cell");
            return model.setData(model.index(row, column), f.value(3)) ? QStringLiteral("ok written")
                                                                        : QStringLiteral("ok refused");
        }
        if (verb == QLatin1String("move"))
            return Move(f);
        if (verb == QLatin1String("savedoc")) {
            const std::string text = "{\\rtf1\\ansi " + ui::ToAnsiOrRaise(f.value(3)) + "\\par}";
            const bool saved = SaveEditorDocument(DM(), ui::ToAnsiOrRaise(f.value(2)), f.value(1).toInt(), text, true);
            return saved ? QStringLiteral("ok") : QStringLiteral("error not saved");
        }
        if (verb == QLatin1String("backup")) {
            fakes_.Modal.Expect<TDBMaintenance>([&](TDBMaintenance& dialog) {
                fakes_.FileDialogs.Answer(f.value(1));
                if (QFileInfo::exists(f.value(1)))
                    fakes_.Messages.Answer(ui::mrYes);
                QTest::mouseClick(dialog.butBackup, Qt::LeftButton);
                dialog.butClose->click();
            });
            app_->Main()->actDBMaintenance->trigger();
            return QStringLiteral("ok ") + Messages();
        }
        if (verb == QLatin1String("tree")) {
            TMain& main = *app_->Main();
            main.CategoryExecute(f.value(1).toInt());
            QStringList lines = main.TreeModel->Outline();
            for (QString& line : lines)
                line = line.trimmed();
            return QStringLiteral("ok ") + lines.join(QLatin1Char(';'));
        }
        if (verb == QLatin1String("txn")) {
            TDMGeneral& dm = DM();
            dm.DB.StartTransaction();
            for (int i = 1; i <= f.value(1).toInt(); ++i)
                dm.ExecSQLText(dm.qryTemp,
                               "INSERT INTO Staff (StaffABN, StaffFirstName, StaffSurname) VALUES (:ABN, :First, "
                               ":Surname)",
                               {TSqlParam::Text("ABN", dm.Context().BusinessABN),
                                TSqlParam::Text("First", ui::ToAnsiOrRaise(f.value(2))),
                                TSqlParam::Text("Surname", ui::ToAnsiOrRaise(f.value(2) + QString::number(i)))});
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("sql"))
            return QStringLiteral("ok ") + Rows(ui::ToAnsiOrRaise(f.value(1)));
        if (verb == QLatin1String("stop")) {
            app_.reset();
            return QStringLiteral("ok");
        }
        return QStringLiteral("error unknown command ") + verb;
    }

    // The texts of the messages since the last call.
    QString Messages()
    {
        QStringList texts;
        for (const ui::TMessage& message : fakes_.Messages.Shown)
            texts << message.Text;
        fakes_.Messages.Shown.clear();
        return texts.join(QStringLiteral(" / "));
    }

    std::FILE* answers_;
    TQUVEngineContext engine_;
    ui::TUiServices services_;
    ui::TFakeUi fakes_{services_};
    ui::RecordingPageSink pages_;
    std::unique_ptr<TTessalineApp> app_;
    QString scriptFailures_;
};

} // namespace

int main(int argc, char* argv[])
{
    bool asAnotherUser = false;
    for (int i = 1; i + 3 < argc; ++i) {
        if (std::strcmp(argv[i], "--as-user") != 0)
            continue;
        asAnotherUser = true;
        const gid_t group = static_cast<gid_t>(std::atoi(argv[i + 3]));
        if (::setgroups(1, &group) != 0 || ::setgid(static_cast<gid_t>(std::atoi(argv[i + 2]))) != 0 ||
            ::setuid(static_cast<uid_t>(std::atoi(argv[i + 1]))) != 0) {
            std::perror("--as-user");
            return 3;
        }
    }
    // The answers keep the standard output to themselves.
    std::FILE* answers = ::fdopen(::dup(1), "w");
    ::dup2(2, 1);
    // Another user may not reach the display of the one who started it.
    if (asAnotherUser || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    {
        TInstance instance(answers);
        instance.Serve();
    }
    std::fclose(answers);
    return 0;
}
