-- The tables delivered in "DBTessaline.QUV" (the seed writes them): those no
-- statement of the program creates. The program itself creates
-- StaffAdditional, CustomReminders and StaffDocuments at start-up, and Export,
-- the package tables and Custom (branding) when first needed (AppSchema.cpp);
-- Custom is not delivered, so the program runs unbranded. A restore checks a
-- backup against the tables these statements and the program's own make.
--
-- Run as one text through the engine's query component: statements end
-- with ";", comments stand on lines of their own.

-- Templates shared by every business. MasterDocsName is shown in the
-- document tree and looked up by equality; MasterDocsNumber is the template
-- number by which wizards, name prefixes and company documents refer to it.
CREATE TABLE MasterDocs (
  MasterDocsID INTEGER,
  MasterDocsSubcategoryID INTEGER,
  MasterDocsSubCategoryID2 INTEGER,
  MasterDocsNumber INTEGER,
  MasterDocsType CHAR(1),
  MasterDocsName VARCHAR(255),
  MasterDocsText FORMATTEDMEMO,
  MasterDocsSavePDF LOGICAL
);
-- One name per template: a second update carrying the same template fails
-- instead of listing it twice.
CREATE UNIQUE INDEX ixMasterDocsID ON MasterDocs (MasterDocsID);
CREATE UNIQUE INDEX ixMasterDocsName ON MasterDocs (MasterDocsName);
CREATE INDEX ixMasterDocsNumber ON MasterDocs (MasterDocsNumber);

-- Company documents, scoped by UserDocsABN.
CREATE TABLE UserDocs (
  UserDocsID AUTOINC,
  UserDocsABN CHAR(14),
  UserDocsNumber INTEGER,
  UserDocsName CHAR(255),
  UserDocsText FORMATTEDMEMO
);
CREATE UNIQUE INDEX ixUserDocsID ON UserDocs (UserDocsID);
CREATE INDEX ixUserDocsABNName ON UserDocs (UserDocsABN, UserDocsName);

-- Overview pages (found by name) and Assistance Centre pages (found by
-- number, 4112 to 4118).
CREATE TABLE InfoDocs (
  InfoDocsID INTEGER,
  InfoDocsNumber INTEGER,
  InfoDocsType CHAR(1),
  InfoDocsName VARCHAR(255),
  InfoDocsText FORMATTEDMEMO
);

-- Subcategories of the document tree; SubCategoriesCat is the category
-- code: REC, STS, INF, PER, MOT, REP or FCH.
CREATE TABLE SubCategories (
  SubCategoriesID INTEGER,
  SubCategoriesName VARCHAR(50),
  SubCategoriesCat CHAR(3)
);

-- One row per business; CompaniesABN as typed, blanks included ("0" is the
-- sample business). The password column holds a salted hash.
CREATE TABLE Companies (
  CompaniesABN VARCHAR(14),
  CompaniesName VARCHAR(100),
  CompaniesSelected INTEGER,
  CompaniesPassword VARCHAR(255)
);

-- First-run marker: present until the company data has been taken.
CREATE TABLE Install (
  InstallID INTEGER
);

-- Calendar entries made for a staff member's dates: BDY, PDD, STD or PRV.
CREATE TABLE Reminders (
  RemindersStaffID INTEGER,
  RemindersOutlookID VARCHAR(255),
  RemindersType CHAR(3)
);

-- Staff of every business; the column order is the order of SELECT * and
-- of the staff export.
CREATE TABLE Staff (
  StaffID AUTOINC,
  StaffABN CHAR(14),
  StaffPayrollNumber CHAR(10),
  StaffSurname CHAR(50),
  StaffFirstName CHAR(50),
  StaffDateOfBirth DATE,
  StaffDepartment CHAR(50),
  StaffPositionTitle CHAR(50),
  StaffSource CHAR(25),
  StaffStartDate DATE,
  StaffRecruitmentDocs LOGICAL,
  StaffStatus CHAR(25),
  StaffSalary CHAR(6),
  StaffHourlyRate FLOAT,
  StaffSalaryRate FLOAT,
  StaffLeaveLoading LOGICAL,
  StaffAllowances LOGICAL,
  StaffSignedLOF LOGICAL,
  StaffActionFormCompleted LOGICAL,
  StaffCopyOfIDFiled LOGICAL,
  StaffSignedPD LOGICAL,
  StaffTaxDecReceived LOGICAL,
  StaffOCSigned LOGICAL,
  StaffProbationDateDue DATE,
  StaffProbationReviewCompleted LOGICAL,
  StaffPerformanceReviewMonthDue CHAR(10),
  StaffPerformanceReviewCompleted LOGICAL,
  StaffPerformanceReviewRating INTEGER,
  StaffMandatoryTraining1 CHAR(10),
  StaffMandatoryTraining1Completed LOGICAL,
  StaffMandatoryTraining2 CHAR(10),
  StaffMandatoryTraining2Completed LOGICAL,
  StaffTerminationDate DATE,
  StaffExitSurveyConducted LOGICAL,
  StaffWasControllable LOGICAL,
  StaffWouldReemploy LOGICAL,
  StaffDeleteDate DATE,
  StaffDeleteNote CHAR(255),
  StaffNotes MEMO,
  StaffLeaveEntitlementsDetail CHAR(255),
  StaffAllowancesDetail CHAR(255),
  StaffIncShiftPenalties CHAR(1),
  StaffIncLeaveLoading CHAR(1),
  StaffIncOvertime CHAR(1),
  StaffIncPublicHoliday CHAR(1),
  StaffIncSuperannuation CHAR(1),
  StaffTerminationNotice VARCHAR(512)
);
CREATE UNIQUE INDEX ixStaffID ON Staff (StaffID);
CREATE INDEX ixStaffABN ON Staff (StaffABN);
