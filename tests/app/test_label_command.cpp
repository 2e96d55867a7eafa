// "Print label" on the shown entry: the dialog names that entry, its choices
// reach the label, the PDF it writes carries the entry's code in its QR
// (read back by the document reader child), and the office's name is kept
// in ufficio.ini. Without a shown entry there is nothing to label.

#include "Languages.h"
#include "MainWindowFixture.h"
#include "Shots.h"

#include "dialogs/LabelDialog.h"
#include "documents/RenderChild.h"
#include "settings/OfficeName.h"

#include <QComboBox>
#include <QSpinBox>

using namespace zelvar;
using namespace zelvar::testing;

class TestLabelCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void labelOfShownEntry_data() { languageRows(); }
    void labelOfShownEntry();
    void nothingShown();
};

void TestLabelCommand::labelOfShownEntry()
{
    QFETCH(int, offset);
    Workplace wp;
    wp.configure(false, false, QString::number(offset));
    QVERIFY(settings::writeOfficeName(wp.work, QStringLiteral("Ufficio tecnico")));
    auto w = std::make_unique<frmZelvarino>();
    w->Avvia(QString());
    MessageBox::clearShown();
    button(w.get(), "cmdAdd")->click();
    child<QRadioButton>(w.get(), "optOut")->click();
    w->setFieldText(0, QStringLiteral("Rossi"));
    w->setFieldText(1, QStringLiteral("Bianchi"));
    button(w.get(), "cmdConferma")->click();
    QCOMPARE(w->Modo(), 9);
    const QString number = w->fieldText(4);
    QCOMPARE(number, QStringLiteral("1"));

    QAction *cmd = w->findChild<QAction *>(QStringLiteral("mnuStampaEtichetta"));
    QVERIFY(cmd);
    QCOMPARE(cmd->text(), text(744));
    const QString pdf = wp.root.filePath(QStringLiteral("etichetta"));
    platform::CommonDialog::queueChoice(pdf);
    bool accepted = false;
    const auto run = whenModalOpens<LabelDialog>([&](LabelDialog *d) {
        QCOMPARE(d->windowTitle(), text(743));
        const printing::LabelContent c = d->content();
        QVERIFY(c.code == (documents::EntryCode{2026, 2, 1}));
        QCOMPARE(c.date, QDate(2026, 3, 15));
        QCOMPARE(c.office, QStringLiteral("Ufficio tecnico"));
        // A roll has one place; the sheet lets the first free one be chosen.
        auto *preset = child<QComboBox>(d, "cboPreset");
        auto *position = child<QSpinBox>(d, "spnPosition");
        QCOMPARE(preset->count(), 4);
        preset->setCurrentIndex(0);
        QVERIFY(!position->isEnabled());
        preset->setCurrentIndex(3);
        QVERIFY(position->isEnabled());
        QCOMPARE(position->maximum(), 24);
        position->setValue(5);
        child<QLineEdit>(d, "txtOffice")->setText(QStringLiteral("  Segreteria  "));
        child<QRadioButton>(d, "optPdf")->setChecked(true);
        const QStringList problems = layoutProblems(d, QStringLiteral("LabelDialog_%1").arg(offset));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        button(d, "cmdStampa")->click();
        accepted = d->result() == QDialog::Accepted;
    });
    cmd->trigger();
    QVERIFY(run->finished);
    QVERIFY(accepted);
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(settings::readOfficeName(wp.work), QStringLiteral("Segreteria"));

    // The file got its extension, and its label reads back as the entry.
    documents::RenderChild reader(qEnvironmentVariable("ZELVAR_BUILD_DIR") + QStringLiteral("/src/app/zelvar-render"));
    const documents::RenderResult r = reader.render(pdf + QStringLiteral(".pdf"), documents::RenderChild::Codes);
    QVERIFY2(r.ok(), qPrintable(documents::renderFailureMessage(r.failure)));
    QCOMPARE(r.pages.size(), 1);
    QCOMPARE(r.pages.at(0).codes, QStringList{QStringLiteral("ZLV-2026-U-1")});
}

void TestLabelCommand::nothingShown()
{
    Workplace wp;
    auto w = wp.startWindow();
    MessageBox::clearShown();
    bool opened = false;
    const auto run = whenModalOpens<LabelDialog>([&](LabelDialog *d) {
        opened = true;
        d->reject();
    });
    w->findChild<QAction *>(QStringLiteral("mnuStampaEtichetta"))->trigger();
    QTest::qWait(100);
    QVERIFY(!opened);
    QCOMPARE(shownTexts(), QStringList{text(754)});
}

QTEST_MAIN(TestLabelCommand)
#include "test_label_command.moc"
