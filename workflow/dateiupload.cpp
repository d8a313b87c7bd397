/*
 * Lets the technician pick a file, gives it a name built from the form, copies it into the upload
 * folder and hands the copy to the cloud client. Neu and WartungsEnde preset the same form in two
 * ways and run it modally; Senden passes the chosen path to WandleDatei, which takes the name from
 * UploadName. Sending does not close the dialog, because the answer is reported separately through
 * the static ZeigeAntwort. That method finds the dialog through s_offen, which is set while Neu or
 * WartungsEnde runs it.
 */
#include "workflow/dateiupload.h"

#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/safename.h"
#include "workflow/transfer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDateiUpload, "brelinka.dateiupload")

TFmDatei_UpLoad* TFmDatei_UpLoad::s_offen = nullptr;

namespace {

const QString kProgrammierungen = QStringLiteral("Programmierungen");

// One table serves both the list box and DateiTyp, so the captions and the numbers passed to the
// cloud client cannot drift apart. The order here is the order shown.
const std::pair<const char16_t*, int> kArten[] = {
    {u"Dokumentation", 3},    {u"Protokolle", 4}, {u"Bilder", 5},
    {u"Programmierungen", 6}, {u"Laufkarten", 7}, {u"Sonstiges", 8},
};

// The chosen entry becomes part of the upload name; the slash in "NSC Solution F1/F2" is replaced
// there by ohneTrenner.
const QStringList& bmaTypen()
{
    static const QStringList typen = {
        QStringLiteral("Detect 3004"),        QStringLiteral("Detect 3004+"), QStringLiteral("Detect 3005"),
        QStringLiteral("Esser IQ8CM"),        QStringLiteral("Esser 8000CM"), QStringLiteral("Esser FlexS"),
        QStringLiteral("Esser 8007"),         QStringLiteral("Esser 8006"),   QStringLiteral("Hekatron Integral"),
        QStringLiteral("Morley DXc"),         QStringLiteral("Notifier 300"), QStringLiteral("Notifier 5000"),
        QStringLiteral("NSC Solution F1/F2"),
    };
    return typen;
}

const QStringList& emaTypen()
{
    static const QStringList typen = {
        QStringLiteral("MB 16"),         QStringLiteral("MB 24,10"),        QStringLiteral("HB 48"),
        QStringLiteral("MB 48"),         QStringLiteral("MB 48,10"),        QStringLiteral("HB 100"),
        QStringLiteral("MB 100"),        QStringLiteral("MB 100,10"),       QStringLiteral("MB 256"),
        QStringLiteral("MB 256+"),       QStringLiteral("MB Secure"),       QStringLiteral("FoxNet"),
        QStringLiteral("FoxNet+"),       QStringLiteral("Compact 200easy"), QStringLiteral("Complex 200"),
        QStringLiteral("Complex 400"),   QStringLiteral("Hiplex"),          QStringLiteral("DS 6700"),
        QStringLiteral("DS 6750"),       QStringLiteral("DS 7700"),         QStringLiteral("comXline 1516"),
        QStringLiteral("comXline 2516"), QStringLiteral("comXline 3516"),
    };
    return typen;
}

// Folder separators become "_" (a type or version names no folder).
QString ohneTrenner(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    text.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return text;
}

}  // namespace

TFmDatei_UpLoad::TFmDatei_UpLoad(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dateien in die Cloud laden"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    cxComboBox1 = new QComboBox(this);
    cxTextEdit1 = new QLineEdit(this);
    cxTextEdit2 = new QLineEdit(this);
    cxButtonEdit1 = new QLineEdit(this);
    btnDatei = new QToolButton(this);
    btnDatei->setText(QStringLiteral("..."));
    cxTextEdit3 = new QLineEdit(this);
    cxTextEdit3->setReadOnly(true);
    cxTextEdit4 = new QLineEdit(this);
    cxComboBox3 = new QComboBox(this);
    cxComboBox3->addItems({QStringLiteral("BMA"), QStringLiteral("EMA")});
    cxComboBox2 = new QComboBox(this);
    cxTextEdit5 = new QLineEdit(this);
    RzGlyphStatus1 = new QLabel(this);
    RzGlyphStatus1->hide();

    auto* dateiZeile = new QHBoxLayout;
    dateiZeile->addWidget(cxButtonEdit1);
    dateiZeile->addWidget(btnDatei);
    form->addRow(QStringLiteral("Art des Dokumentes"), cxComboBox1);
    form->addRow(QStringLiteral("Anlagen Nr. "), cxTextEdit1);
    form->addRow(QStringLiteral("Vertrags Nr. "), cxTextEdit2);
    form->addRow(QStringLiteral("Datei"), dateiZeile);
    form->addRow(QStringLiteral("Alte Dateiname"), cxTextEdit3);
    form->addRow(QStringLiteral("Neuer Dateiname"), cxTextEdit4);
    form->addRow(QStringLiteral("Anlagenart "), cxComboBox3);
    form->addRow(QStringLiteral("Anlagentyp"), cxComboBox2);
    form->addRow(QStringLiteral("Versionsnr. "), cxTextEdit5);
    m_labelAnlagenart = form->labelForField(cxComboBox3);
    m_labelAnlagentyp = form->labelForField(cxComboBox2);
    m_labelVersion = form->labelForField(cxTextEdit5);
    layout->addWidget(RzGlyphStatus1);

    auto* knoepfe = new QHBoxLayout;
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnSenden = new QPushButton(QStringLiteral("Datei in die Cloud übertagen"), this);
    knoepfe->addStretch();
    knoepfe->addWidget(btnAbbrechen);
    knoepfe->addWidget(btnSenden);
    layout->addLayout(knoepfe);

    fuelleArten(QStringLiteral("Dokumentation"));
    // The entries of cxComboBox3 were added before its signal is connected, so the type list needs
    // this first fill by hand.
    AnlagenartGeaendert();
    // activated fires only for a choice by the user. Filling the list in code therefore does not
    // run ArtGeaendert, and Neu and WartungsEnde set the visibility themselves.
    connect(cxComboBox1, &QComboBox::activated, this, &TFmDatei_UpLoad::ArtGeaendert);
    connect(cxComboBox3, &QComboBox::currentIndexChanged, this, &TFmDatei_UpLoad::AnlagenartGeaendert);
    connect(btnDatei, &QToolButton::clicked, this, [this] {
        const QString pfad = transfer::waehleDatei(this, QString(), QString::fromUtf8(transfer::kDokumentTitel));
        if (!pfad.isEmpty())
            DateiGewaehlt(pfad);
    });
    connect(btnAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSenden, &QPushButton::clicked, this, &TFmDatei_UpLoad::Senden);
}

TFmDatei_UpLoad::~TFmDatei_UpLoad()
{
    // Keeps ZeigeAntwort from reaching a destroyed dialog; a pointer to another open dialog is
    // left alone.
    if (s_offen == this)
        s_offen = nullptr;
}

// Compares the caption exactly: "Bilder" gives 5, while another case, an extra blank or a caption
// missing in kArten gives 0.
int TFmDatei_UpLoad::DateiTyp(const QString& art)
{
    for (const auto& [name, typ] : kArten)
        if (art == QStringView(name))
            return typ;
    return 0;
}

void TFmDatei_UpLoad::fuelleArten(const QString& gewaehlt)
{
    cxComboBox1->clear();
    for (const auto& [name, typ] : kArten)
        cxComboBox1->addItem(QString::fromUtf16(name));
    cxComboBox1->setCurrentText(gewaehlt);
}

void TFmDatei_UpLoad::zeigeProgrammierung(bool sichtbar)
{
    // The captions go with their fields, or they would stand alone in the form. labelForField may
    // give null, hence the check.
    for (QWidget* widget : {static_cast<QWidget*>(cxComboBox3), static_cast<QWidget*>(cxComboBox2),
                            static_cast<QWidget*>(cxTextEdit5), m_labelAnlagenart, m_labelAnlagentyp, m_labelVersion})
        if (widget)
            widget->setVisible(sichtbar);
}

namespace {

// Marks `dialog` as the open upload dialog while it lives.
class Offen {
public:
    // m_vorher takes the old pointer before the body overwrites it, so a dialog opened from within
    // another one hands the mark back when it closes.
    Offen(TFmDatei_UpLoad*& offen, TFmDatei_UpLoad* dialog) : m_offen(offen), m_vorher(offen) { offen = dialog; }
    ~Offen() { m_offen = m_vorher; }
    Offen(const Offen&) = delete;
    Offen& operator=(const Offen&) = delete;

private:
    TFmDatei_UpLoad*& m_offen;
    TFmDatei_UpLoad* m_vorher;
};

}  // namespace

// Starts with no file chosen but takes the last system and contract numbers from FmSystemLib;
// without it both fields are empty. The mark set by Offen covers the whole modal run, so an answer
// arriving in that time finds this dialog.
void TFmDatei_UpLoad::Neu()
{
    fuelleArten(QStringLiteral("Dokumentation"));
    zeigeProgrammierung(false);
    cxTextEdit1->setText(FmSystemLib ? FmSystemLib->sLastABMA : QString());
    cxTextEdit2->setText(FmSystemLib ? FmSystemLib->sLastPBMA : QString());
    cxButtonEdit1->clear();
    cxTextEdit3->clear();
    cxTextEdit4->clear();
    cxTextEdit5->clear();
    const Offen offen(s_offen, this);
    platform::execModal(*this);
}

// Leaves the file, number, name and version fields as they are, so values set before the call
// survive.
void TFmDatei_UpLoad::WartungsEnde()
{
    fuelleArten(kProgrammierungen);
    zeigeProgrammierung(true);
    cxComboBox3->setCurrentText(QStringLiteral("BMA"));
    // Must follow zeigeProgrammierung(true), which has just shown the type list and its caption
    // too.
    cxComboBox2->hide();
    if (m_labelAnlagentyp)
        m_labelAnlagentyp->hide();
    const Offen offen(s_offen, this);
    platform::execModal(*this);
}

void TFmDatei_UpLoad::ArtGeaendert()
{
    // UploadName ignores type and version for the other kinds, so leftover entries in the hidden
    // fields do not reach the name.
    const bool programmierung = cxComboBox1->currentText() == kProgrammierungen;
    zeigeProgrammierung(programmierung);
    if (programmierung)
        cxComboBox3->setCurrentText(QStringLiteral("BMA"));
}

// The empty first entry is selected after a rebuild, so no type enters the upload name until one
// is chosen. A system kind other than "EMA" gets the fire-panel list.
void TFmDatei_UpLoad::AnlagenartGeaendert()
{
    cxComboBox2->clear();
    cxComboBox2->addItem(QString());
    cxComboBox2->addItems(cxComboBox3->currentText() == QLatin1String("EMA") ? emaTypen() : bmaTypen());
}

void TFmDatei_UpLoad::DateiGewaehlt(const QString& pfad)
{
    cxButtonEdit1->setText(pfad);
    cxTextEdit3->setText(TFmSystemLib::GetFileName_OhneExtension(QFileInfo(pfad).fileName()));
    // A new name typed for the previous file must not be applied to this one; while the field is
    // empty, UploadName uses the old name.
    cxTextEdit4->clear();
}

void TFmDatei_UpLoad::Senden()
{
    RzGlyphStatus1->setText(QStringLiteral("Datei wird in die Cloud gesendet"));
    // WandleDatei shows its own errors, so its result is not needed here.
    WandleDatei(cxButtonEdit1->text());
}

// Joins the parts with "_" in the order name, number, type, version, technician. With iMussInName
// 1, name "Plan", system 4711, kind Programmierungen, type "NSC Solution F1/F2", version "1.2",
// technician 12 and a .bin file the result is "Plan_4711_NSC Solution F1_F2_1,2_12.bin".
QString TFmDatei_UpLoad::UploadName(const QString& sDateiName, QString& grund) const
{
    QString base = cxTextEdit4->text().isEmpty() ? cxTextEdit3->text() : cxTextEdit4->text();
    // 1 adds the system number, 2 the contract number, and another value adds neither.
    const int mussInName = FmSystemLib ? FmSystemLib->iMussInName : 0;
    if (mussInName == 1)
        base += QLatin1Char('_') + cxTextEdit1->text();
    else if (mussInName == 2)
        base += QLatin1Char('_') + cxTextEdit2->text();
    if (cxComboBox1->currentText() == kProgrammierungen) {
        if (!cxComboBox2->currentText().isEmpty())
            base += QLatin1Char('_') + ohneTrenner(cxComboBox2->currentText());
        if (!cxTextEdit5->text().isEmpty())
            base += QLatin1Char('_') + ohneTrenner(cxTextEdit5->text()).replace(QLatin1Char('.'), QLatin1Char(','));
    }
    const QString techniker = FmTechnikerLib ? FmTechnikerLib->strTechnikerNr.trimmed() : QString();
    // suffix() is the part after the last dot, so "a.tar.gz" gives "gz".
    const QString suffix = QFileInfo(sDateiName).suffix();
    const QString name = base + QLatin1Char('_') + techniker
        + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    // The typed name and the number fields are free text that does not pass ohneTrenner, so the
    // finished name is checked as a whole. An empty reason means it may be used.
    grund = platform::grundUnsicher(name);
    return grund.isEmpty() ? name : QString();
}

bool TFmDatei_UpLoad::WandleDatei(const QString& sDateiName)
{
    const QString upload = transfer::ordner(QStringLiteral("Upload"));
    const int typ = DateiTyp(cxComboBox1->currentText());
    if (sDateiName.isEmpty()) {
        platform::showMessage(platform::DialogKind::Warnung, QStringLiteral("Keine Datei ausgewählt."), this);
        return false;
    }
    QString grund;
    const QString name = UploadName(sDateiName, grund);
    if (name.isEmpty()) {
        qCWarning(lcDateiUpload) << "upload refused:" << grund;
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Die Datei kann nicht gesendet werden: ") + grund, this);
        return false;
    }
    const QString ziel = QDir(upload).filePath(name);
    // When the chosen file already lies in the upload folder under the final name, copying is
    // skipped: removing the target would delete the source itself.
    if (QFileInfo(sDateiName).absoluteFilePath() != QFileInfo(ziel).absoluteFilePath()) {
        // QFile::copy does not overwrite, so an earlier copy of the same name has to go first.
        QFile::remove(ziel);
        QFile quelle(sDateiName);
        if (!quelle.copy(ziel)) {
            platform::showMessage(platform::DialogKind::Plain,
                                  QStringLiteral("Error Fehler beim kopieren : %1").arg(quelle.errorString()), this);
            return false;
        }
    }
    // From here on a failure leaves the copy in the upload folder.
    if (!FmCloudAPI) {
        platform::showMessage(platform::DialogKind::Fehler, QStringLiteral("Der Cloud-Client fehlt."), this);
        return false;
    }
    try {
        FmCloudAPI->LoadFileInCloud(cxTextEdit1->text(), cxTextEdit2->text(), name, ziel, typ);
    } catch (const platform::Error& error) {
        qCWarning(lcDateiUpload) << error.message();
        platform::showMessage(platform::DialogKind::Fehler, error.message(), this);
        return false;
    }
    // True means handed to the cloud client without an error; what the server says is reported
    // through ZeigeAntwort.
    return true;
}

void TFmDatei_UpLoad::ZeigeAntwort(const QString& text)
{
    // Held in a local so that the caption, the message and the closing concern the same dialog,
    // even if s_offen changes while the message is up. Without an open dialog just the message
    // appears.
    TFmDatei_UpLoad* offen = s_offen;
    if (offen)
        offen->RzGlyphStatus1->setText(text);
    platform::showMessage(platform::DialogKind::Plain, text, offen);
    if (offen)
        offen->done(QDialog::Accepted);
}
