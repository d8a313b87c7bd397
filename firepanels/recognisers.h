// The serial recognisers: one instance of each module, published through the
// modules' globals while it lives, and the table of which module reads the
// lines of which panel code.
#pragma once

#include <memory>

class TFmBMALib;
class TFmEsser_IQ8C_M;
class TFmEsser_FlexS;
class TFmEsser_IQ8C_Druck_2;
class TFmDectomat_3400;
class TFmNF300_NF5000;
class TFmNSC_Solution_F2;
class TFmNSC_Solution_F2_NeuFirmeware;
class TFmNSC_Solution_F1;
class TFmMorley_DXc;
class TFmZetlerLib;
class TFmHekatron_USI4;

class SerialRecognisers {
public:
    SerialRecognisers();
    ~SerialRecognisers();
    SerialRecognisers(const SerialRecognisers&) = delete;
    SerialRecognisers& operator=(const SerialRecognisers&) = delete;

    // Each entry calls its module through the module's global.
    static void registerIn(TFmBMALib& intake);

private:
    std::unique_ptr<TFmEsser_IQ8C_M> m_esserIq8c;
    std::unique_ptr<TFmEsser_FlexS> m_esserFlexes;
    std::unique_ptr<TFmEsser_IQ8C_Druck_2> m_esserDrucker2;
    std::unique_ptr<TFmDectomat_3400> m_dectomat3004;
    std::unique_ptr<TFmNF300_NF5000> m_notifier;
    std::unique_ptr<TFmNSC_Solution_F2> m_nscF2;
    std::unique_ptr<TFmNSC_Solution_F2_NeuFirmeware> m_nscF2Neu;
    std::unique_ptr<TFmNSC_Solution_F1> m_nscF1;
    std::unique_ptr<TFmMorley_DXc> m_morley;
    std::unique_ptr<TFmZetlerLib> m_zettler;
    std::unique_ptr<TFmHekatron_USI4> m_hekatronUsi4;
};
