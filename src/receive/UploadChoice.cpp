/*
 * Reads the stored button index as PUOption, one more; an out-of-range index gives 1.
 */
#include "receive/UploadChoice.h"

#include "settings/SettingsCatalogue.h"

namespace UploadChoice
{

qint16 readPUOption(clsIniFile &ini)
{
    const int index = SettingsCatalogue::readInt(ini, SettingsCatalogue::PUOption);
    return qint16((index >= 0 && index < OptionCount ? index : 0) + 1);
}

} // namespace UploadChoice
