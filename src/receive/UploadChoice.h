#pragma once

#include <QtGlobal>

class clsIniFile;

// The upload dialog's choice without its window. The file stores the index of
// the selected button (0 to 4); the operation reads PUOption, one more.
namespace UploadChoice
{
constexpr int OptionCount = 5;
// The stored choice as PUOption (1 to 5); an index no button stands for
// selects the first.
qint16 readPUOption(clsIniFile &ini);
// "Parameter And Backlash" and "All Axis Surveys" are greyed out in 32 MP mode.
inline bool availableIn32MP(qint16 puOption)
{
    return puOption >= 1 && puOption <= 3;
}
} // namespace UploadChoice
