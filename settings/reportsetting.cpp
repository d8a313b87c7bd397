/*
 * Edits three report header texts and keeps them in a JSON file in the base folder. Showing the
 * dialog runs FormShow, which reads the file through leseJson and copies the result to the bound
 * owner and to the edits; Uebernehmen goes the other way, from the edits to the owner and through
 * schreibeJson to the file. The reader answers bad input with empty texts instead of failing,
 * while a failed write is reported and leaves the dialog open.
 */
#include "settings/reportsetting.h"

#include "app/mainwindow.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

TFrmReportSetting* FrmReportSetting = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcReportSetting, "brelinka.reportsetting")

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
// A header file is three short texts; anything far larger is not one.
constexpr qint64 kMaxDateiGroesse = 1024 * 1024;

void schreibeText(QByteArray& out, const QString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += char(unit);
        } else if (unit < 32 || unit > 127) {
            out += "\\u";
            // Four hex digits from the top nibble down: for U+00DC the shifts 12, 8, 4 and 0 give
            // 0, 0, D and C.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(unit >> shift) & 0xF];
        } else {
            out += char(unit);
        }
    }
    out += '"';
}

QString textMember(const nlohmann::json& objekt, const char* name)
{
    const auto it = objekt.find(name);
    if (it == objekt.end() || !it->is_string())
        return {};
    // A U+FEFF at the start belongs to the text: fromUtf8 would drop it.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8(QByteArrayView(it->get_ref<const std::string&>()));
}

void setzeFelder(ReportFelder* felder, const ReportKopf& kopf)
{
    if (!felder)
        return;
    felder->sReportProjekt = kopf.projekt;
    felder->sReportFirma = kopf.firma;
    felder->sReportTechniker = kopf.techniker;
}

}  // namespace

TFrmReportSetting::TFrmReportSetting(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Report Einstellungen"));

    edProjekt = new QLineEdit(this);
    edFirma = new QLineEdit(this);
    edTechniker = new QLineEdit(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Projekt"), edProjekt);
    form->addRow(QStringLiteral("Errichter / Wartungsfirma"), edFirma);
    form->addRow(QStringLiteral("Technikername"), edTechniker);

    btnUebernehmen = new QPushButton(QStringLiteral("Übernehmen"), this);
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    for (QPushButton* button : {btnUebernehmen, btnAbbrechen})
        button->setAutoDefault(false);
    connect(btnUebernehmen, &QPushButton::clicked, this, &TFrmReportSetting::Uebernehmen);
    connect(btnAbbrechen, &QPushButton::clicked, this, &TFrmReportSetting::Abbrechen);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnUebernehmen);
    buttons->addWidget(btnAbbrechen);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

void TFrmReportSetting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // frameGeometry is in screen coordinates and rect in the dialog's own, so the difference is
    // the top-left corner that puts both centres together.
    if (FmMain)
        move(FmMain->frameGeometry().center() - rect().center());
    FormShow();
}

QString TFrmReportSetting::dateiName()
{
    return QDir(platform::baseFolder()).filePath(QStringLiteral("Report_Setting.json"));
}

QByteArray TFrmReportSetting::schreibeJson(const ReportKopf& kopf)
{
    QByteArray out = kBom;
    out += "{\"projekt\":";
    schreibeText(out, kopf.projekt);
    out += ",\"firma\":";
    schreibeText(out, kopf.firma);
    out += ",\"techniker\":";
    schreibeText(out, kopf.techniker);
    out += '}';
    return out;
}

ReportKopf TFrmReportSetting::leseJson(const QByteArray& inhalt)
{
    const QByteArray text = inhalt.startsWith(kBom) ? inhalt.mid(kBom.size()) : inhalt;
    // The last argument turns exceptions off: broken text gives a discarded value, which is no
    // object and so ends in the empty result below.
    const auto objekt = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!objekt.is_object())
        return {};
    return {textMember(objekt, "projekt"), textMember(objekt, "firma"), textMember(objekt, "techniker")};
}

void TFrmReportSetting::FormShow()
{
    ReportKopf kopf;
    QFile datei(dateiName());
    if (datei.exists()) {
        // Checked before opening, so that an oversized file is not loaded into memory; exactly 1
        // MiB is still read. In each refused case kopf stays empty and the edits are shown blank.
        if (datei.size() > kMaxDateiGroesse)
            qCWarning(lcReportSetting) << datei.fileName() << "is too large for a report header and is not read";
        else if (!datei.open(QIODevice::ReadOnly))
            qCWarning(lcReportSetting) << datei.fileName() << "cannot be read:" << datei.errorString();
        else
            kopf = leseJson(datei.readAll());
    }
    setzeFelder(felder, kopf);
    edProjekt->setText(kopf.projekt);
    edFirma->setText(kopf.firma);
    edTechniker->setText(kopf.techniker);
}

void TFrmReportSetting::Uebernehmen()
{
    const ReportKopf kopf{edProjekt->text(), edFirma->text(), edTechniker->text()};
    // The owner gets the new values before the file is tried, so it keeps them even when writing
    // fails.
    setzeFelder(felder, kopf);

    QSaveFile datei(dateiName());
    // QSaveFile writes to a temporary file and only commit puts it in place of the old one; if a
    // step fails, the chain stops and the former file remains.
    const bool ok = datei.open(QIODevice::WriteOnly) && datei.write(schreibeJson(kopf)) >= 0 && datei.commit();
    if (!ok) {
        const QString text = QStringLiteral("Die Datei %1 konnte nicht geschrieben werden: %2")
                                 .arg(datei.fileName(), datei.errorString());
        qCWarning(lcReportSetting) << text;
        platform::showMessage(platform::DialogKind::Fehler, text, this);
        return;
    }
    accept();
}

void TFrmReportSetting::Abbrechen() { reject(); }
