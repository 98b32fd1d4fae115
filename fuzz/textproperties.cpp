#include "textproperties.h"

#include "app/activitylog.h"
#include "app/serveraddress.h"
#include "app/settings.h"
#include "text/decimal.h"
#include "text/escapecontrols.h"
#include "text/ports.h"
#include "platform/singleinstance.h"

#include <QByteArray>
#include <QString>

namespace fuzzcheck {

namespace {

QString textOf(const std::uint8_t* data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

std::string show(const QString& text)
{
    return text.toUtf8().toStdString();
}

bool isAsciiHostCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'.';
}

// What every server the parser hands out must be, whatever it came from.
void checkServer(const app::ServerAddress& server, const char* what, std::vector<std::string>& failures)
{
    if (server.host.isEmpty() || server.host.size() > app::MaxHostLength)
        failures.push_back(std::string(what) + ": host of length " + std::to_string(server.host.size()));
    for (QChar c : server.host)
        if (!isAsciiHostCharacter(c)) {
            failures.push_back(std::string(what) + ": host with character U+" + std::to_string(c.unicode()));
            break;
        }
    if (server.host.startsWith(u'.') || server.host.endsWith(u'.') || server.host.contains(QStringLiteral("..")))
        failures.push_back(std::string(what) + ": host with an empty label: " + show(server.host));
    if (server.port < 1 || server.port > 65535)
        failures.push_back(std::string(what) + ": port " + std::to_string(server.port));
    // Read back as the store keeps it, the server is the same server.
    const auto again = app::ParseServerAddress(server.ToText());
    if (!again || !(*again == server))
        failures.push_back(std::string(what) + ": " + show(server.ToText()) + " does not read back as itself");
}

} // namespace

std::vector<std::string> CheckLoginServerText(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> failures;
    const QString text = textOf(data, size);
    const auto parsed = app::ParseServerAddress(text);
    if (text.isEmpty()) {
        if (!parsed || !(*parsed == app::DefaultLoginServer()))
            failures.push_back("the empty text is not the default login server");
        return failures;
    }
    const bool blank = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    if (parsed && blank)
        failures.push_back("a text with blanks was taken: " + show(text));
    if (parsed && text.count(u':') > 1)
        failures.push_back("a text with two colons was taken: " + show(text));
    if (parsed && text.size() > app::MaxServerTextLength)
        failures.push_back("a text longer than any server was taken");
    if (!parsed)
        return failures;
    checkServer(*parsed, "parsed", failures);
    // Nothing is dropped or changed: the text is the server as written,
    // with ":5190" when it names no port.
    const QString expected = text.contains(u':') ? text : text + QStringLiteral(":5190");
    if (parsed->ToText() != expected)
        failures.push_back("read " + show(text) + " as " + show(parsed->ToText()));
    return failures;
}

std::vector<std::string> CheckSettingsText(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> failures;
    const QString text = textOf(data, size);

    // Replace Port: always a port; any value other than the default is the
    // number the text says.
    const qint32 port = app::StoredTextToPort(text);
    if (!platform::IsPort(port))
        failures.push_back("ReplacePort " + show(text) + " read as " + std::to_string(port));
    const std::optional<qint32> value = platform::DecimalTextValue(text);
    if (port != 4443 && (!value || *value != port))
        failures.push_back("ReplacePort " + show(text) + " read as " + std::to_string(port) + ", not its value");
    if (value && platform::IsPort(*value) && port != *value)
        failures.push_back("ReplacePort " + show(text) + " lost its value " + std::to_string(*value));
    // What the dialog writes reads back as itself.
    if (size >= 2) {
        const qint32 written = qint32(data[0]) << 8 | data[1];
        if (platform::IsPort(written) && app::StoredTextToPort(QString::number(written)) != written)
            failures.push_back("ReplacePort " + std::to_string(written) + " as the dialog writes it does not read back");
    }

    // ForwardPort: on only for one of the four spellings of on, in ASCII
    // and in any case, blanks around it allowed; its case does not matter.
    const bool on = app::StoredTextToForwardPort(text);
    const QString word = text.trimmed();
    const bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 128; });
    if (on && !ascii)
        failures.push_back("ForwardPort " + show(text) + " outside ASCII read as on");
    if (on && word.size() > 4)
        failures.push_back("ForwardPort " + show(text) + " longer than any word for on read as on");
    if (ascii && app::StoredTextToForwardPort(word.toUpper()) != on)
        failures.push_back("ForwardPort " + show(text) + " reads otherwise in upper case");
    if (ascii && app::StoredTextToForwardPort(word.toLower()) != on)
        failures.push_back("ForwardPort " + show(text) + " reads otherwise in lower case");
    if (app::StoredTextToForwardPort(QStringLiteral(" \t") + text + QStringLiteral("\n ")) != on)
        failures.push_back("ForwardPort " + show(text) + " reads otherwise with blanks around it");

    // LoginServer: what the store yields is a server, or the default.
    const app::ServerAddress stored = app::ParseServerAddress(text).value_or(app::DefaultLoginServer());
    checkServer(stored, "LoginServer", failures);
    return failures;
}

std::vector<std::string> CheckInstanceMessage(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> failures;
    const QByteArrayView received(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArrayView show("show\n");
    const QByteArrayView quit("quit\n");
    const platform::InstanceRequest verdict = platform::ReadInstanceRequest(received);
    using platform::InstanceRequest;
    if ((verdict == InstanceRequest::Show) != received.startsWith(show))
        failures.push_back("show answered for a stream that does not begin with its request, or not for one that does");
    if ((verdict == InstanceRequest::Quit) != received.startsWith(quit))
        failures.push_back("quit answered for a stream that does not begin with its request, or not for one that does");
    if (verdict == InstanceRequest::NeedMore && (received.size() > show.size() || received.contains('\n')))
        failures.push_back("more bytes asked for after " + std::to_string(received.size()) + " bytes");
    if (verdict == InstanceRequest::NeedMore && !show.startsWith(received) && !quit.startsWith(received))
        failures.push_back("a stream that can become no request left undecided");
    // A verdict, once given for the bytes so far, is the verdict for any
    // bytes that follow: each arrival may only move NeedMore on.
    for (qsizetype cut = 0; cut <= received.size(); ++cut) {
        const InstanceRequest early = platform::ReadInstanceRequest(received.first(cut));
        if (early != InstanceRequest::NeedMore && early != verdict) {
            failures.push_back("the verdict after " + std::to_string(cut) + " bytes changed later");
            break;
        }
    }
    return failures;
}

namespace {

bool hasControl(const QString& text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            return true;
    return false;
}

// The escapes read back: each \xHH or \uHHHH that stands for a character
// EscapeControls writes out becomes that character again.
QString readEscapes(const QString& shown)
{
    QString text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QStringView lead = QStringView(shown).mid(i, 2);
        const qsizetype digits = lead == QLatin1String("\\x") ? 2 : lead == QLatin1String("\\u") ? 4 : 0;
        bool ok = false;
        const uint code = digits ? shown.mid(i + 2, digits).toUInt(&ok, 16) : 0;
        if (ok && shown.mid(i + 2, digits).size() == digits && platform::IsEscapedControl(QChar(char16_t(code)))) {
            text += QChar(char16_t(code));
            i += 1 + digits;
        } else {
            text += shown[i];
        }
    }
    return text;
}

void checkLogText(const QString& text, const char* how, std::vector<std::string>& failures)
{
    const auto fail = [&](const std::string& what) { failures.push_back(std::string(how) + ": " + what); };
    const QString shown = platform::EscapeControls(text);
    if (hasControl(shown))
        fail("a control character is left in " + show(shown));
    if (platform::EscapeControls(shown) != shown)
        fail("escaping twice differs from once: " + show(shown));
    if (!hasControl(text) && shown != text)
        fail("a text without control characters changed: " + show(shown));
    if (!text.contains(u'\\') && readEscapes(shown) != text)
        fail("the escapes do not read back as the text: " + show(shown));

    // Through the log's door, as a line and as a detail, out to every place
    // that shows it: the window's row, its tool tip, standard error.
    app::ActivityLog log;
    const QDateTime noon(QDate(2027, 1, 1), QTime(12, 0, 0));
    log.SetClock([noon] { return noon; });
    QByteArray echoed;
    QObject::connect(&log, &app::ActivityLog::LineStamped,
                     [&echoed](const QString& strText, const QDateTime& when, const QString& strDetail) {
                         echoed += app::EchoText(strText, when, strDetail);
                     });
    log.AddLog(text, text);
    const QModelIndex row = log.index(0);
    if (row.data().toString() != shown || row.data(app::ActivityLog::DetailRole).toString() != shown)
        fail("the log keeps other than the escaped text: " + show(row.data().toString()));
    const QString toolTip = row.data(Qt::ToolTipRole).toString();
    const QString expectedTip = shown.isEmpty() ? QStringLiteral("12:00:00") : QStringLiteral("12:00:00\n") + shown;
    if (toolTip != expectedTip)
        fail("the tool tip is " + show(toolTip));
    const QByteArray expected = "12:00:00 " + shown.toLocal8Bit() + "\n"
        + (shown.isEmpty() ? QByteArray() : "    " + shown.toLocal8Bit() + "\n");
    if (echoed != expected)
        fail("standard error gets " + echoed.toStdString());
    // Byte for byte: the line feeds that end the lines and no other control,
    // C1 controls in UTF-8 (C2 80 to C2 9F) included.
    for (qsizetype i = 0; i < echoed.size(); ++i) {
        const auto b = quint8(echoed[i]);
        const auto next = i + 1 < echoed.size() ? quint8(echoed[i + 1]) : 0;
        const bool c1 = b == 0xc2 && next >= 0x80 && next <= 0x9f;
        if ((b < 0x20 && b != '\n') || b == 0x7f || c1) {
            fail("a control byte on standard error at " + std::to_string(i));
            break;
        }
    }
}

} // namespace

std::vector<std::string> CheckLogText(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> failures;
    const char* bytes = reinterpret_cast<const char*>(data);
    checkLogText(QString::fromLatin1(bytes, qsizetype(size)), "as bytes", failures);
    checkLogText(QString::fromUtf8(bytes, qsizetype(size)), "as UTF-8", failures);
    return failures;
}

} // namespace fuzzcheck
