// The server register on a real PostgreSQL server: addresses, creating and
// refusing a database, storing and reading rows, numbering from several
// connections at once, and waiting for a lock.
#include "RegisterFixture.h"
#include "ServerRegisters.h"
#include "engine/server/PgConnection.h"

#include "register/Register.h"
#include "register/RegisterTable.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

using namespace Qt::StringLiterals;

using namespace zelvar::engine;
using namespace zelvar::testing;

namespace {

// Every ensureRegister call in the tests passes this one value, so a later call on the same
// database finds the locale the first one stored. createsTheRegisterOnce reads it back from
// zelvar_meta.
const QString Locale = zelvar::testing::registerLocale();

// Fills a row that insert accepts as it stands. Indice is left out, so insert assigns the key and
// can hand it back; a test that wants a fixed key or a Descrizione adds it to the returned map.
QVariantMap entry(const QString &autore, QDate data, const QString &eu, const QVariant &numero)
{
    return {{QStringLiteral("Autore"), autore},
            {QStringLiteral("Destinatario"), QStringLiteral("Ufficio")},
            {QStringLiteral("Data"), data},
            {QStringLiteral("Tipo"), QStringLiteral("1")},
            {QStringLiteral("EntrataUscita"), eu},
            {QStringLiteral("Zelvarino"), numero},
            {QStringLiteral("Fax"), false}};
}

// Takes the next number of the series and stores an entry with it, as
// the entry window will: one transaction, the series locked first.
bool storeNumbered(PgConnection &c, const QString &eu, int year, qint64 *number, QString *error)
{
    // Nothing is open yet when this fails, so there is nothing to roll back and the function can
    // return at once.
    if (!c.beginWrite()) {
        *error = c.lastError();
        return false;
    }
    // No value at all and a null value both count as 0 below, so an empty series starts at 1, and
    // a series whose last number is 7 goes on with 8.
    std::optional<QVariant> last;
    // The lock must come before the read, and && keeps that order. If two desks read first, both
    // could see 7 and both store 8; with the lock held, the second reads only after the first has
    // ended its transaction.
    bool ok = c.lockSeries(eu, year) && c.lastValueOf(zelvar::numberingQuery(true, true, year, eu), &last);
    if (ok) {
        *number = (last && !last->isNull() ? last->toLongLong() : 0) + 1;
        // The date lies in the year of the series, so the next call for that year counts this
        // entry. The commit belongs to the chain because only it makes the number final; *number
        // is already set when insert or commit fails, so callers may use it only after true.
        ok = c.insert(QStringLiteral("Zelvarino"), entry(QStringLiteral("Desk"), QDate(year, 3, 1), eu, *number))
            && c.commit();
    }
    // The message is taken before the rollback, which is a further call on the same connection and
    // may leave a message of its own.
    if (!ok) {
        *error = c.lastError();
        // A failure can also come from the commit, after which the transaction may be over
        // already, so the rollback depends on what the connection reports.
        if (c.inTransaction())
            c.rollback();
    }
    return ok;
}

} // namespace

// The slots share one database, m_server, and its rows stay from one test to the next. Qt Test
// runs the slots in the order they are declared, each _data slot before its test, so order
// matters: some tests expect a table or a series that is still empty. Tests keep apart by using a
// year of their own (2026, 2031, 2032, 2033), by emptying the table through withOneEntry, or by
// creating a separate database when they spoil the register itself.
class TestPgServer : public QObject
{
    Q_OBJECT

    ServerDatabase m_server;

    // Returns null after logging the reason, so each caller checks the pointer before using it.
    // Within this class the name hides QObject::connect; a signal connection here would need the
    // qualified name.
    std::unique_ptr<PgConnection> connect(const QString &uri)
    {
        QString err;
        auto c = PgConnection::open(uri, &err);
        if (!c)
            qWarning() << err;
        return c;
    }

    // A connection to the register holding one entry alone, number 1.
    std::unique_ptr<PgConnection> withOneEntry()
    {
        // The order counts: ensureRegister makes sure the table exists before the DELETE names it,
        // and the insert follows the DELETE so that its row is the one left. The DELETE runs
        // through m_server, not through c. Any failing step gives null.
        auto c = connect(m_server.uri());
        if (!c || !c->ensureRegister(zelvar::zelvarinoTableDef(), Locale)
            || !m_server.exec(u"DELETE FROM \"Zelvarino\""_s, nullptr)
            || !c->insert(u"Zelvarino"_s, entry(u"Before"_s, QDate(2001, 1, 1), u"1"_s, 1)))
            return nullptr;
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString err;
        // When initTestCase fails, Qt Test runs none of the test slots, so the others can take
        // m_server as created.
        QVERIFY2(m_server.create(QStringLiteral("server"), &err), qPrintable(err));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("display"); // empty: refused
        // The display name leaves out the user and the parameters and keeps host, port and
        // database.
        QTest::newRow("full") << "postgresql://anna@db.office.lan:5433/registro?sslmode=require"
                              << "db.office.lan:5433/registro";
        // A port that the address does not give is not filled in for display.
        QTest::newRow("short scheme, default port") << "postgres://anna@server/registro" << "server/registro";
        // With no host before the path, the host parameter supplies the folder, and the display
        // name is that folder, a slash and the database.
        QTest::newRow("socket folder") << "postgresql:///registro?host=/run/postgresql" << "/run/postgresql/registro";
        QTest::newRow("encoded database") << "postgresql://h/uff%20icio" << "h/uff icio";
        QTest::newRow("IPv6") << "postgresql://[::1]:5432/r" << "::1:5432/r";
        QTest::newRow("password in the user part") << "postgresql://anna:secret@h/r" << "";
        // The colon alone is enough for a refusal, even with nothing after it.
        QTest::newRow("empty password") << "postgresql://anna:@h/r" << "";
        QTest::newRow("password parameter") << "postgresql://h/r?password=secret" << "";
        QTest::newRow("unknown parameter") << "postgresql://h/r?options=-c%20x" << "";
        // Decoded, the value reads "disable host=evil". In a connection string of space-separated
        // pairs that would be a second parameter, naming another host.
        QTest::newRow("value that starts another parameter") << "postgresql://h/r?sslmode=disable%20host=evil" << "";
        // libpq itself understands a list of hosts; the address here names exactly one.
        QTest::newRow("two hosts") << "postgresql://a,b/r" << "";
        QTest::newRow("no database") << "postgresql://h" << "";
        QTest::newRow("a file path") << "C:/Zelvar/registro.mdb" << "";
        QTest::newRow("other scheme") << "mysql://h/r" << "";
    }

    void addresses()
    {
        QFETCH(QString, uri);
        QFETCH(QString, display);
        QString err;
        const std::optional<PgAddress> a = PgAddress::parse(uri, &err);
        // One comparison serves both kinds of row: an address must parse exactly when its row has
        // a display name.
        QCOMPARE(a.has_value(), !display.isEmpty());
        // A refused address may hold a password, so its message must not repeat it. The rows with
        // "secret" in the user part and in the parameter put this to the test.
        if (a)
            QCOMPARE(a->displayName(), display);
        else
            QVERIFY(!err.contains(QStringLiteral("secret")));
    }

    void unreachableServerFailsWithItsName()
    {
        QString err;
        // A port nothing listens on (the test server's own, plus one, is free in practice).
        QUrl url(m_server.uri());
        url.setPort(1);
        // The parameter is appended as text, which works as long as the address of m_server has no
        // query part of its own.
        QVERIFY(!PgConnection::open(url.toString() + QStringLiteral("?connect_timeout=2"), &err));
        QVERIFY2(err.contains(QStringLiteral("127.0.0.1:1/")), qPrintable(err));
    }

    // A server that takes the connection and never answers (a frozen
    // machine): connecting gives up after connect_timeout, and the events
    // of the program go on meanwhile.
    void silentServerGivesUpInTime()
    {
        // The kernel completes the TCP handshake for a listening socket by itself. As accept is
        // never called and nothing is ever written, the client gets its connection and then waits
        // in vain for the first answer.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        // The port in the zeroed address is 0, so bind picks a free one and getsockname reads it
        // back into the same structure.
        QVERIFY(silent >= 0 && ::bind(silent, reinterpret_cast<sockaddr *>(&at), size) == 0 && ::listen(silent, 4) == 0
                && ::getsockname(silent, reinterpret_cast<sockaddr *>(&at), &size) == 0);
        const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        QUrl url(m_server.uri());
        // sin_port is in network byte order. On a little-endian machine port 5432 (0x1538) would
        // read as 14357 (0x3815) without ntohs.
        url.setPort(ntohs(at.sin_port));
        bool ticked = false;
        // Nothing else in this test runs an event loop, so the timer can fire only if open itself
        // lets events through while it waits.
        QTimer::singleShot(500, [&ticked] { ticked = true; });
        QElapsedTimer t;
        t.start();
        QString err;
        QVERIFY(!PgConnection::open(url.toString() + u"?connect_timeout=2"_s, &err));
        // The lower bound, 100 ms under the 2 s timeout, shows that open really waited and did not
        // fail at once for another reason; the upper one shows that it gave up in time.
        QVERIFY2(t.elapsed() >= 1900 && t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(Database::isConnectionFailure(err) && err.contains(u":%1/"_s.arg(url.port())), qPrintable(err));
        QVERIFY(ticked);
    }

    void socketAndPasswordInMemory()
    {
        // The run's socket address takes no password; TCP takes the one of
        // the environment, or one handed over in memory.
        const QString socket = qEnvironmentVariable("ZELVAR_PG_SOCKET_URI");
        // The run has to provide the socket address; without it the test fails rather than being
        // skipped.
        QVERIFY(!socket.isEmpty());
        QVERIFY(connect(socket));
        const QByteArray password = qgetenv("PGPASSWORD");
        // libpq takes the password from PGPASSWORD when it is given none. With the variable gone,
        // the next open over TCP has no password at all and must fail.
        qunsetenv("PGPASSWORD");
        QString err;
        QVERIFY(!PgConnection::open(m_server.uri(), &err));
        QVERIFY(PgConnection::open(m_server.uri(), &err, QString::fromLatin1(password)));
        QVERIFY(!PgConnection::open(m_server.uri(), &err, QStringLiteral("wrong")));
        // The message about a refused password must not repeat the password.
        QVERIFY(!err.contains(QStringLiteral("wrong")));
        // Later tests open m_server.uri() without handing over a password, so the variable has to
        // be back before they run.
        qputenv("PGPASSWORD", password);
    }

    void createsTheRegisterOnce()
    {
        auto c = connect(m_server.uri());
        QVERIFY(c);
        QVERIFY2(c->ensureRegister(zelvar::zelvarinoTableDef(), Locale), qPrintable(c->lastError()));
        // A second desk finds it and changes nothing.
        auto other = connect(m_server.uri());
        QVERIFY(other);
        QVERIFY2(other->ensureRegister(zelvar::zelvarinoTableDef(), Locale), qPrintable(other->lastError()));
        // The engine lists the register's table alone; zelvar_meta, zelvar_fields and
        // zelvar_tables are on the same server but do not appear.
        QCOMPARE(other->tableNames(), QStringList{u"Zelvarino"_s});
        // The lookup ignores case: asked for in small letters, the definition still comes back
        // under the name it was created with, as the comparison below shows.
        const std::optional<TableDef> def = other->tableDef(QStringLiteral("zelvarino"));
        QVERIFY(def);
        const TableDef want = zelvar::zelvarinoTableDef();
        QCOMPARE(def->name, want.name);
        QCOMPARE(def->fields.size(), want.fields.size());
        // Fields are compared by position, so their order counts too. The size check before the
        // loop keeps the index within both lists.
        for (int i = 0; i < want.fields.size(); ++i) {
            QCOMPARE(def->fields[i].name, want.fields[i].name);
            QCOMPARE(def->fields[i].type, want.fields[i].type);
            QCOMPARE(def->fields[i].size, want.fields[i].size);
            QCOMPARE(def->fields[i].required, want.fields[i].required);
            QCOMPARE(def->fields[i].allowZeroLength, want.fields[i].allowZeroLength);
            QCOMPARE(def->fields[i].attributes, want.fields[i].attributes);
        }
        QCOMPARE(m_server.values(QStringLiteral("SELECT value FROM zelvar_meta WHERE key = 'locale'")),
                 QVariantList{Locale});
    }

    void storesAndReadsBack()
    {
        auto c = connect(m_server.uri());
        QVERIFY(c && c->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        // Accents, an apostrophe and double quotes here, a line break and a character outside the
        // 16-bit range below, so that both quoting and encoding are tried in one row.
        QVariantMap row = entry(QStringLiteral("Città d'Ünterwald \"x\""), QDate(1999, 12, 31), u"2"_s, 7);
        row[QStringLiteral("Descrizione")] = QStringLiteral("riga 1\nriga 2 ✓ 😀");
        row[QStringLiteral("Fax")] = true;
        // insert writes the row's Indice here, and the select below finds the row by it.
        qint64 key = 0;
        QVERIFY2(c->insert(QStringLiteral("Zelvarino"), row, &key), qPrintable(c->lastError()));
        QList<QVariantList> rows;
        QVERIFY2(c->select(QStringLiteral("select Autore, Data, Descrizione, Zelvarino, Indice, Fax, "
                                          "AppoggioPerStampaNote from Zelvarino where Indice = %1").arg(key),
                           &rows),
                 qPrintable(c->lastError()));
        QCOMPARE(rows.size(), 1);
        // The values stand in the order of the select list. The last is null because the row never
        // set AppoggioPerStampaNote.
        QCOMPARE(rows[0], QVariantList({row[QStringLiteral("Autore")], QDate(1999, 12, 31),
                                        row[QStringLiteral("Descrizione")], qint64(7), key, true, QVariant()}));
        // The column must come back as a plain date, not as a date with a time or as text.
        QCOMPARE(rows[0][1].metaType().id(), QMetaType::QDate);

        // The file back end's rules hold: too long, required, range.
        QVariantMap bad = row;
        // Autore takes 30 characters, so 31 is the shortest value that is too long.
        bad[QStringLiteral("Autore")] = QString(31, u'x');
        QVERIFY(!c->insert(QStringLiteral("Zelvarino"), bad));
        QVERIFY(c->lastError().contains(QStringLiteral("Autore")));
        bad = row;
        bad.remove(QStringLiteral("Destinatario"));
        QVERIFY(!c->insert(QStringLiteral("Zelvarino"), bad));
        bad = row;
        // 2 to the power of 40 is 1,099,511,627,776, far above the 2,147,483,647 that a 32-bit
        // integer can hold.
        bad[QStringLiteral("Zelvarino")] = qint64(1) << 40;
        QVERIFY(!c->insert(QStringLiteral("Zelvarino"), bad));
        bad = row;
        // A field the table does not have makes the insert fail; it is not dropped silently.
        bad[QStringLiteral("Nessuno")] = 1;
        QVERIFY(!c->insert(QStringLiteral("Zelvarino"), bad));

        // A row stored with its number keeps it; the next new row goes past it.
        QVariantMap copied = row;
        // If key is 1, this row is stored as 101 and the next row without an Indice must get 102.
        // Without moving the counter past the stored key, a later row would run into 101.
        copied[QStringLiteral("Indice")] = key + 100;
        qint64 k2 = 0, k3 = 0;
        QVERIFY2(c->insert(QStringLiteral("Zelvarino"), copied, &k2), qPrintable(c->lastError()));
        QCOMPARE(k2, key + 100);
        QVERIFY(c->insert(QStringLiteral("Zelvarino"), row, &k3));
        QCOMPARE(k3, key + 101);

        // Updates of the dialect, with the file back end's checks: a required
        // field cannot take the empty print copy.
        QVERIFY(!c->execute(QStringLiteral("update Zelvarino set Autore = AppoggioPerStampaNote")));
        QVERIFY2(c->lastError().contains(QStringLiteral("required")), qPrintable(c->lastError()));
        int n = 0;
        QVERIFY2(c->execute(QStringLiteral("update Zelvarino set AppoggioPerStampaNote = Descrizione"), &n),
                 qPrintable(c->lastError()));
        // The three rows are the first one, the copy with its own key and the one after it. The
        // count holds only if the table was empty at the start and the refused inserts left
        // nothing behind.
        QCOMPARE(n, 3);
        // The dialect writes dates as month/day/year. 29 February exists in 2000, since a century
        // year divisible by 400 is a leap year.
        QVERIFY(c->execute(QStringLiteral("update Zelvarino set Data = #02/29/2000#, Fax = False where Indice = %1")
                               .arg(key), &n));
        QCOMPARE(n, 1);
        QVERIFY(c->select(QStringLiteral("select Data, Fax, AppoggioPerStampaNote from Zelvarino where Indice = %1")
                              .arg(key), &rows));
        QCOMPARE(rows.value(0), QVariantList({QDate(2000, 2, 29), false, row[QStringLiteral("Descrizione")]}));
        // Indice is the row's key, and an update may not set it.
        QVERIFY(!c->execute(QStringLiteral("update Zelvarino set Indice = 5")));
    }

    // A value's bytes are data: quotes, backslashes, placeholders, dollar
    // quotes and comments are stored as they are and never end, change or
    // add a statement.
    void valuesNeverBecomeStatementText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("quote") << u"'"_s;
        QTest::newRow("doubled quotes") << u"''''"_s;
        QTest::newRow("backslash") << u"\\"_s;
        QTest::newRow("backslash quote") << u"\\'"_s;
        QTest::newRow("escape string") << u"E'\\' || '"_s;
        QTest::newRow("dollar quote") << u"$$ $a$ $1 ?"_s;
        QTest::newRow("placeholders") << u"? $1 :a @b"_s;
        QTest::newRow("comments") << u"-- /* */ /*"_s;
        // Were this text ever run, the DELETE would empty the table and the row count in the test
        // would no longer be 2.
        QTest::newRow("statement") << u"x'); DELETE FROM \"Zelvarino\"; --"_s;
        QTest::newRow("double quote") << u"\" \"\""_s;
        // The doubled backslashes make these ordinary characters, a backslash followed by x00 and
        // so on, not NUL characters. They must come back unchanged.
        QTest::newRow("escaped NUL as text") << u"\\x00 \\000 \\u0000"_s;
        QTest::newRow("controls") << u"\t\r\n\x01\x1b\x7f"_s;
        // 60000 quotes and then 60000 backslashes make 120000 characters, more than a 16-bit
        // length could count, and every one of them is special to some form of quoting.
        QTest::newRow("long") << QString(60000, u'\'') + QString(60000, u'\\');
    }

    void valuesNeverBecomeStatementText()
    {
        QFETCH(QString, value);
        const auto c = withOneEntry();
        QVERIFY(c);
        // Autore is limited to 30 characters, so it gets the start of the value and Descrizione
        // gets it whole. Both columns are tried in one insert.
        QVariantMap row = entry(value.left(30), QDate(2001, 1, 2), u"1"_s, 2);
        row[u"Descrizione"_s] = value;
        QVERIFY2(c->insert(u"Zelvarino"_s, row), qPrintable(c->lastError()));
        QList<QVariantList> rows;
        // Sorting by number puts the entry of withOneEntry, number 1, first, so the row under test
        // is rows[1].
        QVERIFY2(c->select(u"select Autore, Descrizione from Zelvarino order by Zelvarino"_s, &rows),
                 qPrintable(c->lastError()));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1], (QVariantList{value.left(30), value}));
        // As the server holds it, read outside the engine.
        QCOMPARE(m_server.values(u"SELECT \"Descrizione\" FROM \"Zelvarino\" WHERE \"Zelvarino\" = 2"_s)
                     .value(0)
                     .toString(),
                 value);
    }

    // A value no server column can hold exactly is refused before it is
    // sent, in words of ours: nothing stored, nothing cut, the session fine.
    void valuesTheServerCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("said");
        // The text goes on after the NUL, so a value cut there would be stored as "ab". The insert
        // must fail instead, and the message must name the character.
        QTest::newRow("NUL") << u"ab"_s + QChar(0) + u"'); DELETE FROM \"Zelvarino\"; --"_s << u"U+0000"_s;
        QTest::newRow("NUL at the end") << u"ab"_s + QChar(0) << u"U+0000"_s;
        // U+D83D is the first half of a pair, as in D83D DE00 for an emoji. Alone it stands for no
        // character and has no valid UTF-8 form.
        QTest::newRow("lone high surrogate") << u"a"_s + QChar(0xD83D) + u"b"_s << u"half of a surrogate pair"_s;
        QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) << u"half of a surrogate pair"_s;
    }

    void valuesTheServerCannotHoldAreRefused()
    {
        QFETCH(QString, value);
        QFETCH(QString, said);
        const auto c = withOneEntry();
        QVERIFY(c);
        QVariantMap row = entry(u"Autore"_s, QDate(2001, 1, 2), u"1"_s, 2);
        row[u"Descrizione"_s] = value;
        QVERIFY(!c->insert(u"Zelvarino"_s, row));
        QVERIFY2(c->lastError().contains(said), qPrintable(c->lastError()));
        // Only the entry of withOneEntry is there, so the refused row left nothing, not even a
        // shortened version.
        QCOMPARE(m_server.values(u"SELECT count(*) FROM \"Zelvarino\""_s).value(0).toInt(), 1);
        // The same row on the same connection, with only the value mended: the refusal must not
        // have harmed the session.
        row[u"Descrizione"_s] = u"fine"_s;
        QVERIFY2(c->insert(u"Zelvarino"_s, row), qPrintable(c->lastError()));
        QCOMPARE(m_server.values(u"SELECT count(*) FROM \"Zelvarino\""_s).value(0).toInt(), 2);
    }

    void refusesOtherTablesOfTheSameNames_data()
    {
        QTest::addColumn<QStringList>("before"); // statements of another program
        QTest::newRow("a table Zelvarino of its own") << QStringList{u"CREATE TABLE \"Zelvarino\"(id int)"_s};
        // PostgreSQL folds unquoted names to small letters, so for the server this table is not
        // "Zelvarino" and both could exist side by side. The register refuses it all the same.
        QTest::newRow("the name in other letters") << QStringList{u"CREATE TABLE zelvarino(id int)"_s};
        QTest::newRow("a view of the name") << QStringList{u"CREATE VIEW \"Zelvarino\" AS SELECT 1 AS x"_s};
        QTest::newRow("a catalogue table of another shape") << QStringList{u"CREATE TABLE zelvar_meta(k int)"_s};
        QTest::newRow("a fold function of another body")
            << QStringList{u"CREATE FUNCTION zelvar_fold(t text) RETURNS text LANGUAGE sql AS 'SELECT t'"_s};
    }

    void refusesOtherTablesOfTheSameNames()
    {
        QFETCH(QStringList, before);
        // Each row works in a database of its own, away from the register that the other tests
        // keep in m_server.
        ServerDatabase db;
        QString err;
        QVERIFY2(db.create(QStringLiteral("foreign"), &err), qPrintable(err));
        for (const QString &s : std::as_const(before))
            QVERIFY2(db.exec(s, &err), qPrintable(err));
        // pg_class lists tables, views, indexes and sequences, so any relation that ensureRegister
        // had created before refusing would raise the count. Functions are not listed there.
        const QString objects = QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                               "c.relnamespace WHERE n.nspname = 'public'");
        const QVariantList count = db.values(objects);
        auto c = connect(db.uri());
        QVERIFY(c);
        QVERIFY(!c->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        QVERIFY2(c->lastError().contains(QStringLiteral("nothing was changed")), qPrintable(c->lastError()));
        QCOMPARE(db.values(objects), count);
    }

    void refusesARegisterChangedBehindItsBack_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a column more") << "ALTER TABLE \"Zelvarino\" ADD COLUMN extra int";
        QTest::newRow("a column of another type") << "ALTER TABLE \"Zelvarino\" ALTER COLUMN \"Tipo\" TYPE text";
        // Only the catalogue changes here, the column keeps its type; the mismatch between the two
        // has to be noticed.
        QTest::newRow("a field of another size in the catalogue")
            << "UPDATE zelvar_fields SET size = 200 WHERE name = 'Autore'";
        QTest::newRow("the table missing from the catalogue") << "DELETE FROM zelvar_tables";
        QTest::newRow("a newer format") << "UPDATE zelvar_meta SET value = '9' WHERE key = 'format'";
    }

    void refusesARegisterChangedBehindItsBack()
    {
        QFETCH(QString, change);
        ServerDatabase db;
        QString err;
        QVERIFY2(db.create(QStringLiteral("changed"), &err), qPrintable(err));
        {
            // The block closes the connection that created the register, so the check after the
            // change is made by one that has never seen it intact.
            auto c = connect(db.uri());
            QVERIFY(c && c->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        }
        QVERIFY2(db.exec(change, &err), qPrintable(err));
        auto c = connect(db.uri());
        QVERIFY(c);
        QVERIFY(!c->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        // The cases fail for different reasons, so the test asks only that there is some message.
        QVERIFY(!c->lastError().isEmpty());
    }

    void numbersNeverDoubledAcrossConnections()
    {
        {
            // The register is created before the desks start, so they compete for numbers and not
            // for creating the table.
            auto c = connect(m_server.uri());
            QVERIFY(c && c->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        }
        // The number must be even: half the desks write to each series, which gives 6 / 2 * 40 =
        // 120 entries in each.
        constexpr int Desks = 6;
        constexpr int Entries = 40;
        const QString uri = m_server.uri();
        const int failures = runDesks(Desks, [&](int desk) {
            QString err;
            auto c = PgConnection::open(uri, &err);
            // A desk without a connection stores nothing, so all its entries count as failed.
            if (!c)
                return Entries;
            // Three desks queue for the same series, and waiting its turn must not count as a
            // failure, hence the generous limit.
            c->setLockTimeoutMs(30000);
            // Two series at once: incoming of 2026 and, on odd desks, outgoing of 2026.
            const QString eu = desk % 2 ? QStringLiteral("2") : QStringLiteral("1");
            int failed = 0;
            for (int n = 0; n < Entries; ++n) {
                qint64 number = 0;
                if (!storeNumbered(*c, eu, 2026, &number, &err)) {
                    qWarning() << err;
                    ++failed;
                }
            }
            return failed;
        });
        QCOMPARE(failures, 0);
        for (const QString &eu : {QStringLiteral("1"), QStringLiteral("2")}) {
            // The date has no upper bound, so entries by "Desk" of later years would be counted
            // too. The tests that store some, for 2032 and 2033, are declared further down and run
            // later.
            const QVariantList numbers = m_server.values(
                QStringLiteral("SELECT \"Zelvarino\" FROM \"Zelvarino\" WHERE \"EntrataUscita\" = '%1' AND "
                               "\"Data\" >= '2026-01-01' AND \"Autore\" = 'Desk' ORDER BY 1").arg(eu));
            QCOMPARE(numbers.size(), Desks / 2 * Entries);
            // Sorted numbers that equal their position plus one have neither gap nor double: 1, 2,
            // 2, 3 would fail at index 2, where 3 is expected.
            for (int i = 0; i < numbers.size(); ++i)
                QCOMPARE(numbers[i].toLongLong(), qint64(i + 1));
        }
    }

    // A statement past the deadline fails in words of ours, not the
    // server's "canceling statement due to statement timeout", and the
    // session goes on.
    void aStatementPastTheDeadlineSaysSo()
    {
        auto c = connect(m_server.uri());
        // The lock timeout is set well below the statement timeout, and no lock is involved here,
        // so it is the 1000 ms deadline that ends the sleep.
        QVERIFY(c && c->setLockTimeoutMs(100) && c->setStatementTimeoutMs(1000));
        QElapsedTimer t;
        t.start();
        QVERIFY(!c->executeSql(u"SELECT pg_catalog.pg_sleep(5)"_s));
        QVERIFY2(Database::isNoAnswer(c->lastError()), qPrintable(c->lastError()));
        QVERIFY2(c->lastError().contains(c->displayName()), qPrintable(c->lastError()));
        // The upper bound is well under the 5 s of pg_sleep, so the call ended at the deadline and
        // did not wait for the sleep to finish.
        QVERIFY(t.elapsed() >= 900 && t.elapsed() < 2500);
        std::vector<QVariantList> rows;
        QVERIFY2(c->querySql(u"SELECT 1"_s, {}, &rows), qPrintable(c->lastError()));
        QCOMPARE(rows.size(), size_t(1));
    }

    void aFrozenServerEndsACopyInTime_data()
    {
        QTest::addColumn<bool>("toServer");
        QTest::newRow("rows to the server") << true;
        QTest::newRow("rows from the server") << false;
    }

    // The server process frozen in the middle of a copy, rows still to send
    // or still to come: the copy fails within the deadline and a second, in
    // words of ours, and keeps nothing.
    void aFrozenServerEndsACopyInTime()
    {
        QFETCH(bool, toServer);
        const auto c = withOneEntry();
        QVERIFY(c && c->setLockTimeoutMs(100) && c->setStatementTimeoutMs(1500));
        // The server process behind c itself is needed, so c asks for its own pid. Signals reach
        // it only because the server runs on the same machine.
        std::vector<QVariantList> pid;
        QVERIFY2(c->querySql(u"SELECT pg_catalog.pg_backend_pid()"_s, {}, &pid), qPrintable(c->lastError()));
        const int backend = pid.at(0).at(0).toInt();
        // Runs on every way out, also when a QVERIFY returns early, so no stopped process stays
        // behind. Being declared after c, it wakes the process before c is closed. A second
        // SIGCONT to a running process does no harm.
        const auto thaw = qScopeGuard([backend] { ::kill(backend, SIGCONT); });
        // 200000 rows with 200 characters of Descrizione each are at least 40 MB, too much to sit
        // in the sockets' buffers, so the server still has rows to send when it is frozen. The
        // numbers start at 2, after the entry of withOneEntry.
        if (!toServer)
            QVERIFY(m_server.exec(u"INSERT INTO \"Zelvarino\" (\"Autore\", \"Destinatario\", \"Data\", \"Tipo\", "
                                  "\"EntrataUscita\", \"Zelvarino\", \"Fax\", \"Descrizione\") SELECT 'Autore ' || n, 'Ufficio', "
                                  "'2001-01-01', '1', '1', n + 1, false, repeat('x', 200) FROM generate_series(1, 200000) n"_s,
                                  nullptr));
        QElapsedTimer sinceFrozen;
        const auto freeze = [&] {
            // The callbacks may call this again and again; the timer's validity serves as the flag
            // that lets only the first call freeze the process and start the clock.
            if (!sinceFrozen.isValid()) {
                ::kill(backend, SIGSTOP);
                sinceFrozen.start();
            }
        };
        bool ok = false;
        if (toServer) {
            qint64 n = 0;
            ok = c->copyRows(u"Zelvarino"_s,
                             {u"Autore"_s, u"Destinatario"_s, u"Data"_s, u"Tipo"_s, u"EntrataUscita"_s, u"Zelvarino"_s,
                              u"Descrizione"_s},
                             [&](QVariantList *row) {
                                 // By the thousandth row the copy is well under way, so the freeze
                                 // falls in its middle and not at its start.
                                 if (++n == 1000)
                                     freeze();
                                 // Far more than the sockets hold; a copy that never waits is stopped.
                                 if (n > 5000000)
                                     return PgConnection::CopyStep::Stop;
                                 *row = {u"Autore %1"_s.arg(n), u"Ufficio"_s, QDate(2001, 1, 2), u"1"_s, u"1"_s,
                                         n + 1, QString(200, u'y')};
                                 return PgConnection::CopyStep::Row;
                             });
        } else {
            // The first piece of data to arrive triggers the freeze, and returning true asks for
            // more, which the stopped process can no longer send.
            ok = c->canonicalRows(zelvar::zelvarinoTableDef(), std::nullopt, std::nullopt, [&](QByteArrayView) {
                freeze();
                return true;
            });
        }
        QVERIFY(!ok);
        // Without this, a copy that failed before the freeze would pass as the expected failure,
        // and the elapsed time below would mean nothing.
        QVERIFY(sinceFrozen.isValid());
        // The deadline runs from the first wait; after the freeze a copy to the
        // server first fills the sockets' buffers, which a loaded machine
        // running the sanitized build takes a second or more for.
        QVERIFY2(sinceFrozen.elapsed() < 1500 + 2500, qPrintable(QString::number(sinceFrozen.elapsed())));
        QVERIFY2(Database::isNoAnswer(c->lastError()), qPrintable(c->lastError()));
        ::kill(backend, SIGCONT);
        // To the server, only the entry of withOneEntry remains, as the rows already sent were
        // never committed. From the server, the 200000 generated rows and that entry are
        // untouched.
        QCOMPARE(m_server.values(u"SELECT count(*) FROM \"Zelvarino\""_s).value(0).toInt(), toServer ? 1 : 200001);
        // The next statement is answered on a new session.
        std::vector<QVariantList> rows;
        QVERIFY2(c->querySql(u"SELECT 1"_s, {}, &rows), qPrintable(c->lastError()));
    }

    void aHeldSeriesEndsInTheLockMessage()
    {
        auto holder = connect(m_server.uri());
        auto waiter = connect(m_server.uri());
        QVERIFY(holder && waiter);
        QVERIFY(holder->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        // The holder's transaction stays open from here on, and the series lock with it.
        QVERIFY(holder->beginWrite() && holder->lockSeries(QStringLiteral("1"), 2031));
        QVERIFY(waiter->setLockTimeoutMs(300));
        QVERIFY(waiter->beginWrite());
        QElapsedTimer t;
        t.start();
        QVERIFY(!waiter->lockSeries(QStringLiteral("1"), 2031));
        QVERIFY2(waiter->lastError().startsWith(QStringLiteral("The database is locked by another user")),
                 qPrintable(waiter->lastError()));
        // The lower bound, a little under the 300 ms timeout, shows that the desk did wait; the
        // upper one is wide, to allow for a slow machine.
        QVERIFY(t.elapsed() >= 250 && t.elapsed() < 10000);
        // The failed lock leaves the transaction to be ended by the caller, before the next
        // beginWrite.
        QVERIFY(waiter->rollback());
        // Another series is free; the held one is free once its transaction ends.
        QVERIFY(waiter->beginWrite() && waiter->lockSeries(QStringLiteral("2"), 2031) && waiter->commit());
        QVERIFY(holder->rollback());
        QVERIFY(waiter->beginWrite() && waiter->lockSeries(QStringLiteral("1"), 2031) && waiter->commit());
        QVERIFY(!waiter->lockSeries(QStringLiteral("1"), 2031)); // outside a transaction
        QVERIFY(waiter->beginWrite());
        // A series is named by an EntrataUscita value, "1" or "2" in these tests; a value such as
        // "x" is refused, not locked as a new series.
        QVERIFY(!waiter->lockSeries(QStringLiteral("x"), 2031));
        QVERIFY(waiter->rollback());
    }

    // A desk that waited for another's series lock reads the series after
    // the other committed, whatever isolation the database gives its
    // sessions by default: with a snapshot taken before the wait it would
    // hand out the same number again.
    void aDeskThatWaitedSeesTheEntryItWaitedFor_data()
    {
        QTest::addColumn<QString>("isolation");
        QTest::newRow("the server's default") << QString();
        QTest::newRow("repeatable read") << u"repeatable read"_s;
        QTest::newRow("serializable") << u"serializable"_s;
    }

    void aDeskThatWaitedSeesTheEntryItWaitedFor()
    {
        QFETCH(QString, isolation);
        QString err;
        // ALTER DATABASE needs the name written out, so it is read from the server first.
        const QString db = m_server.values(u"SELECT current_database()"_s).value(0).toString();
        // The setting applies to sessions opened afterwards, so it has to come before the two
        // connections below.
        QVERIFY2(m_server.exec(isolation.isEmpty() ? u"ALTER DATABASE \"%1\" RESET default_transaction_isolation"_s.arg(db)
                                                   : u"ALTER DATABASE \"%1\" SET default_transaction_isolation = '%2'"_s
                                                         .arg(db, isolation),
                               &err),
                 qPrintable(err));
        // m_server is shared, so the setting must not reach the tests that follow, whichever way
        // this one ends.
        const auto reset = qScopeGuard([&] {
            m_server.exec(u"ALTER DATABASE \"%1\" RESET default_transaction_isolation"_s.arg(db), nullptr);
        });
        auto holder = connect(m_server.uri());
        auto desk = connect(m_server.uri());
        QVERIFY(holder && desk && holder->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        std::optional<QVariant> last;
        QVERIFY(holder->beginWrite() && holder->lockSeries(u"1"_s, 2033)
                && holder->lastValueOf(zelvar::numberingQuery(true, true, 2033, u"1"_s), &last));
        // The same rule as in storeNumbered. Each data row adds two entries to the series, so held
        // is 1, then 3, then 5.
        const qint64 held = (last && !last->isNull() ? last->toLongLong() : 0) + 1;
        QVERIFY2(holder->insert(u"Zelvarino"_s, entry(u"Held"_s, QDate(2033, 3, 1), u"1"_s, held)),
                 qPrintable(holder->lastError()));
        // Committed while the desk waits for the lock (its wait lets events through).
        bool committed = false;
        // Both connections live in this one thread. The commit can run only while the desk's wait
        // processes events; a wait that blocked them would end in the lock timeout with the holder
        // still uncommitted.
        QTimer::singleShot(300, [&] { committed = holder->commit(); });
        qint64 n = 0;
        QVERIFY2(storeNumbered(*desk, u"1"_s, 2033, &n, &err), qPrintable(err));
        // Shows that the desk got the lock through the commit.
        QVERIFY(committed);
        // With held at 1 the desk must get 2. A snapshot taken before the wait would not contain
        // the held entry and would lead to 1 again.
        QCOMPARE(n, held + 1);
    }

    void aKilledDeskLeavesNoGap()
    {
        {
            auto c = connect(m_server.uri());
            QVERIFY(c && c->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
            qint64 n = 0;
            QString err;
            QVERIFY2(storeNumbered(*c, QStringLiteral("2"), 2032, &n, &err), qPrintable(err));
            // No other test uses outgoing 2032, so the series starts at 1 and the numbers below
            // can be fixed.
            QCOMPARE(n, qint64(1));
        }
        // The holder has to be a process of its own, so that it can be killed without any cleanup
        // while this one goes on.
        QProcess holder;
        holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zelvar_pgholder"),
                     {m_server.uri(), QStringLiteral("2"), QStringLiteral("2032")});
        QVERIFY(holder.waitForReadyRead(30000));
        // Reading the line also synchronises the two: from here on the holder has the series and
        // number 2.
        QCOMPARE(holder.readLine().trimmed(), QByteArray("holding 2"));

        // While it holds the series, another desk waits and gets the lock message.
        auto desk = connect(m_server.uri());
        QVERIFY(desk && desk->setLockTimeoutMs(300));
        qint64 n = 0;
        QString err;
        QVERIFY(!storeNumbered(*desk, QStringLiteral("2"), 2032, &n, &err));
        QVERIFY2(err.startsWith(QStringLiteral("The database is locked")), qPrintable(err));

        holder.kill(); // SIGKILL: no commit, no goodbye
        QVERIFY(holder.waitForFinished(10000));
        // The server rolls the dead desk back: its number is free again, no gap.
        QVERIFY(desk->setLockTimeoutMs(10000));
        QVERIFY2(storeNumbered(*desk, QStringLiteral("2"), 2032, &n, &err), qPrintable(err));
        // 2 is the number the killed process was holding, given out again as if it had never been
        // taken.
        QCOMPARE(n, qint64(2));
        QCOMPARE(m_server.values(QStringLiteral("SELECT count(*) FROM \"Zelvarino\" WHERE \"Autore\" = 'Killed'")),
                 QVariantList{qint64(0)});
    }

    void aLostConnectionFailsWithTheServerName()
    {
        auto c = connect(m_server.uri());
        QVERIFY(c && c->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        QString err;
        // Ends every other session on this database, c's included, and spares the one that runs
        // the statement. c learns of it only when it sends its next statement.
        QVERIFY2(m_server.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                                              "current_database() AND pid <> pg_backend_pid()"),
                               &err),
                 qPrintable(err));
        QList<QVariantList> rows;
        QVERIFY(!c->select(QStringLiteral("select * from Zelvarino"), &rows));
        QVERIFY2(c->lastError().contains(c->displayName()), qPrintable(c->lastError()));
    }

    // A write transaction's BEGIN goes with its first statement: that
    // statement is inside it, a failed one leaves the connection usable,
    // and a transaction that sent nothing leaves the next statements out.
    void aWriteTransactionHoldsFromItsFirstStatement()
    {
        auto c = withOneEntry();
        QVERIFY(c);
        // Counts through m_server and not through c, so it sees committed rows only.
        const auto count = [&](const QString &autore) {
            return m_server.values(u"SELECT count(*) FROM \"Zelvarino\" WHERE \"Autore\" = '"_s + autore + u"'"_s);
        };
        qint64 key = 0;
        // Prepared already, so that the transaction's first statement is a
        // kept one; a whole write sends it with no savepoint before it.
        QVERIFY2(c->insert(u"Zelvarino"_s, entry(u"Kept"_s, QDate(2030, 1, 1), u"1"_s, 2), &key),
                 qPrintable(c->lastError()));
        QVERIFY(c->beginWrite(true));
        QVERIFY2(c->insert(u"Zelvarino"_s, entry(u"Undone"_s, QDate(2030, 1, 1), u"1"_s, 3)), qPrintable(c->lastError()));
        QVERIFY(c->rollback());
        QCOMPARE(count(u"Undone"_s), QVariantList{qint64(0)});

        // The server refuses the first statement (a key already there).
        QVariantMap twice = entry(u"Twice"_s, QDate(2030, 1, 1), u"1"_s, 4);
        // The key of "Kept" is taken, so the server itself refuses the row, after the BEGIN has
        // gone out with it.
        twice[u"Indice"_s] = key;
        QVERIFY(c->beginWrite(true));
        QVERIFY(!c->insert(u"Zelvarino"_s, twice));
        // The rollback must succeed after a refused first statement, or the next transaction on
        // this connection could not begin.
        QVERIFY(c->rollback());
        QVERIFY(c->beginWrite(true));
        QVERIFY2(c->insert(u"Zelvarino"_s, entry(u"After"_s, QDate(2030, 1, 1), u"1"_s, 5)), qPrintable(c->lastError()));
        QVERIFY2(c->commit(), qPrintable(c->lastError()));
        QCOMPARE(count(u"After"_s), QVariantList{qint64(1)});
        QCOMPARE(count(u"Twice"_s), QVariantList{qint64(0)});

        // Nothing sent: nothing to roll back, and what follows stands alone.
        QVERIFY(c->beginWrite(true));
        QVERIFY(c->rollback());
        QVERIFY2(c->insert(u"Zelvarino"_s, entry(u"Alone"_s, QDate(2030, 1, 1), u"1"_s, 6)), qPrintable(c->lastError()));
        // Had the unsent BEGIN stayed pending and gone out with this insert, the row would be
        // uncommitted and the count 0.
        QCOMPARE(count(u"Alone"_s), QVariantList{qint64(1)});
    }

    void aConnectionGoneLeavesNothingHalfStored()
    {
        auto c = connect(m_server.uri());
        QVERIFY(c && c->ensureRegister(zelvar::zelvarinoTableDef(), Locale));
        QVERIFY(c->beginWrite());
        QVERIFY(c->insert(QStringLiteral("Zelvarino"), entry(QStringLiteral("Lost"), QDate(2030, 1, 1), u"1"_s, 1)));
        // Closes with the transaction still open. Uncommitted rows are invisible to other
        // sessions, so the count below is 0 even before the server has finished cleaning up.
        c->close();
        QCOMPARE(m_server.values(QStringLiteral("SELECT count(*) FROM \"Zelvarino\" WHERE \"Autore\" = 'Lost'")),
                 QVariantList{qint64(0)});
    }
};

// Creates a QCoreApplication without a display. The tests need one for the timers that fire during
// waits and for applicationDirPath, which finds the holder program.
QTEST_GUILESS_MAIN(TestPgServer)
#include "test_pgserver.moc"
