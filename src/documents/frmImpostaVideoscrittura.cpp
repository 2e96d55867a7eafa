/*
 * Lets the user edit the seven settings of videoscr.ini in one window of fixed size. Construction
 * wires the buttons, sets and fits the captions, then loads the file into the fields and keeps
 * that state in m_saved, against which hasUnsavedEdits() compares. The three browse buttons share
 * one common dialog, so what one of them sets is still there for the next. OK checks the fields
 * for line breaks, writes the file, and only after a successful write renews m_saved and closes.
 * The window deletes itself on closing; g_open lets Mostra() find the open one instead of making a
 * second.
 */
#include "documents/frmImpostaVideoscrittura.h"
#include "ui_frmImpostaVideoscrittura.h"

#include "documents/Videoscrittura.h"
#include "platform/HelpViewer.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "resources/Strings.h"
#include "settings/TextFile.h"
#include "util/Forms.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QFontMetrics>

#include <algorithm>
#include <QKeyEvent>
#include <QPointer>

namespace zelvar::documents {

namespace {
// A QPointer turns null by itself when the window deletes itself on closing, so the next Mostra()
// makes a new one instead of using a dead pointer.
QPointer<frmImpostaVideoscrittura> g_open;
} // namespace

namespace {
// The layout was drawn for an 8-point system font, as the main window's.
// A caption longer than its label takes the room up to its field; when
// one still does not fit, every label takes the same smaller size, so that
// no caption looks apart from the others.
void fitLabels(const QList<QLabel *> &labels)
{
    // The first width is kept as a property on the label: a second call, with captions of another
    // language, starts from it and not from a width already stretched.
    const char *const designed = "zelvarDesignedWidth";
    // The parent's font, not the label's: an earlier call may have left a smaller one on the
    // labels.
    QFont font = labels.front()->parentWidget()->font();
    auto fits = [&](QLabel *l) { return QFontMetrics(font).horizontalAdvance(l->text()) <= l->width(); };
    for (QLabel *l : labels) {
        if (!l->property(designed).isValid())
            l->setProperty(designed, l->width());
        // Room ends 2 pixels before the field. A label at x 10, designed 80 wide, with its field
        // at x 132 has room 120: a caption of 100 makes it 100 wide, one of 150 stops at 120, one
        // of 40 keeps 80.
        const int room = l->buddy() ? l->buddy()->x() - 2 - l->x() : l->width();
        const int wanted = QFontMetrics(font).horizontalAdvance(l->text());
        l->resize(std::max(l->property(designed).toInt(), std::min(wanted, room)), l->height());
    }
    // The lambda holds the font by reference, so each pass measures the size just set. From 8
    // points that is at most four steps, 7.5 down to 6, where the loop stops even if a caption is
    // still too long.
    while (font.pointSizeF() > 6.0 && !std::all_of(labels.begin(), labels.end(), fits))
        font.setPointSizeF(font.pointSizeF() - 0.5);
    for (QLabel *l : labels)
        l->setFont(font);
}
} // namespace

// Paths with neither blanks nor quotes come back unchanged; C:\My Apps\w.exe comes back with one
// quote at each end.
QString programAsCommand(const QString &path)
{
    bool needsQuotes = path.contains(u'"');
    for (const QChar c : path)
        needsQuotes = needsQuotes || c.isSpace();
    if (!needsQuotes)
        return path;
    // Inside quotes the launcher's splitting reads """ as one literal quote.
    QString quoted = path;
    // Inner quotes are tripled before the outer pair is added, or the outer ones would be tripled
    // too: a"b becomes "a"""b".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\"\""));
    return u'"' + quoted + u'"';
}

frmImpostaVideoscrittura::frmImpostaVideoscrittura(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmImpostaVideoscrittura>()), m_commonDialog1(this)
{
    ui->setupUi(this);
    // Set before the captions are fitted, because fitLabels() measures with the font of the
    // labels' parent.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    // A fixed dialog frame: the controls are placed, not laid out.
    setFixedSize(size());
    // Closing frees the object, so it has to be created with new, as Mostra() does.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    connect(ui->cmdOK, &QPushButton::clicked, this, &frmImpostaVideoscrittura::cmdOK_Click);
    connect(ui->cmdSfoglia, &QPushButton::clicked, this, &frmImpostaVideoscrittura::cmdSfoglia_Click);
    connect(ui->cmdSfoglia2, &QPushButton::clicked, this, &frmImpostaVideoscrittura::cmdSfoglia2_Click);
    connect(ui->cmdSfoglia3, &QPushButton::clicked, this, &frmImpostaVideoscrittura::cmdSfoglia3_Click);
    connect(ui->cmdHelp, &QPushButton::clicked, this, &frmImpostaVideoscrittura::cmdHelp_Click);
    ui->txtSuffisso->installEventFilter(this);
    ui->txtSuffissoFax->installEventFilter(this);

    CentraForm(this);
    SettaLinguaFormVideoscrittura();
    // Creates m_saved; hasUnsavedEdits() dereferences it and must not run earlier.
    loadSettings();
}

frmImpostaVideoscrittura::~frmImpostaVideoscrittura() = default;

frmImpostaVideoscrittura *frmImpostaVideoscrittura::openDialog() { return g_open; }

frmImpostaVideoscrittura *frmImpostaVideoscrittura::Mostra(QWidget *parent)
{
    // The parent counts only for a new window; one already open keeps the parent it has.
    if (!g_open)
        g_open = new frmImpostaVideoscrittura(parent);
    g_open->show();
    g_open->raise();
    g_open->activateWindow();
    return g_open;
}

void frmImpostaVideoscrittura::SettaLinguaFormVideoscrittura()
{
    setWindowTitle(text(201));
    ui->Label1->setText(text(202));
    ui->Label2->setText(text(203));
    ui->Label3->setText(text(205));
    ui->Label4->setText(text(204));
    ui->Label5->setText(text(206));
    ui->Label6->setText(text(207));
    ui->Label7->setText(text(208));
    ui->cmdSfoglia->setText(text(220));
    ui->cmdSfoglia2->setText(text(220));
    ui->cmdSfoglia3->setText(text(220));
    ui->cmdOK->setText(text(221));
    ui->cmdHelp->setText(text(858));
    // Last, since it measures the captions set above.
    fitLabels({ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6, ui->Label7});
}

void frmImpostaVideoscrittura::loadSettings()
{
    // A missing or short file leaves every field empty, without a message.
    Videoscrittura v;
    if (!readVideoscrittura(VideoscritturaLines, &v))
        v = Videoscrittura();
    ui->txtComando->setText(v.comando);
    ui->txtDirectory->setText(v.directory);
    ui->txtSuffisso->setText(v.suffisso);
    ui->txtMaster->setText(v.master);
    ui->txtAperturaFax->setText(v.aperturaFax);
    ui->txtDirectoryFax->setText(v.directoryFax);
    ui->txtSuffissoFax->setText(v.suffissoFax);
    // Read back from the fields, not copied from v: if a line edit alters the text it is given,
    // for example by cutting it to its maximum length, that does not count as an edit.
    m_saved = std::make_unique<Videoscrittura>(fields());
}

// A further setting needs its line here, in loadSettings() and in the comparison of
// hasUnsavedEdits().
Videoscrittura frmImpostaVideoscrittura::fields() const
{
    Videoscrittura v;
    v.comando = ui->txtComando->text();
    v.directory = ui->txtDirectory->text();
    v.suffisso = ui->txtSuffisso->text();
    v.master = ui->txtMaster->text();
    v.aperturaFax = ui->txtAperturaFax->text();
    v.directoryFax = ui->txtDirectoryFax->text();
    v.suffissoFax = ui->txtSuffissoFax->text();
    return v;
}

bool frmImpostaVideoscrittura::hasUnsavedEdits() const
{
    const Videoscrittura v = fields();
    const Videoscrittura &s = *m_saved;
    return v.comando != s.comando || v.directory != s.directory || v.suffisso != s.suffisso
           || v.master != s.master || v.aperturaFax != s.aperturaFax || v.directoryFax != s.directoryFax
           || v.suffissoFax != s.suffissoFax;
}

// The close() at the end of cmdOK_Click() passes through here as well, so it can be refused like
// the close box.
void frmImpostaVideoscrittura::closeEvent(QCloseEvent *event)
{
    if (!platform::OpenDialogGuard::keepOpen(this, event))
        QDialog::closeEvent(event);
}

void frmImpostaVideoscrittura::cmdOK_Click()
{
    // A pasted line break would shift every line after it in the file.
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label4, ui->Label3, ui->Label5, ui->Label6, ui->Label7}) {
        // The buddy ties caption and field together, so the message can name the field at fault; a
        // label whose buddy is no line edit is passed over.
        auto *field = qobject_cast<QLineEdit *>(label->buddy());
        if (field && !settings::fitsOnOneLine(field->text())) {
            // The caption without its mnemonic mark and colon: "&Suffix:" is shown as "Suffix".
            QString name = label->text();
            name.remove(u'&');
            if (name.endsWith(u':'))
                name.chop(1);
            platform::MessageBox::show(this, text(321).arg(name.trimmed()), text(ProgramTitle),
                                       platform::MessageBox::Ok, platform::MessageBox::Exclamation);
            field->setFocus();
            return;
        }
    }
    const Videoscrittura v = fields();
    const QString path = videoscritturaPath();
    if (!writeVideoscrittura(path, v)) {
        // The edits stay on screen so the user can fix the cause and save again.
        platform::MessageBox::show(this, text(150) + u' ' + path, text(ProgramTitle), platform::MessageBox::Ok,
                                   platform::MessageBox::Exclamation);
        return;
    }
    *m_saved = v;
    // m_saved already equals the fields here, so hasUnsavedEdits() is false while the window
    // closes.
    close();
}

void frmImpostaVideoscrittura::browseForProgram(const QString &title, QLineEdit *field)
{
    // The shared dialog still holds the name from the last browse.
    m_commonDialog1.setFileName(QString());
    m_commonDialog1.setFilter(text(119));
    m_commonDialog1.setDialogTitle(title);
    if (!m_commonDialog1.showOpen())
        return;
    // A result of just "*.exe" is the pattern and not a program, so the field keeps its command.
    const QString chosen = m_commonDialog1.fileName();
    if (!chosen.isEmpty() && chosen != QLatin1String("*.exe"))
        field->setText(programAsCommand(chosen));
}

void frmImpostaVideoscrittura::cmdSfoglia_Click()
{
    browseForProgram(text(ProgramTitle), ui->txtComando);
}

void frmImpostaVideoscrittura::cmdSfoglia3_Click()
{
    browseForProgram(text(120), ui->txtAperturaFax);
}

void frmImpostaVideoscrittura::cmdSfoglia2_Click()
{
    // A suffix of ".doc" gives the filter "-|*.doc", description and pattern; without a suffix
    // there is no filter.
    const QString filter = ui->txtSuffisso->text().isEmpty()
                               ? QString()
                               : QStringLiteral("-|*") + ui->txtSuffisso->text();
    m_commonDialog1.setFileName(QString());
    m_commonDialog1.setFilter(filter);
    // No title of its own: the dialog keeps the one the last browse set.
    if (!m_commonDialog1.showOpen())
        return;
    const QString chosen = m_commonDialog1.fileName();
    if (!chosen.isEmpty() && chosen != filter)
        ui->txtMaster->setText(chosen);
}

void frmImpostaVideoscrittura::cmdHelp_Click()
{
    platform::HelpViewer::showContents(this, platform::HelpViewer::fileForOffset(OffsetLingua));
}

bool frmImpostaVideoscrittura::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested first because the cast to QFocusEvent below is valid only for focus
    // events.
    if (event->type() == QEvent::FocusOut
        && (watched == ui->txtSuffisso || watched == ui->txtSuffissoFax)) {
        // Moving to another control of this window, not a switch of windows.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Leaving for another window or a popup menu changes nothing, as the user may still be
        // typing. Otherwise "doc" becomes ".doc", and ".doc" stays.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            auto *field = static_cast<QLineEdit *>(watched);
            if (!field->text().startsWith(u'.'))
                field->setText(u'.' + field->text());
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmImpostaVideoscrittura::keyPressEvent(QKeyEvent *event)
{
    // Escape would close like the close box and drop the edits unasked.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    // Enter still gets here, and QDialog clicks the default button for it.
    QDialog::keyPressEvent(event);
}

} // namespace zelvar::documents
