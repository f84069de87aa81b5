// Update files: databases of the engine's own format, with the database
// password, dropped into the data folder. Each one found is applied once
// and deleted:
//   "hrupdate.quv"     branding pictures (Custom), right after the database opens
//   "bfinstall.quv"    a new subcategory, two new templates, one new overview
//                      page and the texts of seven templates and seven pages
//   "bfinstall61.quv"  template texts by number, and page 14's text
//   "bfinstall62.quv"  template texts by number, and branding pictures
// the last three in this order, once the current company is chosen.
//
// A file is applied only when it opens with the password, was closed
// correctly, is of the program's format, is not the main database itself,
// holds every table and column the steps read with a type and size the
// program keeps, reads whole and holds every row the steps read; its
// changes go in one transaction, and the file is deleted after the commit.
// Every template and page text the steps take must read as a document
// (TDMGeneral::DocumentProblem). Otherwise the main database is unchanged,
// the file is moved aside (its name with ".refused" added, with the
// journals the engine keeps beside it: nothing is deleted, it reads there
// as it read here, and it is not met again at the next start), and one message
// names it, says why and where it went. A file that failed for a reason of
// the machine's (a full disk, a file the user may not read, a failing
// device) is no fault of its contents: it stays where it is, is tried again
// at the next start, and the message says so. A table the change makes
// (Custom) goes again when the change fails (TablesMade.h). A row that is there already is not
// added again, and an empty text in the file never empties one in the
// database. The reading shows its progress on the data module's display;
// a cancel there leaves the file in place for the next start.
#pragma once

class TDMGeneral;

void ApplyBrandingUpdate(TDMGeneral& dm);
void ApplyDocumentUpdates(TDMGeneral& dm);
