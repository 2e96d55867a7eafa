// Holds one SQL delete statement as a plain string.
const char *const wipe = "DELETE FROM t";
