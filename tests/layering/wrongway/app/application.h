#pragma once

// The application's header, read by the windows, that reaches into the
// relay's insides and hands the router's front on: the layering check must
// refuse both. The plain types are fine.
#include "relay/channeltable.h"
#include "relay/config.h"
#include "router/router.h"
#include "router/wants.h"
