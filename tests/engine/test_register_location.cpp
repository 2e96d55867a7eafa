// Register locations: a file's path or a server's address, told apart,
// named for messages without a password, compared as the registers they
// reach, and written from the fields the user types.

#include "engine/Database.h"
#include "engine/PgAddress.h"
#include "engine/RegisterLocation.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zelvar;
using engine::PgAddress;

class TestRegisterLocation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameRegister_data();
    void sameRegister();
    void locationKinds_data();
    void locationKinds();
    void displayNameHidesPassword();
    void locationRoundTrip_data();
    void locationRoundTrip();
};

void TestRegisterLocation::sameRegister_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    const QString u = QStringLiteral("postgresql://anna@db.ufficio:5432/registro");
    QTest::newRow("identical") << u << u << true;
    QTest::newRow("default port") << u << QStringLiteral("postgresql://anna@db.ufficio/registro") << true;
    QTest::newRow("host case, scheme alias") << u << QStringLiteral("postgres://anna@DB.Ufficio:5432/registro") << true;
    QTest::newRow("parameters spelling")
        << u << QStringLiteral("postgresql:///registro?host=db.ufficio&user=anna&sslmode=require") << true;
    QTest::newRow("other port") << u << QStringLiteral("postgresql://anna@db.ufficio:5433/registro") << false;
    QTest::newRow("other user") << u << QStringLiteral("postgresql://bruno@db.ufficio:5432/registro") << false;
    QTest::newRow("other database") << u << QStringLiteral("postgresql://anna@db.ufficio:5432/Registro") << false;
    QTest::newRow("other host") << u << QStringLiteral("postgresql://anna@db2.ufficio:5432/registro") << false;
    QTest::newRow("file and server") << u << QStringLiteral("/srv/registro") << false;
    QTest::newRow("file spelt twice") << QStringLiteral("/srv/a/../registro.mdb") << QStringLiteral("/srv/registro.mdb") << true;
    QTest::newRow("two files") << QStringLiteral("/srv/registro.mdb") << QStringLiteral("/srv/altro.mdb") << false;
}

void TestRegisterLocation::sameRegister()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(engine::RegisterLocation(a).sameRegister(engine::RegisterLocation(b)), same);
    QCOMPARE(engine::RegisterLocation(b).sameRegister(engine::RegisterLocation(a)), same);
}

void TestRegisterLocation::locationKinds_data()
{
    using K = engine::RegisterLocation::Kind;
    QTest::addColumn<QString>("text");
    QTest::addColumn<K>("kind");
    QTest::addColumn<bool>("valid");
    QTest::newRow("none") << QString() << K::None << false;
    QTest::newRow("file") << QStringLiteral("/srv/registro.mdb") << K::File << true;
    QTest::newRow("file named like a scheme") << QStringLiteral("postgresql.mdb") << K::File << true;
    QTest::newRow("server") << QStringLiteral("postgresql://anna@db.ufficio/registro") << K::Server << true;
    QTest::newRow("alias, blanks, case") << QStringLiteral("  POSTGRES://anna@db.ufficio/registro") << K::Server << true;
    QTest::newRow("password") << QStringLiteral("postgresql://anna:segreto@db.ufficio/registro") << K::Server << false;
    QTest::newRow("no database") << QStringLiteral("postgresql://anna@db.ufficio") << K::Server << false;
    QTest::newRow("two hosts") << QStringLiteral("postgresql:///registro?host=a,b") << K::Server << false;
}

void TestRegisterLocation::locationKinds()
{
    QFETCH(QString, text);
    QFETCH(engine::RegisterLocation::Kind, kind);
    QFETCH(bool, valid);
    const engine::RegisterLocation l(text);
    QCOMPARE(l.kind(), kind);
    QCOMPARE(l.isValid(), valid);
    QCOMPARE(l.text(), text);
    QCOMPARE(l.error().isEmpty(), kind != engine::RegisterLocation::Kind::Server || valid);
    // A refused address is the same register as none, not even as itself.
    QCOMPARE(l.sameRegister(l), valid);
    // Whatever its text, a file's path stays a file.
    QCOMPARE(engine::RegisterLocation::ofFile(text).isServer(), false);
}

void TestRegisterLocation::displayNameHidesPassword()
{
    QCOMPARE(engine::RegisterLocation(QStringLiteral("/srv/registro.mdb")).displayName(), QStringLiteral("/srv/registro.mdb"));
    QCOMPARE(engine::RegisterLocation(QStringLiteral("postgresql://anna@db.ufficio:5433/registro?sslmode=require")).displayName(),
             QStringLiteral("db.ufficio:5433/registro"));
    for (const QString &bad : {QStringLiteral("postgresql://anna:segreto@db.ufficio/registro"),
                               QStringLiteral("postgresql://db.ufficio/registro?password=segreto")})
        QVERIFY2(!engine::RegisterLocation(bad).displayName().contains(QStringLiteral("segreto")), qPrintable(bad));
}

void TestRegisterLocation::locationRoundTrip_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("sslmode");
    QTest::newRow("plain") << "db.ufficio" << 0 << "registro" << "anna" << "prefer";
    QTest::newRow("port, no user") << "10.0.0.7" << 6543 << "registro" << "" << "require";
    QTest::newRow("odd names") << "db.ufficio" << 5432 << "registro 2026/à?#" << "anna@sede:1" << "verify-full";
    QTest::newRow("ipv6") << "::1" << 5432 << "registro" << "anna" << "";
    QTest::newRow("socket folder") << "/run/postgresql" << 5433 << "registro" << "anna" << "";
}

void TestRegisterLocation::locationRoundTrip()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, sslmode);
    const QString location = engine::RegisterLocation::ofServer({host, port, database, user, sslmode}).text();
    QVERIFY2(engine::Database::isServerLocation(location), qPrintable(location));
    QString error;
    const std::optional<PgAddress> a = PgAddress::parse(location, &error);
    QVERIFY2(a, qPrintable(location + u' ' + error));
    QCOMPARE(a->host, host);
    QCOMPARE(a->port, port);
    QCOMPARE(a->database, database);
    QCOMPARE(a->user, user);
    const QList<std::pair<QString, QString>> options
        = sslmode.isEmpty() ? QList<std::pair<QString, QString>>{} : QList<std::pair<QString, QString>>{{u"sslmode"_qs, sslmode}};
    QCOMPARE(a->options, options);
}

QTEST_GUILESS_MAIN(TestRegisterLocation)
#include "test_register_location.moc"
