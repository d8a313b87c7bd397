/*
 * Keeps the detection points of a system with their last state, the areas and the bus block flags,
 * and shows the points in a grid that can be exported as CSV. NeuerMeldepunktVonCloud enters a
 * point in the list, the address index and the grid table; init empties these three together but
 * leaves areas and flags alone. State is read and written by hex address through the index, while
 * lookups by point number scan the list. The window class inherits the matrix and adds the view
 * and the F2 key.
 */
#include "telenot/matrix.h"

#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "telenot/rowtable.h"
#include "telenot/telenotlib.h"

#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

TFrmTelenot_Complex_Matrix* FrmTelenot_Complex_Matrix = nullptr;

const std::array<int, 4> TelenotAnlagenMatrix::arMaster{1, 2, 3, 4};
// The second value of each two-element group lies above 20; SetWertInArray turns such an index
// away before it searches the groups.
const std::array<int, 2> TelenotAnlagenMatrix::arBedientteile{5, 99};
const std::array<int, 2> TelenotAnlagenMatrix::arComlock1_7{6, 199};
const std::array<int, 4> TelenotAnlagenMatrix::arComslave1{7, 8, 9, 10};
const std::array<int, 4> TelenotAnlagenMatrix::arComslave2{11, 12, 13, 14};
const std::array<int, 4> TelenotAnlagenMatrix::arComslave3{15, 16, 17, 18};
const std::array<int, 2> TelenotAnlagenMatrix::arMobilteile{19, 299};
const std::array<int, 2> TelenotAnlagenMatrix::arComlock8_15{20, 399};

TelenotAnlagenMatrix::TelenotAnlagenMatrix()
{
    // Field names and captions pair up by position, and an empty caption makes the header show the
    // field name. NeuerMeldepunktVonCloud passes its row values in this same order, so a column
    // added here needs its value there.
    virtClassicMatrix = new TelenotRowTable(
        {QStringLiteral("itBusTyp"), QStringLiteral("itStatusbyte"), QStringLiteral("stGruppe"),
         QStringLiteral("stMelderNr"), QStringLiteral("stMeldertext"), QStringLiteral("stMeldertyp"),
         QStringLiteral("stHexAdr"), QStringLiteral("stDezAdr"), QStringLiteral("itOnline"), QStringLiteral("stBustyp")},
        {QStringLiteral("IdxBusTyp"), QStringLiteral("Statusbyte"), QStringLiteral("Gruppe"), QStringLiteral("MelderNr"),
         QStringLiteral("Meldertext"), QString(), QStringLiteral("Hex"), QStringLiteral("Adr_Zus"),
         QStringLiteral("Online"), QString()});
    InitRecBusTypen();
}

// The table has no Qt parent, so it is deleted here. In the window this base is destroyed before
// QWidget, while the view still exists; a Qt item view lets go of a model that is destroyed.
TelenotAnlagenMatrix::~TelenotAnlagenMatrix() { delete virtClassicMatrix; }

TFrmTelenot_Complex_Matrix::TFrmTelenot_Complex_Matrix(QWidget* parent) : QWidget(parent)
{
    cxGrid1 = new QTableView(this);
    // The matrix base is constructed before this body runs, so the table already exists.
    cxGrid1->setModel(virtClassicMatrix);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxGrid1);
}

void TelenotAnlagenMatrix::init()
{
    // The index holds positions in the list, so the two must be emptied together; a leftover
    // position would point past the end or at another point.
    virtClassicMatrix->open();
    RecAnlagenMatrix.clear();
    m_ersterJeAdresse.clear();
}

void TelenotAnlagenMatrix::InitRecBusTypen()
{
    static const std::array<const char*, 21> namen{
        "", "Master Eingänge", "Master Meldebus 1", "Master Meldebus 2", "Master Comlock", "Bedienteil",
        "Comlock 1 - 7", "Comslave 1 Eingänge", "Comslave 1 Meldebus 1", "Comslave  1 Meldebus 2",
        "Comslave 1 Comlock", "Comslave 2 Eingänge", "Comslave 2 Meldebus 1", "Comslave 2 Meldebus 2",
        "Comslave 2 Comlock", "Comslave 3 Eingänge", "Comslave 3 Meldebus 1", "Comslave 3 Meldebus 2",
        "Comslave 3 Comlock", "Mobilteile", "Comlock 8 bis 15"};
    // Array position and itBusTyp are the same number, and entry 0 keeps its defaults. Running
    // this again also clears the presence flags.
    for (int i = 1; i <= 20; ++i)
        RecBusTypen[i] = {QString::fromUtf8(namen[i]), i, false};
}

void TelenotAnlagenMatrix::NeuerMeldepunktVonCloud(const QString& stMP_Nr, const QString& stGruppe,
                                                         const QString& stTyp, const QString& sMP_Bez)
{
    // An area is entered once, at its first point, and compared as exact text. Group "3" is stored
    // with the name "3 Bereich".
    const bool bekannt = std::any_of(RecAnlageBereiche.cbegin(), RecAnlageBereiche.cend(),
                                     [&](const telenot::TRecAnlageBereiche& b) { return b.stBereich == stGruppe; });
    if (!bekannt)
        RecAnlageBereiche.append({stGruppe, stGruppe + QStringLiteral(" Bereich")});

    telenot::InitRecBusTypenAktiv();
    TRecAnlagenMatrix e;
    // Taken before the append below, so it equals the position the entry will get: 0 for the first
    // point. The address index stores this number, so removing or reordering entries would make it
    // wrong.
    e.itIndex = int(RecAnlagenMatrix.size());
    // Each step needs the one before: the point number gives the hex address, the address the
    // status byte, and the status byte the bus type.
    e.stHexAdr = telenot::GetHexZahlFromHexTabelle(stMP_Nr);
    e.itStatusbyte = telenot::FindeWertInStatusByte(e.stHexAdr);
    e.stBusTyp = telenot::GetBusTyp(e.itStatusbyte);
    e.itBusTyp = telenot::GetIndexBusTyp(e.itStatusbyte);
    e.stGruppe = stGruppe;
    e.stDecAdr = stMP_Nr;
    e.stMelderNr = stMP_Nr;
    e.stText = sMP_Bez;
    e.stMeldertyp = stTyp;
    // With -1 the first report, whether 0 or 1, counts as a change in PruefeMeldePunkt.
    e.itStatus = -1;
    // If positions 3 and 7 share an address, the index stays at 3 and the status of entry 7
    // remains -1.
    if (!m_ersterJeAdresse.contains(e.stHexAdr))  // an earlier entry of the address keeps the state
        m_ersterJeAdresse.insert(e.stHexAdr, e.itIndex);
    RecAnlagenMatrix.append(e);
    virtClassicMatrix->append({e.itBusTyp, e.itStatusbyte, e.stGruppe, e.stMelderNr, e.stText, e.stMeldertyp,
                               e.stHexAdr, stMP_Nr, 1, e.stBusTyp});
}

// One block found marks its whole group as present: index 8 is in arComslave1 and switches on 7,
// 8, 9 and 10. Flags are only switched on here; InitRecBusTypen sets them back.
void TelenotAnlagenMatrix::SetWertInArray(int index)
{
    const auto setze = [this](std::initializer_list<int> flags) {
        for (const int f : flags)
            RecBusTypen[f].bAktivJN = true;
    };
    if (index < 1 || index > 20)
        return;  // the fillers 99 … 399 are no bus type
    const auto in = [index](std::span<const int> arr) { return telenot::SucheWertInArray(arr, index) >= 0; };
    if (in(arMaster))
        setze({1, 2, 3, 4});
    else if (in(arBedientteile))
        setze({5});
    else if (in(arComlock1_7))
        setze({6});
    else if (in(arComslave1))
        setze({7, 8, 9, 10});
    else if (in(arComslave2))
        setze({11, 12, 13, 14});
    else if (in(arComslave3))
        setze({15, 16, 17, 18});
    else if (in(arMobilteile))
        setze({19});
    else if (in(arComlock8_15))
        setze({19, 20});
}

bool TelenotAnlagenMatrix::GetBusTypStatus(int index) const
{
    return index >= 1 && index <= 20 && RecBusTypen[index].bAktivJN;
}

// The address must match the stored text exactly; an unknown one gives nullptr. The pointer leads
// into the list and must not be kept across an append or init, which may move or remove the
// entries.
const TRecAnlagenMatrix* TelenotAnlagenMatrix::ersterMit(const QString& hex) const
{
    const auto found = m_ersterJeAdresse.constFind(hex);
    return found == m_ersterJeAdresse.cend() ? nullptr : &RecAnlagenMatrix[*found];
}

// Compares text, so 7 finds "7" but not "007". The first match in list order wins.
const TRecAnlagenMatrix* TelenotAnlagenMatrix::ersterMitNummer(int n) const
{
    const QString nummer = QString::number(n);
    for (const TRecAnlagenMatrix& e : RecAnlagenMatrix)
        if (e.stMelderNr == nummer)
            return &e;
    return nullptr;
}

// True only when a known point would change: stored -1 or 1 against a reported 0 is a change,
// stored 0 is not. An unknown address gives false. Nothing is stored; that takes
// SchreibeMP_Status.
bool TelenotAnlagenMatrix::PruefeMeldePunkt(const QString& hex, int state) const
{
    const TRecAnlagenMatrix* e = ersterMit(hex);
    return e && e->itStatus != state;
}

// The result -1 stands both for an unknown address and for a point not yet reported.
int TelenotAnlagenMatrix::GetMP_Status(const QString& hex) const
{
    const TRecAnlagenMatrix* e = ersterMit(hex);
    return e ? e->itStatus : -1;
}

// An unknown address is ignored. The grid needs no update because its table has no column for the
// state.
void TelenotAnlagenMatrix::SchreibeMP_Status(const QString& hex, int state)
{
    const auto found = m_ersterJeAdresse.constFind(hex);
    if (found != m_ersterJeAdresse.cend())
        RecAnlagenMatrix[*found].itStatus = state;
}

QString TelenotAnlagenMatrix::ReadBereichName(int i) const
{
    return i >= 0 && i < RecAnlageBereiche.size() ? RecAnlageBereiche[i].sName : QString();
}

QString TelenotAnlagenMatrix::GetHexAdrFromMelderNr(int n) const
{
    const TRecAnlagenMatrix* e = ersterMitNummer(n);
    return e ? e->stHexAdr : QString();
}

QString TelenotAnlagenMatrix::GetBezeichnungFromMelderNr(int n) const
{
    const TRecAnlagenMatrix* e = ersterMitNummer(n);
    return e ? e->stText : QString();
}

QString TFrmTelenot_Complex_Matrix::ExportiereCsv()
{
    // The clock is read once, so date and time in the file name belong to the same moment even
    // around midnight.
    const QDateTime jetzt = QDateTime::currentDateTime();
    const QString path = QDir(platform::baseFolder())
                             .filePath(QStringLiteral("CLassic_") + jetzt.toString(QStringLiteral("ddMMyyyy"))
                                       + jetzt.toString(QStringLiteral("HHmmss")) + QStringLiteral(".csv"));
    // The column order here must match the values joined for each row below.
    QStringList lines{QStringLiteral("Statusbyte;Hexadr;Dezadr;online;Gruppe;MelderNr;Text")};
    for (int row = 0; row < virtClassicMatrix->rowCount(); ++row) {
        const auto v = [&](const char* field) { return virtClassicMatrix->value(row, QLatin1String(field)); };
        lines << QStringList{v("itStatusbyte").toString(),
                             v("stHexAdr").toString(),
                             v("stDezAdr").toString(),
                             v("itOnline").toInt() == 0 ? QStringLiteral("Ja") : QStringLiteral("Nein"),
                             v("stGruppe").toString(),
                             v("stMelderNr").toString(),
                             v("stMeldertext").toString()}
                     .join(u';');
    }
    // Names differ only by the second, and Truncate replaces a file of the same name.
    QFile file(path);
    // A failed open skips the write, and a write error returns a negative count; both end in the
    // same message with the file's error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Die Datei ") + path + QStringLiteral(" kann nicht geschrieben werden: ")
                                  + file.errorString(),
                              this);
        return {};
    }
    platform::showMessage(platform::DialogKind::Informationen,
                          QStringLiteral("Datei wurde unter ") + path + QStringLiteral(" gespeichert"), this);
    return path;
}

void TFrmTelenot_Complex_Matrix::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2) {
        // The returned path is not needed, since the export has already told the user how it went.
        ExportiereCsv();
        return;
    }
    QWidget::keyPressEvent(event);
}
