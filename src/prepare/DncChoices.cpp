/*
 * Reads and stores the DNC dialog's choices through one table that pairs each choice with its
 * setting, then turns the choices and the options in force into the run's and the preparation's
 * settings. read and write walk StoredChoices in the same order, and std::visit picks the handling
 * by the kind of member: a button row as an index, a check box as 1 or 0, a text as typed.
 * ReadDncOptions cleans the typed numbers first, and the Make functions and StartBlockOf take the
 * block numbers from its result rather than from the raw choices.
 */
#include "prepare/DncChoices.h"

#include "link/RunDnc.h"
#include "options/LinkOptions.h"
#include "prepare/DncOptionText.h"
#include "settings/SettingsCatalogue.h"

#include <variant>

namespace SC = SettingsCatalogue;

namespace
{

// A row of option buttons: the index of the one selected.
struct Buttons {
    // The member holding the selected index; valid indexes run from 0 to count - 1.
    qint16 DncChoices::*index;
    qint16 count;
};

// Each choice and the setting it is stored in, in the order Start DNC writes
// them. A check box is stored as 1 or 0, a text box as typed.
struct Stored {
    const SC::Setting &setting;
    std::variant<Buttons, bool DncChoices::*, QString DncChoices::*> choice;
};

// A choice added as a row here is read and written with no other change, since both functions only
// walk this table.
const Stored StoredChoices[] = {
    {SC::DncOptions, Buttons{&DncChoices::DNCOption, 4}},
    {SC::Protocol, Buttons{&DncChoices::DNCProtocol, 2}},
    {SC::StartingBlock, &DncChoices::modalStart},
    {SC::ErrorChecking, &DncChoices::errorCheck},
    {SC::DirectStartingBlock, &DncChoices::directStart},
    {SC::Loop, &DncChoices::runMoreThanOnce},
    {SC::SBNumber, &DncChoices::txtNWord},
    {SC::DirectSBNumber, &DncChoices::txtDirect},
    {SC::LoopAmount, &DncChoices::txtLoops},
};

// Inherits the call operator of each lambda, so std::visit calls the one whose parameter matches
// the alternative held.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

DncChoices DncChoices::read(clsIniFile &ini)
{
    DncChoices c;
    for (const Stored &s : StoredChoices)
        std::visit(
            Overloaded{[&](const Buttons &b) {
                           const qint16 index = SC::readInt(ini, s.setting);
                           // A stored index outside the row, for example 7 for DNCOption with its
                           // 4 buttons, gives the setting's defaultInt instead.
                           c.*b.index =
                               index >= 0 && index < b.count ? index : s.setting.defaultInt;
                       },
                       [&](bool DncChoices::*box) { c.*box = SC::readInt(ini, s.setting) != 0; },
                       [&](QString DncChoices::*text) { c.*text = SC::readText(ini, s.setting); }},
            s.choice);
    return c;
}

void DncChoices::write(clsIniFile &ini) const
{
    for (const Stored &s : StoredChoices)
        std::visit(
            Overloaded{
                [&](const Buttons &b) { SC::writeInt(ini, s.setting, this->*b.index); },
                [&](bool DncChoices::*box) { SC::writeInt(ini, s.setting, this->*box ? 1 : 0); },
                [&](QString DncChoices::*text) { SC::writeText(ini, s.setting, this->*text); }},
            s.choice);
}

DncStart ReadDncOptions(const DncChoices &choices, qint32 previousLoop)
{
    using namespace DncOptionText;
    DncStart s;
    s.DNCStartingBlock = choices.modalStart;
    s.DNCErrorCheck = choices.errorCheck ? 1 : 0;
    // For example, "2.5 runs" gives 2.5, rounded half to even to 2; with the box unchecked, the
    // caller's previousLoop is kept.
    s.DNCLoop = choices.runMoreThanOnce ? roundedLeadingNumber(choices.txtLoops) : previousLoop;
    // For example, "N120" becomes "120", while a text with no capital N is kept whole.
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
    // modalStartChecked keeps the box as ticked, while DNCStartingBlock carries the result of the
    // block-0 rule.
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

QString StartBlockOf(const DncChoices &choices, const DncStart &start)
{
    // When both are on, modal start wins; a direct start is not held to the block-0 rule.
    if (start.DNCStartingBlock)
        return start.txtNWord;
    return choices.directStart ? start.txtDirect : QString();
}
