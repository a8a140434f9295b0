#include "prepare/DncChoices.h"

#include "link/RunDnc.h"
#include "options/LinkOptions.h"
#include "prepare/DncOptionText.h"
#include "settings/SettingsCatalogue.h"

namespace SC = SettingsCatalogue;

DncChoices DncChoices::read(clsIniFile &ini)
{
    DncChoices c;
    const qint16 option = SC::readInt(ini, SC::DncOptions);
    c.DNCOption = option >= 0 && option < 4 ? option : SC::DncOptions.defaultInt;
    const qint16 protocol = SC::readInt(ini, SC::Protocol);
    c.DNCProtocol = protocol >= 0 && protocol < 2 ? protocol : SC::Protocol.defaultInt;
    c.modalStart = SC::readInt(ini, SC::StartingBlock) != 0;
    c.txtNWord = SC::readText(ini, SC::SBNumber);
    c.errorCheck = SC::readInt(ini, SC::ErrorChecking) != 0;
    c.runMoreThanOnce = SC::readInt(ini, SC::Loop) != 0;
    c.txtLoops = SC::readText(ini, SC::LoopAmount);
    c.directStart = SC::readInt(ini, SC::DirectStartingBlock) != 0;
    c.txtDirect = SC::readText(ini, SC::DirectSBNumber);
    return c;
}

DncStart ReadDncOptions(const DncChoices &choices, qint32 previousLoop)
{
    using namespace DncOptionText;
    DncStart s;
    s.DNCStartingBlock = choices.modalStart;
    s.DNCErrorCheck = choices.errorCheck ? 1 : 0;
    s.DNCLoop = choices.runMoreThanOnce ? roundedLeadingNumber(choices.txtLoops) : previousLoop;
    s.txtNWord = afterFirstN(choices.txtNWord);
    s.txtDirect = afterFirstN(choices.txtDirect);
    // A modal start at block 0 (or at no number at all) is no modal start.
    if (leadingNumber(s.txtNWord) == 0.0 && s.DNCStartingBlock)
        s.DNCStartingBlock = false;
    return s;
}

DncSettings MakeDncSettings(const LinkOptions &options, const DncChoices &choices,
                            const DncStart &start)
{
    DncSettings s;
    s.COM = options.COM;
    s.Baud = options.Baud;
    s.RS422 = options.RS422;
    s.embeddedFilesDisabled = options.embeddedFilesDisabled;
    s.prepDisabled = options.prepDisabled;
    s.DNCProtocol = choices.DNCProtocol;
    s.DNCLoop = start.DNCLoop;
    s.runMoreThanOnce = choices.runMoreThanOnce;
    s.DNCStartingBlock = start.DNCStartingBlock;
    s.modalStartChecked = choices.modalStart;
    s.txtNWord = start.txtNWord;
    s.DNCErrorCheck = start.DNCErrorCheck;
    s.DNCOption = choices.DNCOption;
    return s;
}

PrepareSettings MakePrepareSettings(const LinkOptions &options, const DncChoices &choices,
                                    const DncStart &start)
{
    PrepareSettings s;
    s.RS422 = options.RS422;
    s.directStart = choices.directStart;
    s.txtDirect = start.txtDirect;
    s.DNCStartingBlock = start.DNCStartingBlock;
    s.txtNWord = start.txtNWord;
    s.txtPrepData = options.prepData;
    s.txtFinishData = options.finishData;
    return s;
}
