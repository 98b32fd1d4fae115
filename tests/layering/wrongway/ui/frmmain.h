#pragma once

// A window that goes past the application to the relay below it: the
// layering check must refuse it.
#include "app/application.h"
#include "relay/relay.h"
