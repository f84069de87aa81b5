// SQL on Companies and the first-run marker Install.
#pragma once

#include <optional>
#include <string>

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
