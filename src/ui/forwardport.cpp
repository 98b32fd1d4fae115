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

bool StoredTextToForwardPort(QStringView strStored)
{
    const QStringView text = strStored.trimmed();
    // Qt's case-insensitive compare folds beyond ASCII ("yeſ" would match
    // "yes"); the words are ASCII, and so must the text be.
    for (QChar c : text)
        if (c.unicode() > 127)
            return false;
    for (const char16_t* on : {u"1", u"true", u"on", u"yes"})
        if (text.compare(QStringView(on), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void ForwardPortSetting::Load()
{
    blnForwardPort = StoredTextToForwardPort(platform::GetSetting(
        StoreApp.toString(), StoreSection.toString(), ForwardPortKey.toString(), toText(DefaultForwardPort)));
    emit Changed(blnForwardPort);
}

void ForwardPortSetting::Save(bool blnOn)
{
    blnForwardPort = blnOn;
    platform::SaveSetting(StoreApp.toString(), StoreSection.toString(), ForwardPortKey.toString(), toText(blnOn));
    emit Changed(blnForwardPort);
}

} // namespace ui
