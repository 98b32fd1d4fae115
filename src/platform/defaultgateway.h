// src/platform/defaultgateway.h
#pragma once
#include <QHostAddress>
namespace platform {
// The IPv4 address of the default route's gateway, as the system's routing
// table names it; a null address when there is none or it cannot be read.
QHostAddress DefaultGatewayIPv4();
} // namespace platform
