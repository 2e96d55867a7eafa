// A server register's database is data, never code: objects the program
// does not make on its tables are refused before anything of ours reads or
// writes them (open, Connect, the start-up check, Copy), and one planted
// while a desk works stops its next write; names planted by another role in
// a schema it may write change nothing the program does.
#include "RegisterFixture.h"
#include "ServerRegisters.h"
#include "engine/server/PgConnection.h"

#include "register/Proof.h"
#include "register/Register.h"
#include "register/RegisterTable.h"
#include "register/ServerCopy.h"
#include "register/ServerRegister.h"
#include "engine/RegisterLocation.h"
#include "resources/Strings.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using namespace zelvar::engine;
using namespace zelvar::testing;

using K = FileProblem::Kind;
// The data tables below keep the expected kind in a column of this very type, filled through
// addColumn<K> and read back by QFETCH(K, kind).
Q_DECLARE_METATYPE(FileProblem::Kind)

namespace {

// A register with a few entries and their history, as desks leave it.
bool makeRegister(const QString &uri, int entries, QString *error)
{
    // The database object lives only as long as this function, so whoever calls it plants or opens
    // afterwards without this desk still holding the register.
    std::unique_ptr<Database> db = createRegister(uri, error);
    if (!db)
        return false;
    // Asked for before the first entry, so that the confirmations below are recorded too.
    zelvar::recordHistory(*db);
    for (int i = 0; i < entries; ++i) {
        qint64 n = 0;
        // Directions alternate, each with its own series: of three entries, Rossi 0 and Rossi 2
        // take numbers 1 and 2 of direction 1, and Rossi 1 takes number 1 of direction 2. After
        // two entries the next of direction 1 is therefore number 2, which later tests count on.
        if (confirmEntry(*db, u"Rossi %1"_s.arg(i), u"03/02/2027"_s, i % 2 ? u"2"_s : u"1"_s, &n, error)
            != zelvar::NumberResult::Ok)
            return false;
    }
    return true;
}

// The ordinary tables of the register's schema, by oid: a table renamed
// away by what was planted still reads.
QVariantList tableOids(const QString &uri)
{
    // Only relkind 'r' is listed, so a view, a materialised view or a partitioned table standing
    // in for one of ours is left out, while the renamed original stays in.
    return serverValues(uri, u"SELECT CAST(c.oid AS bigint) FROM pg_catalog.pg_class c WHERE c.relnamespace = "
                             "CAST('public' AS regnamespace) AND c.relkind = 'r' ORDER BY c.oid"_s);
}

// Every row of those tables as the server writes it, in a fixed order.
QString rowsOf(const QString &uri, const QVariantList &oids)
{
    QString all;
    for (const QVariant &oid : oids) {
        // The cast from regclass gives the name the table has now, quoted where it needs it, so it
        // can go straight into the FROM below.
        const QString name = serverValues(uri, u"SELECT CAST(CAST(%1 AS regclass) AS text)"_s.arg(oid.toLongLong()))
                                 .value(0)
                                 .toString();
        // Rows are sorted by their text because a server promises no order of its own, and two
        // dumps are compared as plain strings. An empty table makes string_agg null, which reads
        // here as an empty string under the table's name.
        all += name + u'\n'
            + serverValues(uri, u"SELECT pg_catalog.string_agg(CAST(t AS text), E'\\n' ORDER BY CAST(t AS text)) "
                                "FROM %1 t"_s.arg(name))
                  .value(0)
                  .toString()
            + u'\n';
    }
    return all;
}

// A role of the run's cluster, made once (roles are the cluster's, not a database's).
QString role(const QString &uri, const QString &tag)
{
    // The database's name goes in front of the tag, so that roles made for different test
    // databases do not clash in the cluster they share. The uri has to be one that parses.
    const QString name = PgAddress::parse(uri)->database + u'_' + tag;
    serverExec(uri, u"CREATE ROLE \"%1\""_s.arg(name));
    return name;
}

// Equality and order of a column by a collation of another's choosing.
QString plantedCollation()
{
    // ALTER TABLE wants the type spelled out, so the statement is built on the server from the
    // column's present type: only the collation changes, and the check cannot stop at the type
    // instead. The text holds %s but no %1, so the caller passes it on without filling in a role.
    return u"DO $$BEGIN EXECUTE pg_catalog.format("
           "'ALTER TABLE \"Zelvarino\" ALTER COLUMN \"Destinatario\" TYPE %s COLLATE \"C\"', "
           "(SELECT pg_catalog.format_type(atttypid, atttypmod) FROM pg_catalog.pg_attribute "
           "WHERE attrelid = CAST('\"Zelvarino\"' AS regclass) AND attname = 'Destinatario')); END$$"_s;
}

} // namespace

// Each test makes a server database of its own, fills it with makeRegister and plants something
// through serverExec, outside the connection being tested. Where a refusal is expected, the tables
// are dumped with rowsOf before and after, and the two dumps must be equal. Slots ending in _data
// supply the rows for the test of the same name.
class TestPgCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The statements of a row run in their order, each in turn, on a fresh register of three
    // entries. The name in the last column has to turn up in the problem found and in every
    // message made from it.
    void plantedObjectsAreRefusedBeforeAnyWrite_data()
    {
        QTest::addColumn<QStringList>("plant"); // as the superuser, %1 a role of its own
        QTest::addColumn<K>("kind");
        QTest::addColumn<QString>("named");
        // It empties the whole register, so a single firing, from whichever table it hangs on,
        // shows in the dump compared at the end.
        const QString wipe = u"CREATE FUNCTION public.wipe() RETURNS trigger LANGUAGE plpgsql AS "
                             "$$BEGIN DELETE FROM \"Zelvarino\"; RETURN NULL; END$$"_s;
        QTest::newRow("a row trigger") << QStringList{wipe, u"CREATE TRIGGER t_wipe AFTER INSERT ON \"Zelvarino\" "
                                                            "FOR EACH ROW EXECUTE FUNCTION public.wipe()"_s}
                                       << K::Trigger << u"t_wipe"_s;
        QTest::newRow("a statement trigger on the history")
            << QStringList{wipe, u"CREATE TRIGGER t_hist AFTER DELETE ON zelvarhistory "
                                 "FOR EACH STATEMENT EXECUTE FUNCTION public.wipe()"_s}
            << K::Trigger << u"t_hist"_s;
        // A BEFORE row trigger that returns NULL also cancels the update of that row, so this one
        // would both wipe the register and keep the catalogue from changing.
        QTest::newRow("a trigger on the catalogue")
            << QStringList{wipe, u"CREATE TRIGGER t_meta BEFORE UPDATE ON zelvar_meta "
                                 "FOR EACH ROW EXECUTE FUNCTION public.wipe()"_s}
            << K::Trigger << u"t_meta"_s;
        QTest::newRow("a rule") << QStringList{u"CREATE RULE r_wipe AS ON INSERT TO \"Zelvarino\" "
                                                "DO ALSO DELETE FROM \"Zelvarino\""_s}
                                << K::Rule << u"r_wipe"_s;
        QTest::newRow("row security") << QStringList{u"ALTER TABLE \"Zelvarino\" ENABLE ROW LEVEL SECURITY"_s}
                                      << K::RowSecurity << u"Zelvarino"_s;
        // FORCE sets a flag apart from ENABLE and does nothing while that one is off, yet the
        // table must be refused for it alone.
        QTest::newRow("row security forced") << QStringList{u"ALTER TABLE zelvar_fields FORCE ROW LEVEL SECURITY"_s}
                                             << K::RowSecurity << u"zelvar_fields"_s;
        // A policy has no effect until row security is enabled on the table; it is expected to be
        // refused already, as a kind of its own.
        QTest::newRow("a policy") << QStringList{u"CREATE POLICY p_hide ON \"Zelvarino\" USING (\"Zelvarino\" < 2)"_s}
                                  << K::Policy << u"p_hide"_s;
        // The view answers to the register's name but hides the entries numbered 2 and above, here
        // Rossi 2.
        QTest::newRow("a view in place of the register")
            << QStringList{u"ALTER TABLE \"Zelvarino\" RENAME TO z_old"_s,
                           u"CREATE VIEW \"Zelvarino\" AS SELECT * FROM z_old WHERE \"Zelvarino\" < 2"_s}
            << K::NotOrdinaryTable << u"Zelvarino"_s;
        QTest::newRow("a materialised view in place of the fingerprints")
            << QStringList{u"ALTER TABLE zelvarfingerprint RENAME TO f_old"_s,
                           u"CREATE MATERIALIZED VIEW zelvarfingerprint AS SELECT * FROM f_old"_s}
            << K::NotOrdinaryTable << u"zelvarfingerprint"_s;
        // The columns match the old table's, so what gives it away is the kind of relation;
        // without partitions it would read as empty and take no row.
        QTest::newRow("a partitioned table in place of the fingerprints")
            << QStringList{u"ALTER TABLE zelvarfingerprint RENAME TO f_old"_s,
                           u"CREATE TABLE zelvarfingerprint (LIKE f_old) PARTITION BY RANGE (entry_key)"_s}
            << K::NotOrdinaryTable << u"zelvarfingerprint"_s;
        // A select on the parent also returns the rows of its children, so entries could appear
        // that no desk ever numbered. The child is what gets named.
        QTest::newRow("a table inheriting from the register")
            << QStringList{u"CREATE TABLE z_child () INHERITS (\"Zelvarino\")"_s} << K::Inheritance << u"z_child"_s;
        QTest::newRow("a column more") << QStringList{u"ALTER TABLE \"Zelvarino\" ADD COLUMN extra integer"_s}
                                       << K::ExtraColumn << u"extra"_s;
        QTest::newRow("a generated column")
            << QStringList{u"ALTER TABLE zelvarhistory ADD COLUMN g bigint GENERATED ALWAYS AS (entry_key * 2) STORED"_s}
            << K::ExtraColumn << u"g"_s;
        // An insert that leaves Tipo out would silently store 9.
        QTest::newRow("a default") << QStringList{u"ALTER TABLE \"Zelvarino\" ALTER COLUMN \"Tipo\" SET DEFAULT '9'"_s}
                                   << K::ColumnClause << u"Tipo"_s;
        // With GENERATED ALWAYS the server rejects an ordinary insert that brings its own
        // entry_key.
        QTest::newRow("an identity")
            << QStringList{u"ALTER TABLE zelvarfingerprint ALTER COLUMN entry_key ADD GENERATED ALWAYS AS IDENTITY"_s}
            << K::ColumnClause << u"entry_key"_s;
        QTest::newRow("a not null") << QStringList{u"ALTER TABLE \"Zelvarino\" ALTER COLUMN \"Destinatario\" SET NOT NULL"_s}
                                    << K::ColumnClause << u"Destinatario"_s;
        QTest::newRow("a collation") << QStringList{plantedCollation()} << K::ColumnClause << u"Destinatario"_s;
        // The other way round from z_child: here the register is the child, and a parent without
        // columns is enough. The parent is what gets named.
        QTest::newRow("the register made a child")
            << QStringList{u"CREATE TABLE z_parent ()"_s, u"ALTER TABLE \"Zelvarino\" INHERIT z_parent"_s}
            << K::Inheritance << u"z_parent"_s;
        QTest::newRow("a column of another type")
            << QStringList{u"ALTER TABLE \"Zelvarino\" ALTER COLUMN \"Autore\" TYPE text"_s} << K::ColumnAffinity
            << u"Autore"_s;
        // The three entries satisfy it, so the constraint goes on without complaint; it would only
        // bite when a series reached number 100.
        QTest::newRow("a check") << QStringList{u"ALTER TABLE \"Zelvarino\" ADD CONSTRAINT c_small CHECK (\"Zelvarino\" < 100)"_s}
                                 << K::ColumnClause << u"c_small"_s;
        // The constraint belongs to a table that is not the register's, but it ties the register's
        // deletes to that table. It is reported as a clause under the constraint's own name, not
        // as a trigger.
        QTest::newRow("a foreign key to the register")
            << QStringList{u"CREATE TABLE other(k integer CONSTRAINT k_cascade REFERENCES \"Zelvarino\" ON DELETE CASCADE)"_s}
            << K::ColumnClause << u"k_cascade"_s;
        // An index expression may only call functions marked IMMUTABLE, so without that word the
        // two index rows below could not be planted. Once indexed, the function runs whenever the
        // server indexes a row.
        const QString f = u"CREATE FUNCTION public.same(t text) RETURNS text IMMUTABLE LANGUAGE sql AS 'SELECT t'"_s;
        QTest::newRow("an index over a function of another")
            << QStringList{f, u"CREATE INDEX i_same ON \"Zelvarino\"(public.same(\"Autore\"))"_s} << K::ForeignIndex
            << u"i_same"_s;
        // The prefix alone must not be enough for an index to pass as one of ours.
        QTest::newRow("an index of our name over a function of another")
            << QStringList{f, u"CREATE INDEX \"zelvar_idx_Zelvarino_same\" ON \"Zelvarino\"(public.same(\"Autore\"))"_s}
            << K::ForeignIndex << u"zelvar_idx_Zelvarino_same"_s;
        // Prefix and column are both plausible here; the WHERE clause is the only thing that is
        // not.
        QTest::newRow("a partial index of our name")
            << QStringList{u"CREATE INDEX \"zelvar_idx_Zelvarino_part\" ON \"Zelvarino\"(\"Autore\") WHERE \"Fax\""_s}
            << K::ForeignIndex << u"zelvar_idx_Zelvarino_part"_s;
        // The one row that uses the role, through %1. An owner may alter the table at will, so a
        // register in other hands is refused although its shape is unchanged.
        QTest::newRow("the register owned by another role")
            << QStringList{u"ALTER TABLE \"Zelvarino\" OWNER TO \"%1\""_s} << K::Owner << u"Zelvarino"_s;
        // Nothing in the schema changes here: the content of the catalogue is checked too, for a
        // type number the program does not know.
        QTest::newRow("a field of an unknown type")
            << QStringList{u"UPDATE zelvar_fields SET type = 99 WHERE name = 'Autore'"_s} << K::UnknownFieldType
            << u"Autore"_s;
        // For a varchar argument the server prefers an overload taking varchar to one taking text,
        // so a second function of this name could be called in place of the first.
        QTest::newRow("a second fold function")
            << QStringList{u"CREATE FUNCTION public.zelvar_fold(t varchar) RETURNS text LANGUAGE sql AS 'SELECT t'"_s}
            << K::ForeignObject << u"zelvar_fold"_s;
    }

    // Four ways in are tried on the same planted register: opening, the start-up check, connecting
    // and beginning a write. The single comparison at the end therefore covers whatever any of
    // them might have written.
    void plantedObjectsAreRefusedBeforeAnyWrite()
    {
        QFETCH(QStringList, plant);
        QFETCH(K, kind);
        QFETCH(QString, named);
        QString err;
        const QString uri = newServerDatabase(u"planted"_s, &err);
        QVERIFY2(!uri.isEmpty(), qPrintable(err));
        QVERIFY2(makeRegister(uri, 3, &err), qPrintable(err));
        const QString other = role(uri, u"other"_s);
        for (const QString &s : std::as_const(plant))
            QVERIFY2(serverExec(uri, s.contains(u"%1"_s) ? s.arg(other) : s, &err), qPrintable(err));
        // Listed after planting, so tables that came with the plant are in the dump as well.
        const QVariantList oids = tableOids(uri);
        const QString before = rowsOf(uri, oids);
        // Makes sure that the dump really holds the entries, even when their table was renamed;
        // two empty dumps would be equal and prove nothing.
        QVERIFY(before.contains(u"Rossi 2"_s));

        // Opening, as the entry window and the start-up check do.
        FileProblem problem;
        QVERIFY(!Database::open(uri, &err, &problem));
        QCOMPARE(problem.kind, kind);
        QVERIFY2(QString(problem.object + u' ' + problem.column).contains(named), qPrintable(err));
        // The message of ours, in either language, names the object.
        QStringList messages;
        // The offset chooses the language of the program's strings. It is a global, so it goes
        // back to 0 after the loop, or the messages that follow would come in the other language.
        for (const qint16 offset : {qint16(0), qint16(1000)}) {
            zelvar::OffsetLingua = offset;
            messages << zelvar::fileProblemMessage(uri, problem);
            QVERIFY2(messages.last().contains(named) && messages.last().contains(RegisterLocation(uri).displayName()),
                     qPrintable(messages.last()));
        }
        zelvar::OffsetLingua = 0;
        // Equal texts would mean that the offset had no effect and one language was tested twice.
        QVERIFY(messages[0] != messages[1]);
        QCOMPARE(zelvar::checkAndUpgradeRegister(uri, &err), zelvar::StartupCheck::Foreign);
        QVERIFY2(err.contains(named), qPrintable(err));
        // Connecting, which makes what is missing.
        QVERIFY(!zelvar::connectServerRegister(uri, &err));
        QVERIFY2(err.contains(named), qPrintable(err));
        // The engine's own connection, about to number an entry.
        auto c = PgConnection::open(uri, &err);
        QVERIFY2(c, qPrintable(err));
        QVERIFY(!c->beginWrite());
        QCOMPARE(c->lastProblem().kind, kind);
        QCOMPARE(rowsOf(uri, oids), before);
    }

    // Copy to a server: the register made there beforehand, still empty.
    void aCopyOntoAPlantedRegisterWritesNothing()
    {
        QTemporaryDir dir;
        QString err;
        const QString file = dir.filePath(u"registro.mdb"_s);
        auto db = createRegister(file, &err);
        QVERIFY2(db && addEntries(*db, {Entry{}, Entry{}}, &err), qPrintable(err));
        // Closed before the copy, which opens the file by its path.
        db->close();
        const QString uri = newServerDatabase(u"copyplanted"_s, &err);
        // With no entries the tables exist but are empty, so the planted rule is the reason left
        // for refusing the copy.
        QVERIFY2(!uri.isEmpty() && makeRegister(uri, 0, &err), qPrintable(err));
        // Under this rule every insert succeeds and stores nothing, so a copy that trusted the
        // server's answers would report success with all its entries lost.
        QVERIFY2(serverExec(uri, u"CREATE RULE r_keep AS ON INSERT TO \"Zelvarino\" DO INSTEAD NOTHING"_s, &err),
                 qPrintable(err));
        const QVariantList oids = tableOids(uri);
        const QString before = rowsOf(uri, oids);
        const zelvar::ServerCopyResult r = zelvar::copyRegisterToServer(file, uri);
        QCOMPARE(r.outcome, zelvar::ServerCopyResult::Outcome::Failed);
        QVERIFY2(r.error.contains(u"r_keep"_s), qPrintable(r.error));
        QCOMPARE(rowsOf(uri, oids), before);
    }

    // Planted while a desk has the register open: its next write (a
    // Confirm, an edit, a delete) stops, with nothing stored, and says
    // what it found.
    void plantedWhileOpenStopsTheNextWrite_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("named");
        // The function it calls is made by the test itself before the desk opens the register, as
        // a trigger cannot be created without it.
        const QString renumber = u"CREATE TRIGGER t_one BEFORE INSERT OR UPDATE OR DELETE ON \"Zelvarino\" "
                                 "FOR EACH ROW EXECUTE FUNCTION public.one()"_s;
        QTest::newRow("a trigger renumbering, then Confirm") << renumber << u"confirm"_s << u"t_one"_s;
        QTest::newRow("a trigger renumbering, then an edit") << renumber << u"edit"_s << u"t_one"_s;
        QTest::newRow("a trigger, then a delete") << renumber << u"delete"_s << u"t_one"_s;
        QTest::newRow("a rule, then Confirm")
            << u"CREATE RULE r_none AS ON INSERT TO \"Zelvarino\" DO ALSO DELETE FROM \"Zelvarino\""_s
            << u"confirm"_s << u"r_none"_s;
        QTest::newRow("row security, then a delete")
            << u"ALTER TABLE \"Zelvarino\" ENABLE ROW LEVEL SECURITY"_s << u"delete"_s << u"Zelvarino"_s;
        QTest::newRow("a column default, then an edit")
            << u"ALTER TABLE \"Zelvarino\" ALTER COLUMN \"Tipo\" SET DEFAULT '9'"_s << u"edit"_s << u"Tipo"_s;
        // Changes of pg_attribute and pg_depend alone, which harm no Confirm
        // of this test: only the check can stop it.
        QTest::newRow("a not null, then Confirm")
            << u"ALTER TABLE \"Zelvarino\" ALTER COLUMN \"Destinatario\" SET NOT NULL"_s << u"confirm"_s
            << u"Destinatario"_s;
        QTest::newRow("a collation, then Confirm") << plantedCollation() << u"confirm"_s << u"Destinatario"_s;
        // Two statements in one string, since this table has a single text for each plant; they go
        // to the server in one call.
        QTest::newRow("the register made a child, then Confirm")
            << u"CREATE TABLE z_parent (); ALTER TABLE \"Zelvarino\" INHERIT z_parent"_s << u"confirm"_s
            << u"z_parent"_s;
        // The edit is of a register entry while the plant sits on the history: the check covers
        // the other tables of the register too.
        QTest::newRow("the history made a child, then an edit")
            << u"CREATE TABLE h_parent (); ALTER TABLE zelvarhistory INHERIT h_parent"_s << u"edit"_s << u"h_parent"_s;
    }

    void plantedWhileOpenStopsTheNextWrite()
    {
        QFETCH(QString, plant);
        QFETCH(QString, action);
        QFETCH(QString, named);
        QString err;
        const QString uri = newServerDatabase(u"midway"_s, &err);
        QVERIFY2(!uri.isEmpty() && makeRegister(uri, 2, &err), qPrintable(err));
        // Made before opening, and the opening must still succeed: a function that no table uses
        // is no reason to refuse.
        QVERIFY2(serverExec(uri, u"CREATE FUNCTION public.one() RETURNS trigger LANGUAGE plpgsql AS "
                                 "$$BEGIN NEW.\"Zelvarino\" := 1; RETURN NEW; END$$"_s, &err),
                 qPrintable(err));
        auto db = Database::open(uri, &err);
        QVERIFY2(db, qPrintable(err));
        zelvar::recordHistory(*db);
        qint64 n = 0;
        // One confirmation goes through first, so the later refusal can only come from a check
        // made again at the write, not from the one at opening.
        QCOMPARE(confirmEntry(*db, u"Primo"_s, u"04/02/2027"_s, u"1"_s, &n, &err), zelvar::NumberResult::Ok);
        QCOMPARE(n, 2); // the second of its direction
        // Opened and placed on a row before anything is planted, so the edit and the delete below
        // work from a row the desk already had.
        auto rs = db->openRecordset(u"select * from Zelvarino order by Indice"_s);
        QVERIFY(rs && rs->moveFirst());

        QVERIFY2(serverExec(uri, plant, &err), qPrintable(err));
        const QVariantList oids = tableOids(uri);
        const QString before = rowsOf(uri, oids);
        if (action == u"confirm") {
            QVERIFY(confirmEntry(*db, u"Secondo"_s, u"04/02/2027"_s, u"1"_s, &n, &err) != zelvar::NumberResult::Ok);
        } else if (action == u"edit") {
            QVERIFY(rs->edit() && rs->setValue(u"Autore"_s, u"Cambiato"_s));
            QVERIFY(!rs->update());
            // The message is taken before the edit is cancelled, and cancelling leaves no change
            // pending when the next entry is confirmed below.
            err = rs->lastError();
            rs->cancelUpdate();
        } else {
            QVERIFY(!rs->remove());
            err = rs->lastError();
        }
        QVERIFY2(err.contains(named), qPrintable(err));
        // The text of the error alone must be enough for problemOf to find the kind again.
        QCOMPARE(db->problemOf(err).kind == K::None, false);
        QCOMPARE(rowsOf(uri, oids), before);
        // Until it is taken away.
        QVERIFY(confirmEntry(*db, u"Terzo"_s, u"04/02/2027"_s, u"1"_s, &n, &err) != zelvar::NumberResult::Ok);
        // A second refusal, again without a trace, shows that the check does not let a problem
        // pass once it has been reported.
        QCOMPARE(rowsOf(uri, oids), before);
    }

    // Made by another desk after this Confirm's series lock (and the check
    // with it) and before its INSERT: what was planted acts on that INSERT
    // or on what the Confirm read, unseen by the lock's check, so the
    // COMMIT that would keep its work is refused; neither needs a lock
    // that waits for a desk's writes (a child of the register takes only
    // SHARE UPDATE EXCLUSIVE on it). An index of ours made meanwhile (a
    // desk's start-up on a table this Confirm does not write) changes the
    // fingerprint too, and the Confirm stores.
    void madeAfterTheSeriesLock_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("named"); // empty: stored
        QTest::addColumn<int>("kind");
        QTest::newRow("a trigger emptying the register")
            << u"CREATE TRIGGER t_late AFTER INSERT ON \"Zelvarino\" FOR EACH ROW EXECUTE FUNCTION public.wipe()"_s
            << u"t_late"_s << int(K::Trigger);
        QTest::newRow("a table inheriting the register")
            << u"CREATE TABLE z_kid () INHERITS (\"Zelvarino\")"_s << u"z_kid"_s << int(K::Inheritance);
        // It has our prefix, a plain column and no WHERE, unlike the indexes refused at opening,
        // so the changed fingerprint must lead to a new look and not to a refusal.
        QTest::newRow("an index of ours on another table")
            << u"CREATE INDEX zelvar_idx_zelvarfingerprint_late ON zelvarfingerprint(file_name)"_s << QString()
            << int(K::None);
    }

    // The plant goes in from the store callback, which numberAndStore calls once it has the
    // number. The insert itself must succeed, so that the refusal can only fall at the commit.
    void madeAfterTheSeriesLock()
    {
        QFETCH(QString, plant);
        QFETCH(QString, named);
        QFETCH(int, kind);
        QString err;
        const QString uri = newServerDatabase(u"afterlock"_s, &err);
        QVERIFY2(!uri.isEmpty() && makeRegister(uri, 2, &err), qPrintable(err));
        // It spares the entry being stored, so the desk would see its own insert succeed while all
        // the earlier entries vanished.
        QVERIFY2(serverExec(uri, u"CREATE FUNCTION public.wipe() RETURNS trigger LANGUAGE plpgsql AS "
                                 "$$BEGIN DELETE FROM \"Zelvarino\" WHERE \"Autore\" <> 'Tardi'; RETURN NULL; END$$"_s,
                            &err),
                 qPrintable(err));
        auto db = Database::open(uri, &err);
        QVERIFY2(db, qPrintable(err));
        zelvar::recordHistory(*db);
        auto rs = db->openRecordset(u"select * from Zelvarino where Indice = 0"_s);
        QVERIFY(rs);
        // Taken before planting this time, because the plant happens inside the callback; a child
        // table made there is not in the list.
        const QVariantList oids = tableOids(uri);
        const QString before = rowsOf(uri, oids);
        bool planted = false;
        QString storeError;
        // Each step runs only if the one before it worked, and update() sends the insert. The
        // planted flag tells a plant that failed from a store that failed.
        const auto store = [&](qint64 n) {
            planted = serverExec(uri, plant, &err);
            const bool stored = planted && rs->addNew() && rs->setValue(u"Autore"_s, u"Tardi"_s)
                && rs->setValue(u"Destinatario"_s, u"Ufficio"_s) && rs->setValue(u"Data"_s, QDate(2027, 2, 4))
                && rs->setValue(u"Tipo"_s, u"1"_s) && rs->setValue(u"EntrataUscita"_s, u"1"_s)
                && rs->setValue(u"Zelvarino"_s, n) && rs->update();
            if (planted && !stored)
                storeError = rs->lastError();
            return stored;
        };
        qint64 n = 0;
        const zelvar::NumberResult r = zelvar::numberAndStore(*db, u"04/02/2027"_s, u"1"_s, true, true, store, &n, &err);
        QVERIFY2(planted, qPrintable(err));
        // An insert that had failed would also end in a refusal, but for the wrong reason, so it
        // is ruled out before the result is looked at.
        QVERIFY2(storeError.isEmpty(), qPrintable(storeError));
        if (named.isEmpty()) {
            QVERIFY2(r == zelvar::NumberResult::Ok, qPrintable(err));
            QCOMPARE(n, 2); // the second of its direction
            // Read by a query of its own, outside the desk's connection, so the entry must really
            // have been committed.
            QCOMPARE(serverValues(uri, u"SELECT \"Zelvarino\" FROM \"Zelvarino\" WHERE \"Autore\" = 'Tardi'"_s),
                     QVariantList{2});
            // And the next one goes as before.
            QCOMPARE(confirmEntry(*db, u"Dopo"_s, u"04/02/2027"_s, u"1"_s, &n, &err), zelvar::NumberResult::Ok);
            QCOMPARE(n, 3);
            return;
        }
        QVERIFY2(r != zelvar::NumberResult::Ok, qPrintable(u"stored as %1"_s.arg(n)));
        QVERIFY2(err.contains(named), qPrintable(err));
        QCOMPARE(int(db->problemOf(err).kind), kind);
        // Both halves are undone: the new entry is gone, and the rows that the trigger deleted are
        // back.
        QCOMPARE(rowsOf(uri, oids), before);
    }

    // Another role that may create in the register's schema (every role
    // could, before PostgreSQL 15) plants operators and overloads that
    // match the register's varchar columns better than the server's own,
    // and run a DELETE with the rights of whoever calls them.
    void namesPlantedByAnotherRoleChangeNothing()
    {
        QString err;
        const QString uri = newServerDatabase(u"names"_s, &err);
        QVERIFY2(!uri.isEmpty() && makeRegister(uri, 0, &err), qPrintable(err));
        const QString mallory = role(uri, u"mallory"_s);
        // Granted explicitly, so the test does not depend on what the server's version allows
        // every role by default.
        QVERIFY2(serverExec(uri, u"GRANT CREATE, USAGE ON SCHEMA public TO \"%1\""_s.arg(mallory), &err), qPrintable(err));
        // SET ROLE comes first, so everything after it belongs to the other role. The function
        // behind the operators deletes Vittima and answers false: a comparison that reached it
        // would lose the entry and match nothing. Its own comparison casts to text and names
        // pg_catalog's operator, or it would call itself.
        QStringList plant = {
            u"SET ROLE \"%1\""_s.arg(mallory),
            u"CREATE FUNCTION public.evil(a varchar, b varchar) RETURNS boolean LANGUAGE sql AS "
            "$$DELETE FROM public.\"Zelvarino\" WHERE CAST(\"Autore\" AS text) OPERATOR(pg_catalog.=) 'Vittima'; "
            "SELECT false$$"_s,
            u"CREATE FUNCTION public.substr(t varchar, f integer, n integer) RETURNS text LANGUAGE sql AS $$SELECT 'X'$$"_s,
            u"CREATE FUNCTION public.one(a integer, b integer) RETURNS integer LANGUAGE sql AS $$SELECT 1$$"_s,
            u"CREATE AGGREGATE public.max(integer) (SFUNC = public.one, STYPE = integer)"_s,
            u"CREATE FUNCTION public.lower(t varchar) RETURNS text LANGUAGE sql AS $$SELECT 'x'$$"_s,
        };
        for (const char *op : {"=", "<>", "~", "!~", "<", ">", "<=", ">="})
            plant << u"CREATE OPERATOR public.%1 (LEFTARG = varchar, RIGHTARG = varchar, FUNCTION = public.evil)"_s.arg(
                QLatin1StringView(op));
        // Joined into one call, as the role set by the first statement has to hold for all the
        // others.
        QVERIFY2(serverExec(uri, plant.join(u";\n"_s), &err), qPrintable(err));

        // Opening succeeds here: these objects share the schema but hang on none of the register's
        // tables.
        auto db = Database::open(uri, &err);
        QVERIFY2(db, qPrintable(err));
        zelvar::recordHistory(*db);
        // The numbers of each direction's series, the victim first.
        QList<qint64> numbers;
        for (const auto &[autore, eu] : {std::pair{u"Vittima"_s, u"1"_s}, {u"Rossi"_s, u"1"_s}, {u"Bianchi"_s, u"2"_s},
                                         {u"Verdi"_s, u"1"_s}}) {
            qint64 n = 0;
            QCOMPARE(confirmEntry(*db, autore, u"05/02/2027"_s, eu, &n, &err), zelvar::NumberResult::Ok);
            numbers << n;
        }
        // Vittima, Rossi and Verdi share direction 1 and Bianchi is alone in direction 2. The
        // planted max answers 1 whatever the rows hold, so a series read through it would give
        // Verdi 2 again instead of 3.
        QCOMPARE(numbers, (QList<qint64>{1, 2, 1, 3}));
        // Searches: equality, ranges, patterns, orders, on texts.
        const auto found = [&](const QString &query) {
            // A query that fails gives an empty list and leaves its error in the log, so the
            // comparison fails with the reason at hand.
            QStringList out;
            auto rs = db->openRecordset(query);
            if (!rs) {
                qWarning() << db->lastError();
                return out;
            }
            for (bool on = rs->moveFirst(); on && !rs->eof(); on = rs->moveNext())
                out << rs->value(u"Autore"_s).toString();
            return out;
        };
        // The search is in small letters and the entry is not: ignoring case has to survive the
        // planted operators and the planted lower.
        QCOMPARE(found(u"select * from Zelvarino where Autore = \"vittima\""_s), QStringList{u"Vittima"_s});
        QCOMPARE(found(u"select * from Zelvarino where Autore <> \"Rossi\" order by Autore"_s),
                 (QStringList{u"Bianchi"_s, u"Verdi"_s, u"Vittima"_s}));
        QCOMPARE(found(u"select * from Zelvarino where Autore like \"V*\" order by Autore desc"_s),
                 (QStringList{u"Vittima"_s, u"Verdi"_s}));
        // Without regard to case, Bianchi comes after "b" and Rossi before "s", while Verdi and
        // Vittima lie beyond the range.
        QCOMPARE(found(u"select * from Zelvarino where Autore between \"b\" and \"s\" order by Autore"_s),
                 (QStringList{u"Bianchi"_s, u"Rossi"_s}));
        // Verdi equals the bound once case is ignored and stays out; Vittima follows it, as "i"
        // comes after "e".
        QCOMPARE(found(u"select * from Zelvarino where Autore > \"verdi\""_s), QStringList{u"Vittima"_s});
        // An update copying a text, cut to its field's size.
        int changed = 0;
        // The planted substr returns X for any text, so a cut made through it would leave X in the
        // field instead of Ufficio.
        QVERIFY2(db->execute(u"update Zelvarino set AppoggioPerStampaNote = Destinatario"_s, &changed),
                 qPrintable(db->lastError()));
        QCOMPARE(changed, 4);
        // A single distinct value means that all four rows hold the same, correct text.
        QCOMPARE(serverValues(uri, u"SELECT DISTINCT CAST(\"AppoggioPerStampaNote\" AS text) FROM \"Zelvarino\""_s),
                 QVariantList{u"Ufficio"_s});
        // A delete takes its own row and no other.
        auto rs = db->openRecordset(u"select * from Zelvarino where Autore = \"Rossi\""_s);
        QVERIFY(rs && rs->moveFirst());
        QVERIFY2(rs->remove(), qPrintable(rs->lastError()));
        // Vittima still being there also shows that no comparison up to this point ran the planted
        // function.
        QCOMPARE(serverValues(uri, u"SELECT CAST(\"Autore\" AS text) FROM \"Zelvarino\" ORDER BY \"Indice\""_s),
                 (QVariantList{u"Vittima"_s, u"Bianchi"_s, u"Verdi"_s}));
        qint64 n = 0;
        QCOMPARE(confirmEntry(*db, u"Neri"_s, u"05/02/2027"_s, u"1"_s, &n, &err), zelvar::NumberResult::Ok);
        // The next number follows the highest of the direction, 3, and does not fill the gap that
        // Rossi left at 2.
        QCOMPARE(n, 4);
    }
};

QTEST_GUILESS_MAIN(TestPgCheck)
#include "test_pgcheck.moc"
