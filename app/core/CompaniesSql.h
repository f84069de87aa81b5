// SQL on Companies and the first-run marker Install.
#pragma once

#include <optional>
#include <string>
#include <vector>

class TDMGeneral;

struct TCompany {
    std::string ABN;
    std::string Name;
};

// The business marked selected, else the first one; none without rows.
std::optional<TCompany> SelectCurrentCompany(TDMGeneral& dm);
// The start-up password as the first row that has one keeps it (a hash, or
// an older file's clear text); none when no row has one.
std::optional<std::string> ReadStartupPassword(TDMGeneral& dm);
// Every row that keeps `old` keeps `stored` instead.
void ReplaceStartupPassword(TDMGeneral& dm, const std::string& old, const std::string& stored);
// The first run's business, selected.
void InsertFirstCompany(TDMGeneral& dm, const std::string& abn, const std::string& name);
// The first run is over.
void DropInstallMarker(TDMGeneral& dm);

// Every business, in the order the table returns them.
std::vector<TCompany> ListCompanies(TDMGeneral& dm);
// The business of that ABN; none when there is no such row.
std::optional<TCompany> FindCompany(TDMGeneral& dm, const std::string& abn);
// Makes the business current: the context's name and ABN and the report
// variables, the company document list scoped to it, its preferences. With
// `markSelected`, the next start opens it (never the sample business, ABN "0").
void MakeBusinessCurrent(TDMGeneral& dm, const TCompany& company, bool markSelected);

// The sample business (ABN "0") is in the database.
bool SampleBusinessExists(TDMGeneral& dm);
// Removes the sample business with its documents and staff, in one transaction.
void DeleteSampleBusiness(TDMGeneral& dm);

// Whether a start-up password is set.
bool StartupPasswordSet(TDMGeneral& dm);
// Sets the start-up password of every business to the hash of `password`
// (Windows-1252 text), or removes it when there is none.
void WriteStartupPassword(TDMGeneral& dm, const std::optional<std::string>& password);
