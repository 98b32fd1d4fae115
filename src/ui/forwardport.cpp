#include "forwardport.h"

#include "replaceport.h"

#include "platform/settingsstore.h"

namespace ui {

namespace {

QString toText(bool blnOn)
{
    return blnOn ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void ForwardPortSetting::Load()
{
    const QString strStored = platform::GetSetting(StoreApp.toString(), StoreSection.toString(),
                                                   ForwardPortKey.toString(), toText(DefaultForwardPort))
                                  .trimmed();
    if (strStored == toText(false))
        blnForwardPort = false;
    else if (strStored == toText(true))
        blnForwardPort = true;
    else
        blnForwardPort = DefaultForwardPort;
    emit Changed(blnForwardPort);
}

void ForwardPortSetting::Save(bool blnOn)
{
    blnForwardPort = blnOn;
    platform::SaveSetting(StoreApp.toString(), StoreSection.toString(), ForwardPortKey.toString(), toText(blnOn));
    emit Changed(blnForwardPort);
}

} // namespace ui
