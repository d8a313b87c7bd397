#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <array>

class QKeyEvent;
class QTableView;
class TelenotRowTable;

// One detection point of the system as the cloud lists it.
struct TRecAnlagenMatrix {
    int itIndex = 0;
    int itStatusbyte = -1;
    QString stGruppe;
    QString stMelderNr;
    QString stHexAdr;
    QString stDecAdr;
    QString stBusTyp;
    int itBusTyp = -1;
    QString stText;
    QString stMeldebreich;
    QString stMeldegruppe;
    QString stMeldertyp;
    int itStatus = -1;  // -1 not yet reported, else 0 rest or 1 triggered
};

namespace telenot {
// An area of the system (MB-Classic has its own record of the same name).
struct TRecAnlageBereiche {
    QString stBereich;
    QString sName;
};
}  // namespace telenot

struct TRecBusTypen {
    QString stBusTypBez;
    int itBusTyp = 0;
    bool bAktivJN = false;
};

// The system matrix of one Telenot complex 400 system: its points with their
// place in the status bytes and their last reported state, its areas and the
// presence flags of the 20 bus blocks, and the in-memory table of its grid.
class TelenotAnlagenMatrix {
public:
    TelenotAnlagenMatrix();
    virtual ~TelenotAnlagenMatrix();
    TelenotAnlagenMatrix(const TelenotAnlagenMatrix&) = delete;
    TelenotAnlagenMatrix& operator=(const TelenotAnlagenMatrix&) = delete;

    // Opens or empties the grid and empties the point list.
    void init();
    void InitRecBusTypen();
    void NeuerMeldepunktVonCloud(const QString& stMP_Nr, const QString& stGruppe, const QString& stTyp,
                                 const QString& sMP_Bez);
    void SetWertInArray(int index);
    bool GetBusTypStatus(int index) const;  // block 1 … 20; false outside

    // By address; the first entry of an address carries its state.
    bool PruefeMeldePunkt(const QString& hex, int state) const;
    int GetMP_Status(const QString& hex) const;
    void SchreibeMP_Status(const QString& hex, int state);

    int GetBereiche_Count() const { return int(RecAnlageBereiche.size()); }
    QString ReadBereichName(int i) const;
    // Empty text for a point number that is not in the list.
    QString GetHexAdrFromMelderNr(int n) const;
    QString GetBezeichnungFromMelderNr(int n) const;

    QList<TRecAnlagenMatrix> RecAnlagenMatrix;
    QList<telenot::TRecAnlageBereiche> RecAnlageBereiche;
    std::array<TRecBusTypen, 21> RecBusTypen;  // index 1 … 20

    TelenotRowTable* virtClassicMatrix = nullptr;  // owned

    // The presence groups: a bus-type index in a group switches on its flags.
    static const std::array<int, 4> arMaster;
    static const std::array<int, 2> arBedientteile;
    static const std::array<int, 2> arComlock1_7;
    static const std::array<int, 4> arComslave1;
    static const std::array<int, 4> arComslave2;
    static const std::array<int, 4> arComslave3;
    static const std::array<int, 2> arMobilteile;
    static const std::array<int, 2> arComlock8_15;

private:
    const TRecAnlagenMatrix* ersterMit(const QString& hex) const;
    const TRecAnlagenMatrix* ersterMitNummer(int n) const;

    QHash<QString, int> m_ersterJeAdresse;  // the first entry of every address
};

// The matrix's service window: created at start, never opened by a command
// (F2 would export its grid).
class TFrmTelenot_Complex_Matrix : public QWidget, public TelenotAnlagenMatrix {
    Q_OBJECT
public:
    explicit TFrmTelenot_Complex_Matrix(QWidget* parent = nullptr);

    // The F2 export: "CLassic_<ddMMyyyy><HHmmss>.csv" in the base folder; the path, empty when not written.
    QString ExportiereCsv();

    QTableView* cxGrid1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

extern TFrmTelenot_Complex_Matrix* FrmTelenot_Complex_Matrix;
