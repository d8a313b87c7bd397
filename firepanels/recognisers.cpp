/*
 * Builds the recogniser modules and routes received lines to them by panel code. The constructor
 * creates the instances and points the modules' globals at them, registerIn fills the intake's
 * table with functions that go through these globals, and the destructor clears them again. Lines
 * may therefore be fed in only while a SerialRecognisers object lives, and only one such object
 * may exist at a time, because the globals are shared.
 */
#include "firepanels/recognisers.h"

#include "firepanels/dectomat_3004.h"
#include "firepanels/esser_drucker2.h"
#include "firepanels/esser_flexes.h"
#include "firepanels/esser_iq8c_m.h"
#include "firepanels/hekatron_usi4.h"
#include "firepanels/morley_dxc.h"
#include "firepanels/notifier.h"
#include "firepanels/nsc_solution_f1.h"
#include "firepanels/nsc_solution_f2.h"
#include "firepanels/zettler_expert.h"
#include "workflow/bmalib.h"

namespace {

template <typename Module>
void create(std::unique_ptr<Module>& owner, Module*& global)
{
    // The unique_ptr keeps the ownership; the global is a plain view of the module and must not be
    // deleted through.
    owner = std::make_unique<Module>();
    global = owner.get();
}

}  // namespace

SerialRecognisers::SerialRecognisers()
{
    create(m_esserIq8c, FmEsser_IQ8C_M);
    create(m_esserFlexes, FmEsser_FlexS);
    create(m_esserDrucker2, FmEsser_IQ8C_Druck_2);
    create(m_dectomat3004, FmDectomat_3400);
    create(m_notifier, FmNF300_NF5000);
    create(m_nscF2, FmNSC_Solution_F2);
    create(m_nscF2Neu, FmNSC_Solution_F2_NeuFirmeware);
    create(m_nscF1, FmNSC_Solution_F1);
    create(m_morley, FmMorley_DXc);
    create(m_zettler, FmZetlerLib);
    create(m_hekatronUsi4, FmHekatron_USI4);
}

SerialRecognisers::~SerialRecognisers()
{
    // The body runs before the unique_ptr members are destroyed, so the globals are already null
    // when the modules go.
    FmHekatron_USI4 = nullptr;
    FmZetlerLib = nullptr;
    FmMorley_DXc = nullptr;
    FmNSC_Solution_F1 = nullptr;
    FmNSC_Solution_F2_NeuFirmeware = nullptr;
    FmNSC_Solution_F2 = nullptr;
    FmNF300_NF5000 = nullptr;
    FmDectomat_3400 = nullptr;
    FmEsser_IQ8C_Druck_2 = nullptr;
    FmEsser_FlexS = nullptr;
    FmEsser_IQ8C_M = nullptr;
}

void SerialRecognisers::registerIn(TFmBMALib& intake)
{
    auto& r = intake.recognisers;
    // These codes share one module instance. The code only selects the table entry; the module is
    // not told which one the line came in under.
    for (int code : {10, 11, 13, 14})
        r[code] = [](const QByteArray& line) { FmEsser_IQ8C_M->WerteSatzAus(line); };
    r[12] = [](const QByteArray& line) { FmEsser_FlexS->WerteAus(line); };
    r[15] = [](const QByteArray& line) { FmEsser_IQ8C_Druck_2->WerteSatzAus(line); };
    // 22 and 23 (Detect 3500) report through their own receivers.
    for (int code : {20, 21})
        r[code] = [](const QByteArray& line) { FmDectomat_3400->WerteAus(line); };
    r[30] = [](const QByteArray& line) { FmNF300_NF5000->WerteSatzAus(line); };
    r[40] = [](const QByteArray& line) { FmNSC_Solution_F2->WerteAus(line); };
    r[41] = [](const QByteArray& line) { FmNSC_Solution_F2_NeuFirmeware->CheckDataRecord(line); };
    r[42] = [](const QByteArray& line) { FmNSC_Solution_F1->CheckDataRecord(line); };
    r[50] = [](const QByteArray& line) { FmHekatron_USI4->WerteSatzAus(line); };
    r[60] = [](const QByteArray& line) { FmMorley_DXc->WerteDatenSatzAus(line); };
    r[70] = [](const QByteArray& line) { FmZetlerLib->WerteDatenSatzAus(line); };
}
