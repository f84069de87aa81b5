// Reads the calendar file's name from the first line of standard input
// (answering "ok"), then commands, one a line, each answered with one line on
// standard output:
//   create <count> <subject>   creates <count> appointments ("<subject> 1", ...)
//                              and answers their ids, separated by blanks
//   delete <id>                answers 1 when the appointment was deleted, else 0
// A failure answers "error " and its message.
#include <QDate>
#include <QString>

#include <iostream>
#include <sstream>
#include <string>

#include "CalendarStore.h"

int main() {
    std::string line;
    if (!std::getline(std::cin, line)) return 2;
    ui::TCalendarFileStore store(QString::fromStdString(line));
    std::cout << "ok" << std::endl;
    while (std::getline(std::cin, line)) {
        std::istringstream command(line);
        std::string verb;
        command >> verb;
        try {
            if (verb == "create") {
                int count = 0;
                std::string subject;
                command >> count;
                std::getline(command >> std::ws, subject);
                std::string ids;
                for (int i = 1; i <= count; ++i) {
                    ui::TAppointment appointment;
                    appointment.Subject = QString::fromStdString(subject + " " + std::to_string(i));
                    appointment.Start = QDateTime(QDate(2025, 3, 10), QTime(9, 0));
                    ids += (i > 1 ? " " : "") + store.Create(appointment).toStdString();
                }
                std::cout << ids << std::endl;
            } else if (verb == "delete") {
                std::string id;
                command >> id;
                std::cout << (store.Delete(QString::fromStdString(id)) ? "1" : "0") << std::endl;
            } else {
                std::cout << "error unknown command" << std::endl;
            }
        } catch (const std::exception& e) {
            std::cout << "error " << e.what() << std::endl;
        }
    }
    return 0;
}
