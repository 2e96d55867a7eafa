#pragma once
// What a caller hands the lookup window and the lookup helpers as the place
// of the data: a data-bound control (the record navigator) or an open
// database. DataRef holds one of the two, or nothing (a wrong object).
// It stands here, below the windows, because the lookup helpers of this
// folder take it as well as the lookup window.

#include <QString>

#include <cstddef>

namespace zelvar::engine {
class Database;
}

namespace zelvar::lookup {

// A data-bound control: the database it has open and the file name it was
// given. The main window's record navigator implements it.
class DataSource
{
public:
    virtual ~DataSource() = default;
    virtual engine::Database *database() const = 0; // nullptr when it has none open
    virtual QString databaseName() const = 0;
};

class DataRef
{
public:
    DataRef() = default;
    DataRef(std::nullptr_t) {}
    DataRef(DataSource *control) : m_control(control) {}
    DataRef(engine::Database *database) : m_database(database) {}

    bool isControl() const { return m_control != nullptr; }
    bool isDatabase() const { return m_database != nullptr; }
    DataSource *control() const { return m_control; }
    engine::Database *database() const { return m_database; }

private:
    DataSource *m_control = nullptr;
    engine::Database *m_database = nullptr;
};

} // namespace zelvar::lookup
