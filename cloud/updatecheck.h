#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The question whether to install a newer version: "Update" or "Jetzt nicht".
class TFmUpdateCheck : public QDialog {
    Q_OBJECT
public:
    explicit TFmUpdateCheck(QWidget* parent = nullptr);

    bool bUpdateDurchFuehrenJN = false;

    // Fills the two versions and shows the dialog modally; the answer is in
    // bUpdateDurchFuehrenJN afterwards.
    void Zeige(const QString& sApp_Vers, const QString& sFtpVers);

    QLabel* lbHinweis = nullptr;
    QLabel* lbAppVersion = nullptr;
    QLabel* lbUpdVersion = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnJetztNicht = nullptr;
};

extern TFmUpdateCheck* FmUpdateCheck;
