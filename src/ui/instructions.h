#pragma once

#include "app/environment.h"

#include <QString>
#include <QStringView>

namespace ui {

// The instructions text as written: 59 lines, each ending in CR LF, the
// last one included. Blanks are part of the text: several lines end in one,
// and some sentences are followed by two. A line that ends in a blank goes
// on in the next line. "%1" stands for the relay's first listening port,
// the one the client signs on through (51900).
inline constexpr QStringView InstructionsSource =
    u"-- AIM Configuration --\r\n"
    u"\r\n"
    u"First, tell Ostrel where your service signs on: click the \"Login Server\" box in \r\n"
    u"Ostrel's window and enter the login server that your service names (for \r\n"
    u"example login.example.net, or login.example.net:5190).\r\n"
    u"\r\n"
    u"To make AIM connect through this program:\r\n"
    u"    1. Go to Preferences.\r\n"
    u"    2. Go to the \"Sign On/Off\" category.\r\n"
    u"    3. Click the \"Connection\" button.\r\n"
    u"    4. Enter the following information:\r\n"
    u"           Host: 127.0.0.1\r\n"
    u"           Port: %1\r\n"
    u"\r\n"
    u"After you have set AIM to use this server, then you will only be able to connect if \r\n"
    u"Ostrel is running.  To restore AIM to normal operation, go back to the \r\n"
    u"connection settings, and push the \"Auto Configure\" button.\r\n"
    u"\r\n"
    u"In order to make file transfers work, go to the \"File Transfer\" Category in AIM \r\n"
    u"Preferences, and put 4443 in the \"Port number to use\" box.\r\n"
    u"\r\n"
    u"\r\n"
    u"\r\n"
    u"-- Router Configuration --\r\n"
    u"\r\n"
    u"To allow the incoming connections to get through your router, you must forward \r\n"
    u"TCP port 4443 to the computer you will be Direct Connecting from.\r\n"
    u"\r\n"
    u"\r\n"
    u"\r\n"
    u"-- Multiple Clients --\r\n"
    u"\r\n"
    u"If you have more than one computer that needs to be able to direct connect, then \r\n"
    u"you will use the \"Replace Port\" feature.  Pick a unique port for each computer to \r\n"
    u"use (for example: 44431, 44432, 44433, etc.) and, for each computer, forward the \r\n"
    u"port you selected to port 4443 on the client.  Then enter that same port into the \r\n"
    u"\"Replace Port\" box in Ostrel.\r\n"
    u"\r\n"
    u"For example, if you have a client with an IP of 192.168.0.1, and you choose to use \r\n"
    u"port 44431, then your router should be configured to listen on port 44431, and \r\n"
    u"forward to 192.168.0.1, port 4443.\r\n"
    u"\r\n"
    u"I've noticed that when you're connecting to someone who has a version of AIM \r\n"
    u"older than 5.0, the port number will be ignored, and the remote user will always \r\n"
    u"attempt to use 4443.  Therefore, if you need to direct connect to people who use \r\n"
    u"AIM 4.x, then you should set the computer you use most often to use 4443.\r\n"
    u"\r\n"
    u"\r\n"
    u"\r\n"
    u"-- Other Notes --\r\n"
    u"\r\n"
    u"Note that Ostrel does not work in all cases.  For example, AIM Talk chooses a \r\n"
    u"different port every time a connection is made.  However, you might be able to get \r\n"
    u"other stuff working by forwarding the port listed in Ostrel's log when you \r\n"
    u"connect.\r\n"
    u"\r\n"
    u"On routers that allow it (UPnP / NAT-PMP), Ostrel forwards the port by itself, \r\n"
    u"and you do not need to set anything up on the router.  The router configuration \r\n"
    u"above is for the routers that do not allow it.\r\n";

// The instructions text for a relay whose first listening port is lngListenBase
// (51900 unless OSTREL_LISTEN_BASE moves it).
QString InstructionsText(qint32 lngListenBase = app::DefaultListenBase);

// The same text as the window shows it: each line that goes on in the next
// one is joined to it (its blank kept), so that a paragraph is one line and
// wraps at the window's width. Lines end in LF alone.
QString InstructionsParagraphs(qint32 lngListenBase = app::DefaultListenBase);

} // namespace ui
