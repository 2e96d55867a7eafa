// SELECT in a comment, and texts that are no statement.
const char *const query = "select Indice from Zelvarino where Fax = true";
const char *const message = "UPDATED entries";
const char *const label = "Select a file";
const char *const header = "sqlite3.h";
