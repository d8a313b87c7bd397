/*
 * Builds the port choice and the point list of the setup windows, and carries port settings
 * between a SchnittstellenKomponente, a modal dialog and the ini file. konfiguriere changes the
 * settings in memory only; schreibePortEinstellung is the separate step that writes them, so an
 * accepted dialog is not yet a saved one.
 */
#include "intrusion/walktestsetup.h"

#include "firepanels/serialsetup.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "settings/schnittstellesetup.h"
#include "workflow/jsonlog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace walktest {

Portwahl neuePortwahl(QWidget* parent)
{
    // Portwahl only bundles pointers: the widgets belong to their Qt parents, so copying or
    // dropping the struct destroys nothing.
    Portwahl p;
    p.box = new QGroupBox(QStringLiteral("Schnittstelle"), parent);
    p.ports = new QComboBox(p.box);
    p.ports->setMinimumWidth(180);
    p.konfigurieren = new QPushButton(QStringLiteral("Konfigurieren"), p.box);
    p.anzeige = new QLabel(QStringLiteral("keine Wahl"), p.box);
    p.titel = new QLabel(QStringLiteral("COM Port"), p.box);
    p.zeile = new QHBoxLayout(p.box);
    p.zeile->addWidget(p.titel);
    p.zeile->addWidget(p.ports);
    p.zeile->addWidget(p.konfigurieren);
    p.zeile->addWidget(p.anzeige, 1);
    return p;
}

void zeigePortwahl(QLabel* anzeige, bool gewaehlt, const QString& text)
{
    anzeige->setText(gewaehlt ? text : QStringLiteral("nicht gewählt"));
    anzeige->setStyleSheet(gewaehlt ? QStringLiteral("color: rgb(0,160,0)") : QStringLiteral("color: rgb(255,140,0)"));
}

void bittePortWaehlen(QWidget* parent)
{
    platform::showMessage(platform::DialogKind::Informationen, QStringLiteral("Wählen Sie bitte eine COM Port aus."),
                          parent);
}

bool konfiguriere(QWidget* parent, const QComboBox* ports, SchnittstellenKomponente& s)
{
    // A missing port only brings up the request; the settings dialog still opens after it.
    if (ports->currentText().isEmpty())
        bittePortWaehlen(parent);
    PortSettingsDialog dialog(parent);
    dialog.setWerte(s.baudRate, s.dataBits, s.parity, s.stopBits);
    if (platform::execModal(dialog) != QDialog::Accepted)
        return false;
    // Copied back only after acceptance, so a cancelled dialog leaves s as it was.
    s.baudRate = dialog.baudrate(s.baudRate);
    s.dataBits = dialog.dataBits();
    s.parity = dialog.parity();
    s.stopBits = dialog.stopBits();
    return true;
}

void schreibePortEinstellung(QWidget* parent, const SchnittstellenKomponente& s)
{
    TFrmSerialSetupClass& ini = *FrmSerialSetupClass;
    // WriteIniDatei takes no settings, so they have to be handed to the object first.
    // FrmSerialSetupClass must exist by this point.
    ini.setzeAus(s);
    if (!ini.WriteIniDatei())
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Die Einstellungen der Schnittstelle konnten nicht gespeichert werden."),
                              parent);
}

QTableView* neueListe(QWidget* parent, QAbstractItemModel* model)
{
    // Unlike neuesGrid, this keeps Qt's default selection mode, so several rows can be selected at
    // once.
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

void jsonLog(const QString& line)
{
    if (FmJson_Log)
        FmJson_Log->AddEntry(line);
}

}  // namespace walktest
