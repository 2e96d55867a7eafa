#pragma once
// The check of a register file's objects before the program uses it: the
// file may hold only what the program itself makes.

#include "engine/Database.h"

struct sqlite3;

namespace zelvar::engine::detail {

// The objects of ours that are not tables of the catalogue. A table another
// part of the program adds to register files joins this list (in
// FileCheck.cpp); its indexes are named <table>_<what> or made by
// Database::ensureIndex.
struct OwnTable {
    enum class Shape {
        Catalogue, // the engine's own catalogue
        Ordinary,  // an ordinary rowid table, any columns
        Fts5,      // a full-text index (module fts5) with its shadow tables
    };
    const char *name;
    Shape shape;
};

// The name of an ordinary table of ours outside the catalogue, as it is
// spelled in the list; empty when name is none of them.
QString ownOrdinaryTable(const QString &name);

// True when the file passed. False with problem->kind set when it holds
// something the program does not make, or with problem->kind None and
// *error set when the check itself failed (a lock, damage).
bool checkFileObjects(sqlite3 *db, FileProblem *problem, QString *error);


} // namespace zelvar::engine::detail
