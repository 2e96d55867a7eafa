// Holds SQL as a UTF-16 literal and as joined narrow literals.
const QString version = u"PRAGMA user_version"_s;
const char *const ddl = "DROP TABLE a; "
                        "DROP TABLE b";
