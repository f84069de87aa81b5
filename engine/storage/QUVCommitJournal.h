// The bytes a commit overwrites in a database file, kept beside it first.
//
// A commit writes its pages in place. Before a byte of the file as it stood
// at the commit's start is changed (written over or cut off), the bytes
// around it that the commit has not changed yet go to "<file>-journal" and
// stay in memory. A commit cut short (a failing disk, a kill) is undone from
// there: by the process itself at once where the disk takes it, or later by
// whoever takes the database lock first, so the file holds its last finished
// commit again. The file's header (committing, with the change counter of
// the last finished commit) says whether a journal beside it is to be used:
// one that names another counter, or beside an idle file, is stale.
//
// Journal layout: a 32-byte preamble ("QUVJRNL1", the file's size and change
// counter at the commit's start, a CRC-32 of the first 20 bytes, 0 padding),
// then records: position (8), count (4), CRC-32 of position, count and the
// bytes (4), the bytes. A record is written whole before the file is changed,
// so a record cut short by a kill names bytes that were never changed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OSFile.h"

class TQUVDatabaseFile;

class TQUVCommitJournal {
public:
    static std::string NameFor(const std::string& databaseFile) { return databaseFile + "-journal"; }

    // Starts a commit of `file`, now `size` bytes with change counter
    // `counter`: makes the journal (raises when it cannot; nothing of the
    // file has changed then).
    void Begin(TQUVDatabaseFile& file, std::int64_t size, std::int32_t counter);
    // Before [position, position + count) of the file changes: what of it
    // lies inside the file as the commit found it and is not kept yet is read
    // and written to the journal. Raises when it cannot (the change must not
    // happen then).
    void Keep(TQUVDatabaseFile& file, std::int64_t position, std::int64_t count);
    bool Started() const { return started_; }
    // The commit finished: the journal goes.
    void Finish();
    // Puts every kept byte back (the lowest positions, where the header
    // stands, last) and cuts the file to its size at the commit's start;
    // then the journal goes. Raises when the disk refuses, keeping all.
    void Undo(TQUVDatabaseFile& file);
    // Reads the journal a commit cut short left beside `file`, when it is of
    // the commit whose start had change counter `counter`; false otherwise.
    bool Load(TQUVDatabaseFile& file, std::int32_t counter);
    // Lays the kept bytes over `buffer`, read from [position, position + count).
    void Overlay(void* buffer, std::int64_t position, std::int64_t count) const;
    std::int32_t Counter() const { return counter_; }
    std::int64_t CommittedSize() const { return size_; }
    // Forgets everything and closes the journal without removing it.
    void Clear();

private:
    void Write(const void* bytes, std::size_t count);

    bool started_ = false;
    std::string name_;
    os::TFile out_;
    std::int64_t size_ = 0;
    std::int64_t end_ = 0;
    std::int32_t counter_ = 0;
    // Start of a kept range -> the bytes it held; the ranges do not overlap.
    std::map<std::int64_t, std::vector<std::uint8_t>> kept_;
};
