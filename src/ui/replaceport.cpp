#include "replaceport.h"

#include "platform/decimal.h"
#include "platform/settingsstore.h"

namespace ui {

qint32 StoredTextToPort(QStringView strStored)
{
    const std::optional<qint32> value = platform::DecimalTextValue(strStored);
    return value && IsValidPort(*value) ? *value : oscar::DirectConnectPort;
}

void ReplacePortSetting::Load()
{
    const QString strStored = platform::GetSetting(StoreApp.toString(), StoreSection.toString(), StoreKey.toString(),
                                                   QString::number(oscar::DirectConnectPort));
    lngReplacePort = StoredTextToPort(strStored);
    emit Changed(lngReplacePort);
}

void ReplacePortSetting::Save(qint32 lngPort)
{
    lngReplacePort = lngPort;
    platform::SaveSetting(StoreApp.toString(), StoreSection.toString(), StoreKey.toString(),
                          QString::number(lngReplacePort));
    emit Changed(lngReplacePort);
}

} // namespace ui
