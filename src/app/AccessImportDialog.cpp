/*
 * Imports an Access table through a chain driven by the form's signals: the tables fill a list,
 * choosing one rebuilds the field lists, and a change there checks the mapping, sets the Import
 * button and reads the preview again. The constructor reads no table, so loadTables has to be
 * called after it, once the reader options are set. The mapping lives in the field lists: item
 * data of "c:" with a column number or "f:" with a fixed value, or else typed text. A register
 * file created for the import is deleted unless the import succeeds.
 */
#include "app/AccessImportDialog.h"
#include "ui_AccessImportDialog.h"

#include "app/ImportReportDialog.h"

#include "dialogs/ServerPasswordDialog.h"
#include "platform/BusyCursor.h"
#include "platform/CommonDialog.h"
#include "platform/MessageBox.h"
#include "register/Register.h"
#include "resources/Strings.h"
#include "settings/TextFile.h"
#include "util/Dates.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <climits>

namespace zelvar {

using platform::MessageBox;

namespace {

constexpr int PreviewRows = 5;
const int CodePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};

// Dates and booleans are formatted here because QVariant's own text would give ISO dates and
// "true" or "false"; a bool shows as 1 or 0. The null test comes first, so a null value gives an
// empty cell whatever its type.
QString shownValue(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

// The values a field may take for every row alike.
QStringList fixedChoices(ImportField f)
{
    switch (f) {
    case ImportField::Tipo: return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    case ImportField::EntrataUscita: return {QStringLiteral("1"), QStringLiteral("2")};
    case ImportField::Fax: return {QStringLiteral("0"), QStringLiteral("1")};
    default: return {};
    }
}

bool takesTypedValue(ImportField f)
{
    return f == ImportField::Autore || f == ImportField::Destinatario || f == ImportField::Data
        || f == ImportField::Descrizione;
}

} // namespace

AccessImportDialog::AccessImportDialog(QWidget *parent, const QString &file, const QString &registerLocation,
                                   bool perAnno, bool inOut)
    : QDialog(parent)
    , m_file(file)
    , m_register(registerLocation)
    , m_perAnno(perAnno)
    , m_inOut(inOut)
    , ui(std::make_unique<Ui::AccessImportDialog>())
{
    ui->setupUi(this);
    ui->lblFile->setText(QFileInfo(file).fileName());
    for (int i = 0; i < ImportFieldCount; ++i) {
        auto *label = new QLabel(QString(importFieldName(ImportField(i))), this);
        m_fields[size_t(i)] = new QComboBox(this);
        m_fields[size_t(i)]->setObjectName(QStringLiteral("cboCampo") + QString(importFieldName(ImportField(i))));
        label->setBuddy(m_fields[size_t(i)]);
        ui->grid->addWidget(label, i + 1, 0);
        ui->grid->addWidget(m_fields[size_t(i)], i + 1, 1);
        connect(m_fields[size_t(i)], &QComboBox::activated, this, &AccessImportDialog::mappingChanged);
        if (takesTypedValue(ImportField(i))) {
            // A value typed in is the same for every row (a date in the user's format).
            m_fields[size_t(i)]->setEditable(true);
            // Without NoInsert, Enter would add the typed text to the list as an item without
            // data. mapping() would then find it with findText, take it for a list entry and read
            // no value from it, so the typed value would be lost.
            m_fields[size_t(i)]->setInsertPolicy(QComboBox::NoInsert);
            connect(m_fields[size_t(i)]->lineEdit(), &QLineEdit::editingFinished, this,
                    &AccessImportDialog::mappingChanged);
        }
    }
    // The fields are made after the form's controls: in the tab order they
    // stand between the list of tables and the preview, as on the screen.
    QWidget *before = ui->lstTabelle;
    for (QComboBox *field : m_fields) {
        setTabOrder(before, field);
        before = field;
    }
    // The extra column at the end shows each row's problem. The count must be set before setTexts,
    // since setHorizontalHeaderLabels labels only columns that exist.
    ui->tblAnteprima->setColumnCount(ImportFieldCount + 1);
    ui->optRegistroAperto->setEnabled(!m_register.isEmpty());
    (m_register.isEmpty() ? ui->optNuovoRegistro : ui->optRegistroAperto)->setChecked(true);
    m_import = ui->buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    m_import->setObjectName(QStringLiteral("cmdImporta"));
    m_close = ui->buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    m_close->setObjectName(QStringLiteral("cmdChiudi"));
    connect(m_import, &QPushButton::clicked, this, &AccessImportDialog::importNow);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->lstTabelle, &QListWidget::currentRowChanged, this, &AccessImportDialog::chooseTable);

    // Item 0 carries code page 0 and gets its words in setTexts, which therefore has to run after
    // this. The other items carry their own number as data, so Windows-1252 gives the reader 1252.
    ui->cboCodifica->addItem(QString(), 0);
    for (int cp : CodePages)
        ui->cboCodifica->addItem(QStringLiteral("Windows-%1").arg(cp), cp);
    connect(ui->cboCodifica, &QComboBox::activated, this, [this] {
        m_reader.codePage = ui->cboCodifica->currentData().toInt();
        loadTables();
    });
    setTexts();
}

AccessImportDialog::~AccessImportDialog() = default;

void AccessImportDialog::setTexts()
{
    setWindowTitle(text(551));
    ui->lblCodifica->setText(text(599));
    ui->cboCodifica->setItemText(0, text(600));
    ui->lblTabelle->setText(text(553));
    ui->lblCampo->setText(text(554));
    ui->lblOrigine->setText(text(555));
    ui->lblAnteprima->setText(text(558));
    ui->optRegistroAperto->setText(text(559));
    ui->optNuovoRegistro->setText(text(560));
    m_import->setText(text(561));
    m_close->setText(text(605));
    QStringList heads;
    for (int i = 0; i < ImportFieldCount; ++i)
        heads << QString(importFieldName(ImportField(i)));
    ui->tblAnteprima->setHorizontalHeaderLabels(heads << QString());
}

// Replaces m_tables and then the list, so that row n of the list is m_tables[n]; the other methods
// rely on that. Selecting a row at the end makes chooseTable run, which fills the field lists and
// the preview. A failed read or a file without tables shows a message and selects nothing.
bool AccessImportDialog::loadTables()
{
    platform::BusyCursor busy;
    const AccessReadResult r = listAccessTables(m_file, m_reader, &m_tables);
    platform::BusyCursor::restore();
    ui->lstTabelle->clear();
    if (!r.ok()) {
        MessageBox::show(this, accessFailureMessage(r.failure), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return false;
    }
    if (m_tables.isEmpty()) {
        MessageBox::show(this, text(601), text(ProgramTitle));
        return false;
    }
    // If several tables have the register's layout the last one is selected, and if none has it
    // the first: with matches at 1 and 2, own ends at 2.
    int own = 0;
    for (int i = 0; i < m_tables.size(); ++i) {
        ui->lstTabelle->addItem(QStringLiteral("%1 (%2)").arg(m_tables[i].name).arg(m_tables[i].rowCount));
        if (ownLayoutMapping(m_tables[i]))
            own = i;
    }
    ui->lstTabelle->setCurrentRow(own);
    return true;
}

void AccessImportDialog::chooseTable(int row)
{
    if (row < 0 || row >= m_tables.size())
        return;
    const AccessTable &t = m_tables[row];
    const std::optional<ImportMapping> own = ownLayoutMapping(t);
    for (int i = 0; i < ImportFieldCount; ++i) {
        QComboBox *c = m_fields[size_t(i)];
        c->clear();
        c->addItem(text(556), QString());
        for (int k = 0; k < t.columns.size(); ++k)
            c->addItem(t.columns[k].name, QStringLiteral("c:%1").arg(k));
        for (const QString &v : fixedChoices(ImportField(i)))
            c->addItem(text(557).arg(v), QString(QStringLiteral("f:") + v));
        // Column k stands at entry k + 1, behind the entry with empty data, so a column found at 2
        // is picked as entry 3. A table in the register's layout brings its own mapping; otherwise
        // a column with the field's name is taken. findData gives -1 when nothing matches, which
        // std::max turns back into entry 0.
        int pick = 0;
        if (own)
            pick = c->findData(QStringLiteral("c:%1").arg(own->fields[size_t(i)].column));
        else if (const int same = t.indexOf(QString(importFieldName(ImportField(i)))); same >= 0)
            pick = same + 1;
        c->setCurrentIndex(std::max(pick, 0));
    }
    mappingChanged();
}

// Reads the mapping from the lists on each call. Text in an editable list that matches no entry
// becomes a fixed value and wins over the entry still selected behind it. Otherwise the item data
// decides: "c:3" gives column 3, "f:2" the fixed value 2, and empty data leaves the field as
// ImportMapping made it.
ImportMapping AccessImportDialog::mapping() const
{
    ImportMapping m;
    const int row = ui->lstTabelle->currentRow();
    m.table = row >= 0 && row < m_tables.size() ? m_tables[row].name : QString();
    for (int i = 0; i < ImportFieldCount; ++i) {
        const QComboBox *c = m_fields[size_t(i)];
        const QString typed = c->currentText().trimmed();
        if (c->isEditable() && !typed.isEmpty() && c->findText(c->currentText()) < 0) {
            if (ImportField(i) != ImportField::Data)
                m.fields[size_t(i)].fixed = typed;
            else if (const std::optional<QDate> day = parseUserDate(typed))
                m.fields[size_t(i)].fixed = day->toString(QStringLiteral("yyyy-MM-dd"));
            else
                m.fields[size_t(i)].fixed = typed; // refused by the mapping's check
            continue;
        }
        const QString d = c->currentData().toString();
        if (d.startsWith(u'c'))
            m.fields[size_t(i)].column = d.mid(2).toInt();
        else if (d.startsWith(u'f'))
            m.fields[size_t(i)].fixed = d.mid(2);
    }
    return m;
}

void AccessImportDialog::mappingChanged()
{
    const int row = ui->lstTabelle->currentRow();
    if (row < 0 || row >= m_tables.size())
        return;
    const QStringList problems = mappingProblems(m_tables[row], mapping());
    ui->lblProblemi->setText(problems.isEmpty() ? (ownLayoutMapping(m_tables[row]) ? text(604) : QString())
                                           : problems.join(u'\n'));
    // Import stays off while the mapping has problems. The preview comes last because a failed
    // read there replaces the text just put in lblProblemi.
    m_import->setEnabled(problems.isEmpty());
    showPreview();
}

void AccessImportDialog::showPreview()
{
    QList<ImportRow> rows;
    platform::BusyCursor busy;
    const AccessReadResult r = previewRows(m_file, mapping(), m_reader, PreviewRows, &rows);
    platform::BusyCursor::restore();
    // setRowCount drops the rows left from a longer preview, and setItem deletes the item it
    // replaces, so nothing of the last preview stays.
    ui->tblAnteprima->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        for (int k = 0; k < ImportFieldCount; ++k)
            ui->tblAnteprima->setItem(i, k, new QTableWidgetItem(shownValue(rows[i].values.value(k))));
        ui->tblAnteprima->setItem(i, ImportFieldCount, new QTableWidgetItem(rows[i].problem));
    }
    ui->tblAnteprima->resizeColumnsToContents();
    if (!r.ok())
        ui->lblProblemi->setText(accessFailureMessage(r.failure));
}

// Returns false only when the password step was cancelled. An import that failed still returns
// true, so the caller has to look at the outcome in *result.
bool AccessImportDialog::runImport(const QString &location, bool importOthers, ImportResult *result)
{
    QProgressDialog progress(this);
    progress.setObjectName(QStringLiteral("prgImporta"));
    progress.setWindowTitle(text(551));
    progress.setLabelText(text(562));
    progress.setCancelButtonText(text(5));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    ImportOptions o;
    o.perAnno = m_perAnno;
    o.inOut = m_inOut;
    o.importOthers = importOthers;
    o.reader = m_reader;
    // The window keeps repainting and takes Cancel while the reader is silent.
    o.reader.idle = [&progress] {
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    };
    // The bar moves at 1, 51, 101 and so on, and at the end: for 120 rows that is 1, 51, 101 and
    // 120. The values are capped at INT_MAX because QProgressDialog counts in int. The cancel test
    // stands outside the condition, so each call answers it.
    o.progress = [&progress](qint64 done, qint64 total) {
        if (done % 50 == 1 || done == total) {
            progress.setLabelText(text(563).arg(done).arg(total));
            progress.setMaximum(int(std::min<qint64>(total, INT_MAX)));
            progress.setValue(int(std::min<qint64>(done, INT_MAX)));
        }
        return !progress.wasCanceled();
    };
    const ImportMapping m = mapping();
    // The password step is told false only for a store failure that is a connection failure. Every
    // other outcome, a refused row or a failed read included, ends the attempt as done and is
    // sorted out by importNow from *result.
    const PasswordStep step = withServerPassword(this, engine::RegisterLocation(location), [&](QString *why) {
        *result = importAccessTable(location, m_file, m, o);
        *why = result->error;
        return result->outcome != ImportOutcome::StoreFailed || !engine::Database::isConnectionFailure(result->error);
    }, nullptr);
    progress.close();
    return step != PasswordStep::Cancelled;
}

void AccessImportDialog::importNow()
{
    QString location = m_register;
    bool created = false;
    if (ui->optNuovoRegistro->isChecked()) {
        platform::CommonDialog dlg(this);
        dlg.setDialogTitle(text(603));
        dlg.setFilter(text(116));
        if (!dlg.showSave() || dlg.fileName().isEmpty())
            return;
        // The name is completed first, so the tests below look at the file that will be written.
        // The open register is refused before the question about overwriting, because a yes there
        // deletes the file.
        location = completeMdbName(dlg.fileName());
        if (QFileInfo::exists(location)) {
            if (sameFile(location, m_register)) {
                MessageBox::show(this, text(802), text(ProgramTitle));
                return;
            }
            if (MessageBox::show(this, text(800) + u' ' + location + u' ' + text(801), text(ProgramTitle),
                                 MessageBox::YesNo) != MessageBox::AnswerYes
                || !QFile::remove(location))
                return;
        }
        QString error;
        if (!createImportRegister(location, &error)) {
            MessageBox::show(this, text(595) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return;
        }
        created = true;
    }
    ImportResult r;
    bool others = false;
    // The loop runs at most twice: a first import and, if the user asks for it in the report, a
    // second one with others set. Once others is true the branch for refused rows cannot be taken
    // again, so nothing else leads to continue.
    for (;;) {
        if (!runImport(location, others, &r))
            break;
        if (r.outcome == ImportOutcome::RowsRefused && !others) {
            others = showReport(text(590), r.report, true);
            if (others)
                continue;
        } else if (r.outcome == ImportOutcome::Imported) {
            showReport(r.report.imported == 0 && r.report.alreadyImported > 0 ? text(596) : text(597), r.report, false);
        } else if (r.outcome == ImportOutcome::ReadFailed) {
            MessageBox::show(this, accessFailureMessage(r.read.failure), text(ProgramTitle), MessageBox::Ok,
                             MessageBox::Critical);
        } else if (r.outcome == ImportOutcome::Cancelled) {
            MessageBox::show(this, text(581), text(ProgramTitle));
        } else if (r.outcome == ImportOutcome::StoreFailed) {
            MessageBox::show(this, text(595) + u' ' + r.error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        }
        break;
    }
    // Each way out of the loop comes through here, a cancelled password and a declined report
    // included. For the open register created stays false, so that file is not touched.
    if (created && r.outcome != ImportOutcome::Imported)
        QFile::remove(location); // made for this import only
}

bool AccessImportDialog::showReport(const QString &message, const ImportReport &report, bool offerOthers)
{
    ImportReportDialog dlg(this, message, report.text(), offerOthers);
    return dlg.exec() == QDialog::Accepted;
}

} // namespace zelvar
